// The painter: turns a frame's draw list into pixels on an SDL renderer.
// Rectangles and lines are filled bands; texts are drawn through SDL_ttf
// with the board's font, and with fallback fonts for the characters it
// lacks (text_image). Rendering a text is by far the dearest step, so text
// images are kept between frames in a cache bounded by entries and pixels,
// least recently used out, one entry a text whatever fonts drew it; only
// the part of a text that can reach the window is ever rasterised.
#pragma once

#include "canvas.hpp"
#include "draw_list.hpp"
#include "font_faces.hpp"

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct SDL_Renderer;
struct SDL_Texture;
struct _TTF_Font;

namespace todo {

class painter {
  public:
    // `font` is the board's font and stays the caller's; `width` is the
    // window's, past which no text is rasterised.
    painter(SDL_Renderer* renderer, _TTF_Font* font, int width,
            std::size_t max_open_fallbacks = font_faces::default_max_open);
    ~painter();
    painter(const painter&) = delete;
    painter& operator=(const painter&) = delete;

    bool paint(const draw_list& list, std::string& error);

    // How wide a text is drawn in colour `c`, as far as it can reach the
    // window; 0 where it can't be drawn. Its image goes into the cache, so
    // drawing it next costs nothing more.
    int text_width(std::string_view utf8, color c);

    static constexpr std::size_t max_cached_texts = 2048;
    static constexpr long long max_cached_pixels = 8LL * 1024 * 1024;
    std::size_t cached_texts() const { return cache_.size(); }
    std::size_t open_fallback_fonts() const { return faces_.open_fallbacks(); }

  private:
    struct text_image {
        SDL_Texture* texture = nullptr; // null: the text has no visible pixels
        int w = 0, h = 0;
        std::string key;
    };
    bool draw_text(std::string_view utf8, point at, color c, rect clip, std::string& error);
    const text_image* text_image_for(std::string_view utf8, color c, std::string& error);
    void evict_to_fit(long long incoming_pixels);

    SDL_Renderer* renderer_;
    font_faces faces_;
    int width_;
    std::list<text_image> lru_; // front: most recently used
    // Keyed by views of the keys held in `lru_`, whose nodes never move.
    std::unordered_map<std::string_view, std::list<text_image>::iterator> cache_;
    long long cached_pixels_ = 0;
    std::string key_scratch_;
};

// Frees what drawing holds beyond the window and its renderer, for the
// save at the end: the painter with its text images and fallback fonts,
// and the board font with the glyph images it keeps for as long as it is
// open (setting its size gives few of them back). Both are null after it;
// nothing is drawn after.
void release_drawing_memory(std::unique_ptr<painter>& painter, _TTF_Font*& board_font);

} // namespace todo
