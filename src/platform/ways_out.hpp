// The ways the outside world ends the board other than the close button,
// caught so that the board is saved on each of them.
//
// Signals and Xlib's error handlers call us with no context of ours, so what
// they learn is kept in the few static values of ways_out.cpp; nothing else
// in the program is global. Each handler only records what happened (or,
// where Xlib gives no way back, runs the last words it was given): the
// frame loop asks for it (a hang-up at the next poll, a destroyed window
// after each frame).
#pragma once

namespace todo {

// Returns the status the process ends with.
using last_words_fn = int (*)(void* context);

// SIGHUP (the terminal the board was started from closed) becomes a quit
// request, like SIGINT and SIGTERM, which SDL already turns into one; where
// SIGHUP is ignored (nohup), it stays ignored.
void catch_hangup();
// True once per SIGHUP received since the last call.
bool take_hangup();

// Watches the X connection of the board's window `window_id`:
// - an X error naming the window (BadWindow, BadDrawable: another client
//   destroyed it) marks it gone, and every other X error is ignored rather
//   than ending the process as Xlib would by default;
// - a broken connection (server gone, logout, link dropped) runs
//   `last_words(context)` and ends the process with the status it returns
//   (1 when there are none), since Xlib
//   never returns from its I/O error handler.
void watch_x11_window(unsigned long window_id, last_words_fn last_words, void* context);
bool x11_window_gone();

} // namespace todo
