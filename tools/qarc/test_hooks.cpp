// The test build's fault hooks (see test_hooks.h); an empty function in the release.
#include "tools/qarc/test_hooks.h"

#ifdef QARC_TEST_HOOKS
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/faults.h"
#include "tools/qarc/console.h"
#include "tools/qarc/progress.h"

namespace {

// Copies environment variables into globals that the platform layer, the summary line and the
// reporter consult. For an interrupt, ApplyTestHooks installs CountProgress, which
// TerminalReporter::Progress calls before it checks StopRequested; events before the installation
// are not counted.
long long gInterruptAt = 0;
long long gProgressEvents = 0;
int gInterruptSignal = SIGINT;
int gInterruptTimes = 1;

// The count is raised before the comparison, so N=1 fires on the first event and 0 does not match;
// equality keeps later events from raising again.
void CountProgress() {
  if (++gProgressEvents != gInterruptAt) return;
  for (int time = 0; time < gInterruptTimes; ++time) std::raise(gInterruptSignal);
}

}  // namespace
#endif

void ApplyTestHooks() {
#ifdef QARC_TEST_HOOKS
  if (const char* from = std::getenv("QARC_TEST_SHORT_WRITES_FROM"))
    platform::Faults().shortWriteFrom = std::atoll(from);
  if (const char* seconds = std::getenv("QARC_TEST_PROGRAM_SECONDS"))
    platform::Faults().programSecondsAtMost = std::atoi(seconds);
  // Text that is no number gives 0, which still fixes the time, as SummarySeconds accepts values
  // >= 0.
  if (const char* seconds = std::getenv("QARC_TEST_SUMMARY_SECONDS"))
    summarySecondsForTests = std::atof(seconds);
  if (const char* at = std::getenv("QARC_TEST_INTERRUPT_AT")) {
    gInterruptAt = std::atoll(at);
    // Only the first character counts: "10" also raises twice.
    if (const char* twice = std::getenv("QARC_TEST_INTERRUPT_TWICE")) gInterruptTimes = *twice == '1' ? 2 : 1;
#ifndef _WIN32
    // QARC_TEST_INTERRUPT_SIGNAL=TERM, HUP or QUIT: the stop comes as that signal instead.
    if (const char* name = std::getenv("QARC_TEST_INTERRUPT_SIGNAL")) {
      const std::string signal = name;
      gInterruptSignal = signal == "TERM" ? SIGTERM : signal == "HUP" ? SIGHUP : signal == "QUIT" ? SIGQUIT : SIGINT;
    }
#endif
    console::progressHookForTests = CountProgress;
  }
#endif
}
