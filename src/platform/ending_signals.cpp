// The signal handler behind ending_signals.hpp and the list of signals it
// takes.
#include "ending_signals.hpp"

#include <SDL.h>

#include <csignal>
#include <vector>

namespace todo {

namespace {

volatile std::sig_atomic_t ending_signal_received = 0;

extern "C" void on_ending_signal(int) {
    ending_signal_received = 1;
}

// The catchable signals whose default action ends the process and that do
// not mean the program itself crashed.
std::vector<int> ending_signals() {
    std::vector<int> signals{SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2,
                             SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO};
#ifdef SIGPWR
    signals.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
    // Real-time signals end the process too when nobody handles them.
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) {
        signals.push_back(s);
    }
    return signals;
}

void catch_ending_signal(int signal) {
    struct sigaction previous {};
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    // A signal during the save must not fail one of its system calls.
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

} // namespace

void catch_ending_signals() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    for (const int signal : ending_signals()) {
        catch_ending_signal(signal);
    }
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

bool take_ending_signal() {
    if (ending_signal_received == 0) {
        return false;
    }
    ending_signal_received = 0;
    return true;
}

} // namespace todo
