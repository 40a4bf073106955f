// The thread behind ending_signals.hpp and the list of signals it takes.
#include "ending_signals.hpp"

#include <SDL.h>

#include <pthread.h>

#include <csignal>
#include <thread>
#include <vector>

namespace todo {

namespace {

// The signals blocked at start-up, for the thread that takes them. Set once
// before any other thread exists, read only after.
sigset_t caught_signals;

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

bool ignored(int signal) {
    struct sigaction current {};
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

} // namespace

void catch_ending_signals() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sigemptyset(&caught_signals);
    for (const int signal : ending_signals()) {
        // An ignored signal is dropped as it is sent: it never waits.
        if (!ignored(signal)) {
            sigaddset(&caught_signals, signal);
        }
    }
    pthread_sigmask(SIG_BLOCK, &caught_signals, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

void forward_ending_signals() {
    // Detached: it sleeps in sigwait for the rest of the run, and the
    // process ends around it.
    std::thread([signals = caught_signals] {
        for (;;) {
            int received = 0;
            if (sigwait(&signals, &received) != 0) {
                return;
            }
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            quit.quit.timestamp = SDL_GetTicks();
            SDL_PushEvent(&quit);
        }
    }).detach();
}

} // namespace todo
