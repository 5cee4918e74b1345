// Faults for the command-line tests, read from the environment by a test build only
// (QARC_TEST_HOOKS defined); the release qarc is built without them, so no environment
// can change what it does.
//   QARC_TEST_SHORT_WRITES_FROM=N  every write of the platform layer from the N-th on
//                                  comes up short, as on a full disk
//   QARC_TEST_PROGRAM_SECONDS=N    another program qarc waits for (a signer) is given at
//                                  most N seconds, as if its own bound were that short
//   QARC_TEST_INTERRUPT_AT=N       the N-th progress event of the reader raises SIGINT,
//                                  as if the user pressed Ctrl-C there
//   QARC_TEST_INTERRUPT_SIGNAL=TERM|HUP|QUIT  that signal instead of SIGINT (POSIX)
//   QARC_TEST_INTERRUPT_TWICE=1    the signal is raised twice there, as a second Ctrl-C
//                                  pressed before the work has seen the first
#pragma once

void ApplyTestHooks();
