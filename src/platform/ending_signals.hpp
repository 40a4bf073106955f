// Every signal the board handles, set up in one place, once, at start-up.
//
// A signal whose default would end the process without a word (the terminal
// closed, Ctrl+C or Ctrl+\, kill, a CPU-time limit, a power failure, a timer
// or a user signal nobody meant for the board) becomes a quit request, taken
// at the next poll: the board ends as through its close button, after its
// frame, and is saved. Crashes are left to end the process. A signal that was
// ignored when the program started (nohup ignores SIGHUP) stays ignored.
//
// A write past the file-size limit or to a reader that has gone away fails
// with an error instead (SIGXFSZ and SIGPIPE are ignored), so that the save
// reports it rather than the board dying half-way through.
//
// A signal handler is called with no context of ours, so what it learns is
// kept in one static flag in ending_signals.cpp.
#pragma once

namespace todo {

// Call before the platform starts: SDL is told to leave SIGINT and SIGTERM
// alone, so that they come through here like every other ending signal.
void catch_ending_signals();

// True once for the ending signals received since the last call.
bool take_ending_signal();

} // namespace todo
