// The baseline the board is measured against: a window of the same size
// that is cleared and presented 60 times a second and does nothing else.
// `--renderer software` or `--renderer default` picks SDL's renderer, and
// `--framebuffer plain` shows the software renderer's framebuffer as a plain
// X11 image rather than through an OpenGL texture, so every way SDL has of
// getting an idle window on screen can be set side by side.
//
// `--wait` makes it the baseline of an event-driven program instead: it
// sleeps in SDL_WaitEvent and draws only when an event asks for it; each
// mouse button or key press turns the whole window green, or black again,
// so that the time from a press to its pixels can be read back.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
    bool software = true;
    bool plain_framebuffer = false;
    bool wait = false;
    for (int i = 1; i < argc; ++i) {
        wait = wait || std::strcmp(argv[i], "--wait") == 0;
    }
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--renderer") == 0) {
            software = std::strcmp(argv[i + 1], "software") == 0;
        }
        if (std::strcmp(argv[i], "--framebuffer") == 0) {
            plain_framebuffer = std::strcmp(argv[i + 1], "plain") == 0;
        }
    }
    if (plain_framebuffer) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "bare_sdl: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("Bare SDL", SDL_WINDOWPOS_UNDEFINED,
                                          SDL_WINDOWPOS_UNDEFINED, 800, 600, SDL_WINDOW_SHOWN);
    SDL_Renderer* renderer =
        window ? SDL_CreateRenderer(window, -1, software ? SDL_RENDERER_SOFTWARE : 0) : nullptr;
    if (renderer == nullptr) {
        std::fprintf(stderr, "bare_sdl: %s\n", SDL_GetError());
        return 1;
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) == 0) {
        std::fprintf(stderr, "bare_sdl: renderer %s\n", info.name);
    }
    if (wait) {
        bool green = false;
        bool draw = true;
        bool running = true;
        while (running) {
            if (draw) {
                SDL_SetRenderDrawColor(renderer, green ? 100 : 0, green ? 250 : 0, green ? 100 : 0,
                                       255);
                SDL_RenderClear(renderer);
                SDL_RenderPresent(renderer);
            }
            SDL_Event e;
            if (SDL_WaitEvent(&e) == 0) {
                break;
            }
            running = e.type != SDL_QUIT;
            const bool press = e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_KEYDOWN;
            green = green != press;
            draw = press || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED);
        }
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        SDL_Quit();
        return 0;
    }
    using clock = std::chrono::steady_clock;
    const auto frame_time = std::chrono::nanoseconds(1'000'000'000 / 60 + 1);
    auto last = clock::now();
    bool running = true;
    while (running) {
        SDL_Event e;
        while (SDL_PollEvent(&e) != 0) {
            running = running && e.type != SDL_QUIT;
        }
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        const auto due = last + frame_time;
        if (clock::now() < due) {
            std::this_thread::sleep_until(due);
        }
        last = clock::now();
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
