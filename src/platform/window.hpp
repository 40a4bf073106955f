// The platform: SDL start-up, the window, the input poll and presenting.
//
// Every way the board can be ended from outside reaches main through here,
// so that main can save the board on each: an ending signal
// (ending_signals.hpp) becomes a quit request on SDL's queue; a window
// destroyed by another client or a broken Wayland connection shows in
// display_lost(); a broken X connection runs main's final save from inside
// Xlib's handler (x11_connection.hpp).
//
// `window` is the program's event source: each poll turns SDL's events into
// the frame input's plain events and pointer. Between frames the loop sleeps
// in its wait, until an event that needs a frame comes. Its `canvas()`
// records the frame's drawing calls into a draw list; `present` has the
// painter rasterise the list and shows it. The picture shown is always
// exactly the one the frame drew.
#pragma once

#include "canvas.hpp"
#include "draw_list.hpp"
#include "frame_schedule.hpp"
#include "painter.hpp"
#include "x11_connection.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

union SDL_Event;
struct SDL_Renderer;
struct SDL_Window;
struct _TTF_Font;
struct wl_display;

namespace todo {

class window final : public event_source, public loop_waits {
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
    // A screen reader's action, as a click at `at` for the next poll. That
    // poll takes it only if the user pressed nothing in it, so that a key
    // meant for the row under the pointer never meets the pointer moved to
    // the action's control; otherwise it is forgotten, and whoever handed it
    // hands it again, aimed anew, before a later frame.
    void stand_in_click(point at) { stand_in_click_ = at; }
    // Whether the last poll took the click handed to it.
    bool stand_in_click_taken() const { return stand_in_click_taken_; }
    // Shows the frame: the text input follows `field`, then the picture.
    bool present(const text_field& field, std::string& error);

    // The loop's waiting: in SDL's own wait, which sleeps until the display
    // connection has something for it or another thread pushes an event.
    // Events that need a frame are held for the next poll, in order; the
    // rest (pointer motion, releases) are dropped on the way, as the poll
    // would drop them: the pointer's position is asked at the poll.
    loop_clock::time_point now() override { return loop_clock::now(); }
    bool wait_for_input(std::optional<loop_clock::time_point> until) override;
    void sleep_until(loop_clock::time_point until) override;

    // Frees what only drawing needs (the cached text images, the fallback
    // fonts, the board font and the glyphs it keeps, the renderer and its
    // picture) so that the save that follows has that memory; nothing is
    // drawn after.
    void release_drawing_memory();

    // For the accessibility tree: the window, and how wide a text is drawn
    // with the board's font and how tall its lines are.
    SDL_Window* sdl_window() const { return window_; }
    int text_width(std::string_view text, color ink);
    int line_height() const;

    // Closes everything the start-up opened, in reverse order.
    void shut_down();

    // The display connection is gone, or another client destroyed the
    // window: the board can no longer be shown and must end. Nothing more
    // may be asked of the display then, shutting down included.
    bool display_lost() const;
    // Forgets every display resource without asking the display anything,
    // for ending after the display was lost.
    void abandon_display();

    // Starts watching the display connection for the rest of the run. Where
    // the X connection breaks inside a display call, the call never returns:
    // Xlib ends the process after its I/O error handler. `final_save` runs
    // there, on this thread, before the process ends with the status it
    // returns; it must not call back into the display. A broken Wayland
    // connection is seen by display_lost() instead.
    void on_connection_broken(final_save_fn final_save, void* context);

  private:
    void follow_text_field(const text_field& field);

    int width_;
    int height_;
    std::string title_;
    bool sdl_started_ = false;
    bool ttf_started_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    _TTF_Font* font_ = nullptr;
    std::unique_ptr<painter> painter_;
    std::vector<SDL_Event> held_; // taken by a wait, for the next poll
    std::optional<point> stand_in_click_;
    bool stand_in_click_taken_ = false;
    draw_list_canvas frame_;        // the frame being drawn
    wl_display* wayland_ = nullptr; // the connection, where SDL runs on Wayland
    // The text the input method was last told about; none while not typing.
    std::optional<std::string> typed_text_;
    int typed_width_ = 0; // its width as drawn
};

} // namespace todo
