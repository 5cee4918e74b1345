// The kit's create side: what any front end needs to make an archive from files on disk.
//   inputs.h         the files and folders named, walked and checked, with their stored names
//   write_archive.h  the archive written from them into volumes, every failure a problem
//   file_source.h    the files read for the writer as it codes them
//   followers.h      which followers of an older archive of the same name may be replaced
//   list_beside.h    whether a digest list beside the archive describes the new one
// Nothing here prints: problems and progress go to a Reporter.
#pragma once

#include "tools/kit/create/file_source.h"
#include "tools/kit/create/followers.h"
#include "tools/kit/create/inputs.h"
#include "tools/kit/create/list_beside.h"
#include "tools/kit/create/write_archive.h"
