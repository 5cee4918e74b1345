// The reading half of the kit: everything a front end needs to read archives, below any
// printing. Problems go to a Reporter (tools/kit/report.h); results are returned as data.
//   archive_input.h  the archives an input holds (a file, a folder, a disc image, IMAGE:PATH)
//                    and the loop that opens each with a reader host
//   disc_image.h     files inside ISO 9660 images, read in place (needs libarchive)
//   reader_host.h    the reader's statuses as problems, missing volumes, progress
//   pattern.h        the entries that name patterns choose
//   entries.h        the entry loop with salvage past a checksum mismatch, and its outcomes
//   listing.h        a listing's totals and volumes
//   extract.h        entries extracted to files; entry_output.h, overwrite.h its parts
#pragma once

#include "tools/kit/read/archive_input.h"
#include "tools/kit/read/disc_image.h"
#include "tools/kit/read/entries.h"
#include "tools/kit/read/entry_output.h"
#include "tools/kit/read/extract.h"
#include "tools/kit/read/listing.h"
#include "tools/kit/read/overwrite.h"
#include "tools/kit/read/pattern.h"
#include "tools/kit/read/reader_host.h"
