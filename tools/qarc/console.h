// The terminal around qarc: whether a person is there to see progress and answer
// questions, the questions themselves, and Ctrl-C. Ctrl-C sets a flag that the work
// polls (so a partial file can be removed before the program ends); while nothing is on
// disk that would need removing, or at the second Ctrl-C, it ends the program at once.
#pragma once

#include <string>

namespace console {

// True when standard error, or standard input, is a terminal (a console on Win32).
bool StderrIsTerminal();
bool StdinIsTerminal();

// A path naming the regular file standard output is sent to ("> file", ">> file"), for
// comparing it with the run's inputs; "" when it goes to a terminal, a pipe or nothing
// that can be named (and on Win32).
std::string StandardOutputFile();

// Installs the Ctrl-C handler (sigaction for SIGINT, SIGTERM, SIGHUP and SIGQUIT on POSIX,
// with SIGPIPE ignored; the C run-time's signal, which Windows runs on a console-control
// thread, on Win32).
void InstallStopHandler();
bool StopRequested();
// While set, Ctrl-C ends the program at once with exit code 255.
void SetStopEndsAtOnce(bool atOnce);

// Called at every progress event of the reader when set; only the test build sets it
// (test_hooks.h), to press Ctrl-C at a chosen point of the work.
extern void (*progressHookForTests)();

// What a command has done on disk, said when its report then cannot be written to standard
// output ("d was written"): the work stands, and only the report is lost. Empty for a
// command whose standard output is its product (p, a listing), whose loss is a failure.
void NoteWorkDone(const std::string& what);
const std::string& WorkDone();

// Writes question to standard error and reads one line from standard input. False at
// the end of input or after Ctrl-C.
bool Ask(const std::string& question, std::string& answer);

}  // namespace console
