// The pixel tests' window: the board's font, and a painter on a software
// renderer over an 800 x 600 ARGB surface that the tests read back. No
// display is needed; only the text renderer is started, once per suite.
#pragma once

#include "canvas.hpp"
#include "draw_list.hpp"
#include "font_faces.hpp"
#include "painter.hpp"

#include <SDL.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace todo::testing {

// Gives each test its own surface, renderer and painter, while the font is opened once and shared
// by the whole suite. A test hands a draw list to paint(), which rasterises it into surface_ and
// flushes, and then reads the result straight from that memory with at() or pixels_of(). Since the
// painter draws through the renderer and the renderer into the surface, they are built in the
// reverse of the order in which they are torn down.
class software_window : public ::testing::Test {
  protected:
    static constexpr int window_width = 800;
    static constexpr int window_height = 600;

    static void SetUpTestSuite() {
        ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
        std::string error;
        font_ = open_board_font(error);
        ASSERT_NE(font_, nullptr) << error;
    }

    static void TearDownTestSuite() {
        if (font_ != nullptr) {
            TTF_CloseFont(font_);
            font_ = nullptr;
        }
        TTF_Quit();
    }

    void SetUp() override {
        ASSERT_NE(font_, nullptr);
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, window_width, window_height, 32,
                                                  SDL_PIXELFORMAT_ARGB8888);
        ASSERT_NE(surface_, nullptr) << SDL_GetError();
        renderer_ = SDL_CreateSoftwareRenderer(surface_);
        ASSERT_NE(renderer_, nullptr) << SDL_GetError();
        painter_ = std::make_unique<painter>(renderer_, font_, window_width);
    }

    void TearDown() override {
        painter_.reset();
        // GoogleTest runs TearDown even when an assertion ended SetUp early, so either pointer may
        // still be null here.
        if (renderer_ != nullptr) {
            SDL_DestroyRenderer(renderer_);
        }
        if (surface_ != nullptr) {
            SDL_FreeSurface(surface_);
        }
    }

    void paint(const draw_list& list) {
        std::string error;
        ASSERT_TRUE(painter_->paint(list, error)) << error;
        // SDL may hold draw calls back in a batch; without the flush, reading the surface memory
        // directly could miss them.
        SDL_RenderFlush(renderer_);
    }

    // The whole picture of an 800 x 600 ARGB surface, row after row, for
    // byte-for-byte comparisons.
    static std::vector<std::uint8_t> pixels_of(const SDL_Surface* surface) {
        std::vector<std::uint8_t> out;
        out.reserve(static_cast<std::size_t>(window_width) * window_height * 4);
        for (int y = 0; y < window_height; ++y) {
            const auto* row =
                static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch;
            // Rows are found by pitch, which may exceed 4 * 800 = 3200 bytes; copying just 3200
            // keeps any padding out of comparisons.
            out.insert(out.end(), row, row + 4 * window_width);
        }
        return out;
    }

    color at(int x, int y) const {
        const auto* row = static_cast<const std::uint8_t*>(surface_->pixels) + y * surface_->pitch;
        std::uint32_t v = 0;
        std::memcpy(&v, row + 4 * x, sizeof v);
        // The alpha in the top byte is dropped: 0xFFFA6464 gives {250, 100, 100}.
        return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                static_cast<std::uint8_t>(v)};
    }

    static inline _TTF_Font* font_ = nullptr;
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<painter> painter_;
};

} // namespace todo::testing
