// The media command's place in builds without the kit's media side (no libarchive or
// libpng, or the Win32 build): there is no such command, so the table leaves it out.
#include "tools/qarc/commands.h"

const Command* MediaCommand() { return nullptr; }
