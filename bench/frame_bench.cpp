// One board frame, timed in-process: the frame logic recording into the
// window's draw list, and the same frame rasterised by the real renderer on
// an in-memory surface, for a small board and for 25 groups of 2,000 things.
#include "board_frame.hpp"
#include "draw_list.hpp"
#include "window.hpp"

#include <SDL.h>
#include <SDL_ttf.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

using namespace todo;

group_map make_board(int groups, int things_per_group) {
    std::mt19937 rng(7);
    const char* words[] = {"buy", "milk", "call", "Anna", "fix", "the", "bike", "tax",
                           "report", "walk", "dog", "plan", "week", "caf\xc3\xa9"};
    group_map board;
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
        board.insert_or_assign("Group " + std::to_string(i), things);
    }
    return board;
}

// A canvas that records into the window's draw list, as the window does.
class list_canvas final : public canvas {
public:
    draw_list list{screen_width, screen_height};
    point at{-1, -1};
    void clear(color c) override { list.clear(c); }
    void fill_rect(rect r, color c) override { list.fill_rect(r, c); }
    void outline_rect(rect r, color c) override { list.outline_rect(r, c); }
    void line(point a, point b, color c) override { list.line(a, b, c); }
    void text(std::string_view s, point p, color c) override { list.text(s, p, c); }
    point pointer() const override { return at; }
};

void run_frames(benchmark::State& state, int groups, int things) {
    group_map board = make_board(groups, things);
    making_state making;
    list_canvas canvas;
    for (auto _ : state) {
        canvas.clear({0, 0, 0});
        board_frame(canvas, board, false, key_id::none, making);
        benchmark::DoNotOptimize(canvas.list.commands().data());
    }
    state.counters["things"] = static_cast<double>(groups) * things;
}

void BM_BoardFrame_4x10(benchmark::State& state) { run_frames(state, 4, 10); }
void BM_BoardFrame_25x2000(benchmark::State& state) { run_frames(state, 25, 2000); }

// The frame logic plus a full rasterisation of its picture (text images
// warm in the cache), as a frame that changed the picture costs.
void run_painted_frames(benchmark::State& state, int groups, int things) {
    if (TTF_Init() != 0) {
        state.SkipWithError("TTF_Init failed");
        return;
    }
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, screen_width, screen_height, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    std::string error;
    _TTF_Font* font = open_board_font(error);
    if (font == nullptr || renderer == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    {
        painter paint(renderer, font, screen_width, screen_height);
        group_map board = make_board(groups, things);
        making_state making;
        list_canvas canvas;
        for (auto _ : state) {
            canvas.clear({0, 0, 0});
            board_frame(canvas, board, false, key_id::none, making);
            if (!paint.paint(canvas.list, error)) {
                state.SkipWithError(error.c_str());
                break;
            }
        }
    }
    TTF_CloseFont(font);
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    TTF_Quit();
}

void BM_PaintedFrame_4x10(benchmark::State& state) { run_painted_frames(state, 4, 10); }
void BM_PaintedFrame_25x2000(benchmark::State& state) { run_painted_frames(state, 25, 2000); }

} // namespace

BENCHMARK(BM_BoardFrame_4x10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoardFrame_25x2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintedFrame_4x10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintedFrame_25x2000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
