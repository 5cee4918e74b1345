// The event entry points with the answers they give while no receiver is set, so that a
// call through them is never a call through a null pointer.
#include "codec/events.h"

namespace {

int32_t NoRetry(int32_t /*code*/, void* /*detail*/) { return 0; }
void Ignore(int32_t /*notice*/, const char* /*name*/) {}
int32_t GoOn(int32_t /*done*/, int32_t /*total*/) { return 1; }

}  // namespace

RaiseErrorFn RaiseError = NoRetry;
RaiseStatusFn RaiseStatus = Ignore;
RaiseProgressFn RaiseProgress = GoOn;
