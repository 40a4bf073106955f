// The window's own icon, for window lists, task switchers and docks that
// take it from the window rather than from the desktop entry.
//
// The pixels are the installed 64 x 64 icon, embedded in window_icon.cpp by
// data/icons/make-icons, so the window and the menu show the same picture
// and the program needs no image loader or icon file at run time.
#pragma once

struct SDL_Window;

namespace todo {

inline constexpr int window_icon_size = 64;

// Gives the window the board's icon. A failure only leaves the window with
// the desktop's default icon, so it is not reported.
void set_window_icon(SDL_Window* window);

} // namespace todo
