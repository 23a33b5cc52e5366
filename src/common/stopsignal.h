#pragma once
// SIGINT and SIGTERM ask a run to stop: the handler only notes the signal, and the run looks at
// the note between sheets and while it waits for the print service, so it can remove what it
// made and say that it stopped.
namespace jx {

// Notes SIGINT and SIGTERM from now on instead of ending the process at once.
void catchStopSignals();

// The signal that asked to stop, 0 while none has.
int stopSignal();
inline bool stopRequested() { return stopSignal() != 0; }

// The exit status of a process ended by that signal, as a shell reports it: 130, 143.
inline int stopExitCode(int signal) { return 128 + signal; }

}  // namespace jx
