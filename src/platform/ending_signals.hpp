// Every signal the board handles, set up in one place, once, at start-up.
//
// A signal whose default would end the process without a word (the terminal
// closed, Ctrl+C or Ctrl+\, kill, a CPU-time limit, a power failure, a timer
// or a user signal nobody meant for the board) becomes a quit request: the
// board ends as through its close button, after its frame, and is saved.
// Crashes are left to end the process. A signal that was ignored when the
// program started (nohup ignores SIGHUP) stays ignored.
//
// The loop sleeps in SDL's wait between events, and a signal must wake it
// at once. A signal handler can't do that soundly (SDL_PushEvent takes a
// lock, which no handler may), so no handler is used: the ending signals are
// blocked in every thread, and one thread of their own takes them with
// sigwait and pushes a quit request onto SDL's queue, as any thread may,
// which wakes the wait.
//
// A write past the file-size limit or to a reader that has gone away fails
// with an error instead (SIGXFSZ and SIGPIPE are ignored), so that the save
// reports it rather than the board dying half-way through.
#pragma once

namespace todo {

// Call first, before any thread is started (SDL's included), so that every
// thread inherits the blocked signals: from here on an ending signal waits
// until forward_ending_signals takes it. SDL is told to leave SIGINT and
// SIGTERM alone, so that they come through here like every other.
void catch_ending_signals();

// Call once SDL's event queue is running: starts the thread that turns each
// ending signal, one received before included, into a quit request.
void forward_ending_signals();

} // namespace todo
