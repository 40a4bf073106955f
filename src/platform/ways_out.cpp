// The handlers behind ways_out.hpp. Signals and Xlib call them with no
// context of ours, which is why this file, alone in the program, keeps
// static state: what a handler learnt, and the last words main gave it.
#include "ways_out.hpp"

#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace todo {

namespace {

volatile std::sig_atomic_t hangup_received = 0;

// Xlib's handlers take no context pointer, so theirs lives here.
unsigned long watched_window = 0;
bool watched_window_gone = false;
last_words_fn connection_last_words = nullptr;
void* connection_context = nullptr;

extern "C" void on_hangup(int) {
    hangup_received = 1;
}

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
        connection_last_words != nullptr ? connection_last_words(connection_context) : EXIT_FAILURE;
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace

void catch_hangup() {
    // Started under nohup, hang-ups are meant to pass by unnoticed.
    struct sigaction previous {};
    if (sigaction(SIGHUP, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = on_hangup;
    sigemptyset(&action.sa_mask);
    // A hang-up during the save must not fail one of its system calls.
    action.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &action, nullptr);
}

bool take_hangup() {
    if (hangup_received == 0) {
        return false;
    }
    hangup_received = 0;
    return true;
}

void watch_x11_window(unsigned long window_id, last_words_fn last_words, void* context) {
    watched_window = window_id;
    watched_window_gone = false;
    connection_last_words = last_words;
    connection_context = context;
    XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_x_connection_broken);
}

bool x11_window_gone() {
    return watched_window_gone;
}

} // namespace todo
