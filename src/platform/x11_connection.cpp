// The handlers behind x11_connection.hpp. Xlib calls them with no context
// of ours, which is why this file keeps static state: what a handler learnt,
// and the final save main gave it.
#include "x11_connection.hpp"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace todo {

namespace {

unsigned long watched_window = 0;
bool watched_window_gone = false;
final_save_fn connection_final_save = nullptr;
void* connection_context = nullptr;

extern "C" int on_x_error(Display*, XErrorEvent* error) {
    if ((error->error_code == BadWindow || error->error_code == BadDrawable) &&
        error->resourceid == watched_window) {
        watched_window_gone = true;
    }
    return 0;
}

extern "C" int on_x_connection_broken(Display*) {
    // The display is gone: anything asked of it now would only call this
    // handler again. What must be done is done without it, then the
    // process ends here, as Xlib would end it after this handler returns.
    const int status =
        connection_final_save != nullptr ? connection_final_save(connection_context) : EXIT_FAILURE;
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace

void watch_x11_window(unsigned long window_id, final_save_fn final_save, void* context) {
    watched_window = window_id;
    watched_window_gone = false;
    connection_final_save = final_save;
    connection_context = context;
    XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_x_connection_broken);
}

bool x11_window_gone() {
    return watched_window_gone;
}

} // namespace todo
