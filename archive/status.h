// The reader's operations answer with the core's status codes and notices; hosts of the
// reader take them from here.
#pragma once

#include "codec/status.h"
