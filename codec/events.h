// The three process-wide entry points through which the input and the decoder raise
// their events: a failure (with, for one code, the question whether to try again), a
// notice with a name, and progress that the host may stop. They know nothing of who
// receives them; the archive reader points them at the one reader that is active.
#pragma once

#include <cstdint>

using RaiseErrorFn = int32_t (*)(int32_t code, void* detail);
using RaiseStatusFn = void (*)(int32_t notice, const char* name);
using RaiseProgressFn = int32_t (*)(int32_t done, int32_t total);

// Until a receiver is set they give the answers of a host that cares for nothing: no
// retry, go on. detail is null or a name reference: the address of a variable that holds
// the address of a NUL-terminated text.
extern RaiseErrorFn RaiseError;
extern RaiseStatusFn RaiseStatus;
extern RaiseProgressFn RaiseProgress;
