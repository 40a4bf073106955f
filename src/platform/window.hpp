// The platform: SDL start-up, the window, the input poll and presenting.
//
// `window` is the program's event source: each poll turns SDL's events into
// the frame input's plain events and pointer. Its `canvas()` records the
// frame's drawing calls into a draw list; `present` has the painter
// rasterise the list and shows it, unless it is the very picture already on
// screen, in which case nothing needs to reach the display at all. The
// picture shown is always exactly the one the frame drew.
#pragma once

#include "canvas.hpp"
#include "draw_list.hpp"
#include "painter.hpp"

#include <memory>
#include <string>

struct SDL_Renderer;
struct SDL_Window;
struct _TTF_Font;

namespace todo {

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

    // Where the frame logic draws.
    todo::canvas& canvas() { return frame_; }

    void poll(frame_input& input) override;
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
