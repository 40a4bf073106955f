// The platform layer: the one place that talks to SDL and SDL_ttf.
//
// `window` is the program's event source, and its `canvas()` records the
// frame's drawing calls into a draw list; `present` rasterises the list
// with `painter` and shows it, unless it is the very picture already on
// screen, in which case nothing needs to reach the display at all. The
// picture shown is always exactly the one the frame drew.
#pragma once

#include "canvas.hpp"
#include "draw_list.hpp"

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;
struct _TTF_Font;

namespace todo {

inline constexpr int font_point_size = 30;

// Opens the board's font (found through fontconfig) at its one size.
// Needs TTF_Init. Returns nullptr and fills `error` when no font opens.
_TTF_Font* open_board_font(std::string& error);

// Rasterises draw lists onto an SDL renderer. Text images are kept between
// frames in a cache bounded by entries and pixels, least recently used out.
class painter {
public:
    painter(SDL_Renderer* renderer, _TTF_Font* font, int width, int height);
    ~painter();
    painter(const painter&) = delete;
    painter& operator=(const painter&) = delete;

    bool paint(const draw_list& list, std::string& error);

    static constexpr std::size_t max_cached_texts = 2048;
    static constexpr long long max_cached_pixels = 8LL * 1024 * 1024;
    std::size_t cached_texts() const { return cache_.size(); }

private:
    struct text_image {
        SDL_Texture* texture = nullptr; // null: the text has no visible pixels
        int w = 0, h = 0;
        std::string key;
    };
    bool draw_text(std::string_view utf8, point at, color c, std::string& error);
    const text_image* text_image_for(std::string_view utf8, color c, std::string& error);
    void evict_to_fit(long long incoming_pixels);

    SDL_Renderer* renderer_;
    _TTF_Font* font_;
    int width_;
    int height_;
    std::list<text_image> lru_; // front: most recently used
    // Keyed by views of the keys held in `lru_`, whose nodes never move.
    std::unordered_map<std::string_view, std::list<text_image>::iterator> cache_;
    long long cached_pixels_ = 0;
    std::string key_scratch_;
};

class window final : public event_source {
public:
    window(int width, int height, std::string title);
    ~window() override;
    window(const window&) = delete;
    window& operator=(const window&) = delete;

    // Start-up steps, in the order the program takes them.
    bool start_platform(std::string& error);
    bool open(std::string& error);
    bool open_font(std::string& error);

    // Where the frame logic draws; its pointer is the one of the last poll.
    todo::canvas& canvas() { return frame_; }

    void poll(std::vector<event>& out) override;
    bool present(std::string& error);

    // Closes everything the start-up opened, in reverse order.
    void shut_down();

private:
    int width_;
    int height_;
    std::string title_;
    bool sdl_started_ = false;
    bool ttf_started_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    _TTF_Font* font_ = nullptr;
    std::unique_ptr<painter> painter_;
    draw_list_canvas frame_;
    draw_list shown_;
    bool shown_valid_ = false;
};

} // namespace todo
