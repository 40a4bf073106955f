// Xlib's error handlers for the board's X connection: a window destroyed by
// another client is noticed, and a broken connection, which Xlib never lets
// a program return from, still saves the board before the process ends.
//
// Xlib calls its handlers with no context of ours, so what they learn, and
// the final save main hands in, are kept in the few static values of
// x11_connection.cpp; nothing else in the program is global apart from the
// signal flag of ending_signals.cpp.
#pragma once

namespace todo {

// Saves what must be saved before the process ends; returns the status the
// process ends with.
using final_save_fn = int (*)(void* context);

// Watches the X connection of the board's window `window_id`:
// - an X error naming the window (BadWindow, BadDrawable: another client
//   destroyed it) marks it gone, and every other X error is ignored rather
//   than ending the process as Xlib would by default;
// - a broken connection (server gone, logout, link dropped) runs
//   `final_save(context)` and ends the process with the status it returns
//   (1 when there is none), since Xlib never returns from its I/O error
//   handler.
void watch_x11_window(unsigned long window_id, final_save_fn final_save, void* context);
bool x11_window_gone();

} // namespace todo
