// The kit's media side: installation media that setup.exe starts from.
//   disc_build.h     a disc checked, built beside its place, verified and put in place
//   disc_contents.h  the payload in setup.exe's order, and the extra files
//   branding.h       the publisher's logos, text and icon in a copy of the stub
//   signing.h        the branded setup.exe signed last, and a signature checked
//   verify.h         a disc or image read back as setup.exe will read it
//   image_writer.h   the ISO 9660 image of a disc, and an image taken apart for its check
//   image_structure.h  an image's path tables, numbers, dates and Rock Ridge entries checked
// What setup.exe and the builder agree on is app/setup_contract.h. Nothing here prints.
#pragma once

#include "tools/kit/media/branding.h"
#include "tools/kit/media/disc_build.h"
#include "tools/kit/media/disc_contents.h"
#include "tools/kit/media/image_structure.h"
#include "tools/kit/media/image_writer.h"
#include "tools/kit/media/signing.h"
#include "tools/kit/media/verify.h"
