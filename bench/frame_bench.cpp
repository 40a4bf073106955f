// One board frame, timed in-process: the frame logic recording into the
// window's draw list, and the same frame rasterised by the real renderer on
// an in-memory surface, for a small board and for 25 groups of 2,000 things:
// painted whole, after a click that flips one checkbox (only what changed
// is painted), and unchanged.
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

#include <algorithm>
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

// What changes from one painted frame to the next: nothing but the
// picture's trust (every pixel painted again, as after a window event),
// nothing at all, or one checkbox, as a click flips it.
enum class frame_change { repaint_all, none, click };

// One frame as the window runs it: the board frame recording into the draw
// list and, when a painter is given, the list rasterised where the frame
// changed (text images warm in the cache).
void run_frames(benchmark::State& state, int groups, int things, painter* paint,
                std::size_t first_shown = 0, frame_change change = frame_change::repaint_all) {
    todo::board board = make_board(groups, things);
    text_entry entry;
    edit_history history;
    const frame_input idle;
    board_view view;
    view.scroll.columns.assign(static_cast<std::size_t>(groups), {first_shown, 0});
    draw_list_canvas canvas(screen_width, screen_height);
    std::string error;
    for (auto _ : state) {
        if (change == frame_change::click) {
            board[0].things[2].done = !board[0].things[2].done;
        }
        canvas.clear({0, 0, 0});
        board_frame(canvas, board, history, idle, entry, view);
        if (paint != nullptr && change == frame_change::repaint_all) {
            paint->invalidate();
        }
        if (paint != nullptr && !paint->paint(canvas.list, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(canvas.list.commands().data());
    }
    state.counters["things"] = static_cast<double>(groups) * things;
}

// Every cache line of `size` bytes from `at` out of every cache.
void evict(const void* at, std::size_t size) {
    const auto* p = static_cast<const char*>(at);
    for (std::size_t i = 0; i < size; i += 64) {
        __builtin_ia32_clflush(p + i);
    }
}

// One frame after the board slept, as every frame now runs after an event:
// meanwhile other programs pushed the board out of the processor's caches.
// Between frames, untimed, the board's groups, the rows a frame visits and
// their texts are evicted from every cache level.
void run_cold_frames(benchmark::State& state, int groups, int things) {
    todo::board board = make_board(groups, things);
    text_entry entry;
    edit_history history;
    const frame_input idle;
    draw_list_canvas canvas(screen_width, screen_height);
    for (auto _ : state) {
        state.PauseTiming();
        for (const group& g : board) {
            evict(&g, sizeof g);
            evict(g.name.data(), g.name.size());
            const std::size_t shown = std::min<std::size_t>(g.things.size(), 13);
            evict(g.things.data(), shown * sizeof(thing));
            for (std::size_t j = 0; j < shown; ++j) {
                evict(g.things[j].text.data(), g.things[j].text.size());
            }
        }
        __builtin_ia32_mfence();
        state.ResumeTiming();
        canvas.clear({0, 0, 0});
        board_frame(canvas, board, history, idle, entry);
        benchmark::DoNotOptimize(canvas.list.commands().data());
    }
}

void BM_ColdBoardFrame_4x10(benchmark::State& state) {
    run_cold_frames(state, 4, 10);
}
void BM_ColdBoardFrame_25x2000(benchmark::State& state) {
    run_cold_frames(state, 25, 2000);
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
void run_painted_frames(benchmark::State& state, int groups, int things, frame_change change) {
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
        run_frames(state, groups, things, &paint, 0, change);
        TTF_CloseFont(font);
    }
    if (renderer != nullptr) {
        SDL_DestroyRenderer(renderer);
    }
    SDL_FreeSurface(surface);
    TTF_Quit();
}

void BM_PaintedFrame_4x10(benchmark::State& state) {
    run_painted_frames(state, 4, 10, frame_change::repaint_all);
}
void BM_PaintedFrame_25x2000(benchmark::State& state) {
    run_painted_frames(state, 25, 2000, frame_change::repaint_all);
}
void BM_PaintedFrame_4x10_Click(benchmark::State& state) {
    run_painted_frames(state, 4, 10, frame_change::click);
}
void BM_PaintedFrame_25x2000_Click(benchmark::State& state) {
    run_painted_frames(state, 25, 2000, frame_change::click);
}
void BM_PaintedFrame_4x10_Unchanged(benchmark::State& state) {
    run_painted_frames(state, 4, 10, frame_change::none);
}

} // namespace

BENCHMARK(BM_BoardFrame_4x10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoardFrame_25x12)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoardFrame_25x2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoardFrame_25x50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoardFrame_25x50000_ScrolledToMiddle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColdBoardFrame_4x10)->Unit(benchmark::kMicrosecond)->Iterations(3000);
BENCHMARK(BM_ColdBoardFrame_25x2000)->Unit(benchmark::kMicrosecond)->Iterations(3000);
BENCHMARK(BM_PaintedFrame_4x10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintedFrame_25x2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintedFrame_4x10_Click)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintedFrame_25x2000_Click)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintedFrame_4x10_Unchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
