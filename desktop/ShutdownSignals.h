#pragma once
#include <functional>

// SIGTERM (logout, kill), SIGINT (Ctrl+C in a terminal) and SIGHUP (the
// terminal closed) end the program the same orderly way as Exit.
//
// The handler does the only thing that is safe there: it writes the signal
// number into a pipe. The main loop watches the pipe's read end and does
// the shutdown on the GUI thread. (Waiting for the toolkit to notice a flag
// would not do: its loop may sleep until some other event wakes it.)
//
// Installed before the toolkit starts, so a signal that arrives during
// start-up waits in the pipe until the loop runs.
bool InstallShutdownSignals();

// The pipe's read end; -1 before installation.
int ShutdownSignalFd();

// Reads one pending signal number; 0 when none is pending.
int TakeShutdownSignal();

// Calls `shutdown` on the GUI thread, once, with the signal's number, when
// one of them has come. Windows has no signals: there it is Ctrl+C or
// Ctrl+Break in the console the program was started from, or that console
// closing; and a log-off or shutdown ends the program as the toolkit ends
// it when the session ends (the frame closed, its destructor run), after
// one debug line.
void WatchShutdownSignals(std::function<void(int signal)> shutdown);
