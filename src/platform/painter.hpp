// The painter: turns a frame's draw list into pixels on an SDL renderer.
// Rectangles and lines are filled bands; texts are drawn through SDL_ttf
// with the board's font, and with fallback fonts for the characters it
// lacks (text_image). Rendering a text is by far the dearest step, so text
// images are kept between frames in a cache bounded by entries and pixels,
// least recently used out, one entry a text whatever fonts drew it; only
// the part of a text that can reach the window is ever rasterised.
//
// Each paint draws only the parts of the window where the frame differs
// from the one painted before it (render_cache.hpp explains how); the
// picture is pixel for pixel the one drawing the whole list would give.
#pragma once

#include "canvas.hpp"
#include "draw_list.hpp"
#include "font_faces.hpp"
#include "render_cache.hpp"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

    // Draws the list's picture on the renderer's output. A list that
    // starts with a clear is drawn only where it differs from the last one
    // painted; any other is drawn whole, over what is there.
    bool paint(const draw_list& list, std::string& error);
    // The renderer's output may no longer hold the last picture painted
    // (the window was resized, exposed, shown again): the next paint draws
    // the whole window.
    void invalidate() { cache_of_cells_.forget(); }
    // The rectangles the last paint drew, in the order drawn.
    std::span<const rect> repainted_areas() const { return repainted_; }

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
    rect bounds_of(const draw_list& list, const draw_command& cmd, rect window);
    bool replay(const draw_list& list, rect area, std::string& error);
    bool draw(const draw_list& list, const draw_command& cmd, rect area, std::string& error);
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

    render_cache cache_of_cells_;
    std::vector<rect> bounds_; // of each command of the list being painted
    std::vector<rect> repainted_;
    bool text_not_made_ = false; // in the list being painted
};

// Frees what drawing holds beyond the window and its renderer, for the
// save at the end: the painter with its text images and fallback fonts,
// and the board font with the glyph images it keeps for as long as it is
// open (setting its size gives few of them back). Both are null after it;
// nothing is drawn after.
void release_drawing_memory(std::unique_ptr<painter>& painter, _TTF_Font*& board_font);

} // namespace todo
