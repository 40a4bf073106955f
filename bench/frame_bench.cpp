// One board frame, timed in-process: the frame logic recording into the
// window's draw list, and the same frame rasterised by the real renderer on
// an in-memory surface, for a small board and for 25 groups of 2,000 things.
// The frame visits only the rows the window shows (and the pointer's), so
// 25 groups of 12, of 2,000 and of 50,000 things should cost the same: a
// 25 x 12 board shows the same rows as the larger ones. A board scrolled
// to the middle of its columns visits as many rows, further into memory.
#include "board_frame.hpp"
#include "draw_list.hpp"
#include "painter.hpp"

#include <SDL.h>
#include <SDL_ttf.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace todo;

board make_board(int groups, int things_per_group) {
    std::mt19937 rng(7);
    const char* words[] = {"buy", "milk",   "call", "Anna", "fix",  "the",  "bike",
                           "tax", "report", "walk", "dog",  "plan", "week", "caf\xc3\xa9"};
    board::builder built;
    for (int i = 0; i < groups; ++i) {
        std::vector<thing> things;
        things.reserve(static_cast<std::size_t>(things_per_group));
        for (int j = 0; j < things_per_group; ++j) {
            std::string text = words[rng() % 14];
            for (unsigned w = rng() % 4; w > 0; --w) {
                text += ' ';
                text += words[rng() % 14];
            }
            things.push_back({text, rng() % 3 == 0, {}});
        }
        built.add("Group " + std::to_string(i), things);
    }
    return built.take();
}

// One frame as the window runs it: the board frame recording into the draw
// list over the last frame, which for a board nobody touches is the same
// picture, and, when a painter is given, the whole list rasterised as a
// frame that changed the picture costs (text images warm in the cache).
void run_frames(benchmark::State& state, int groups, int things, painter* paint,
                std::size_t first_shown = 0) {
    todo::board board = make_board(groups, things);
    text_entry entry;
    const frame_input idle;
    board_view view;
    view.scroll.columns.assign(static_cast<std::size_t>(groups), {first_shown, 0});
    draw_list_canvas canvas(screen_width, screen_height);
    std::string error;
    for (auto _ : state) {
        canvas.clear({0, 0, 0});
        board_frame(canvas, board, idle, entry, view);
        if (paint != nullptr && !paint->paint(canvas.list, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(canvas.list.changed());
        canvas.list.restart();
    }
    state.counters["things"] = static_cast<double>(groups) * things;
}

void BM_BoardFrame_4x10(benchmark::State& state) {
    run_frames(state, 4, 10, nullptr);
}
void BM_BoardFrame_25x12(benchmark::State& state) {
    run_frames(state, 25, 12, nullptr);
}
void BM_BoardFrame_25x2000(benchmark::State& state) {
    run_frames(state, 25, 2000, nullptr);
}
void BM_BoardFrame_25x50000(benchmark::State& state) {
    run_frames(state, 25, 50000, nullptr);
}
void BM_BoardFrame_25x50000_ScrolledToMiddle(benchmark::State& state) {
    run_frames(state, 25, 50000, nullptr, 25000);
}

// The real renderer on an in-memory surface, with the board's font.
void run_painted_frames(benchmark::State& state, int groups, int things) {
    if (TTF_Init() != 0) {
        state.SkipWithError("TTF_Init failed");
        return;
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, screen_width, screen_height, 32,
                                                          SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    std::string error = "could not make an in-memory renderer";
    _TTF_Font* font = renderer ? open_board_font(error) : nullptr;
    if (font == nullptr) {
        state.SkipWithError(error.c_str());
    } else {
        painter paint(renderer, font, screen_width);
        run_frames(state, groups, things, &paint);
        TTF_CloseFont(font);
    }
    if (renderer != nullptr) {
        SDL_DestroyRenderer(renderer);
    }
    SDL_FreeSurface(surface);
    TTF_Quit();
}

void BM_PaintedFrame_4x10(benchmark::State& state) {
    run_painted_frames(state, 4, 10);
}
void BM_PaintedFrame_25x2000(benchmark::State& state) {
    run_painted_frames(state, 25, 2000);
}

} // namespace

BENCHMARK(BM_BoardFrame_4x10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoardFrame_25x12)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoardFrame_25x2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoardFrame_25x50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoardFrame_25x50000_ScrolledToMiddle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintedFrame_4x10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintedFrame_25x2000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
