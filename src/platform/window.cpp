// SDL start-up, the window, the poll and presenting (see window.hpp). SDL's
// quirks are explained where the code meets them.
#include "window.hpp"

#include "ending_signals.hpp"
#include "event_collector.hpp"
#include "sdl_error.hpp"
#include "window_icon.hpp"
#include "x11_connection.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <SDL_ttf.h>
#include <wayland-client-core.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string_view>
#include <thread>
#include <utility>

namespace todo {

namespace {

// An event that is neither a key press nor its text (those pair up in
// event_collector): a click, a turn of the wheel, a quit request.
event plain_event(event::kind kind, float wheel_rows = 0) {
    event e;
    e.type = kind;
    e.wheel_rows = wheel_rows;
    return e;
}

constexpr int caret_width = 2;
constexpr int caret_inset = 3; // from the top and bottom of the text's line

// The keys the board knows, by key code alone, so Shift or Ctrl held with
// Backspace or Return changes nothing. The keypad's Enter is a key of its
// own, and not one of these. Tab, the one key that asks for Shift, is
// apart in `key_of`.
struct known_key {
    SDL_Keycode code;
    key_id key;
};
constexpr known_key known_keys[] = {
    {SDLK_BACKSPACE, key_id::backspace},
    {SDLK_RETURN, key_id::return_key},
    {SDLK_UP, key_id::up},
    {SDLK_DOWN, key_id::down},
    {SDLK_LEFT, key_id::left},
    {SDLK_RIGHT, key_id::right},
    {SDLK_SPACE, key_id::space},
    {SDLK_DELETE, key_id::delete_key},
    {SDLK_ESCAPE, key_id::escape},
    {SDLK_y, key_id::letter_y},
    {SDLK_z, key_id::letter_z},
};

key_id key_of(SDL_Keycode code, Uint16 modifiers) {
    if (code == SDLK_TAB) {
        // Shift+Tab walks the board backwards.
        return (modifiers & KMOD_SHIFT) != 0 ? key_id::back_tab : key_id::tab;
    }
    const auto known = std::ranges::find(known_keys, code, &known_key::code);
    return known != std::end(known_keys) ? known->key : key_id::other;
}

// Whether an event needs a frame: input the frame acts on, a window event
// after which the picture must be shown again, a quit request. A window
// hidden may be one another client destroyed: the frame's drawing into it
// is what makes the display say so. Pointer motion alone draws nothing: nothing on the board
// follows the pointer without a press or a key.
bool needs_frame(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEWHEEL:
    case SDL_KEYDOWN:
    case SDL_TEXTINPUT:
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        return true;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_CLOSE:
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

// Whether the window's surface may no longer hold the picture last painted
// on it: a new surface after a resize, a window shown again, a renderer
// that lost its output. The next frame is then painted whole.
bool picture_lost(const SDL_Event& e) {
    if (e.type == SDL_RENDER_TARGETS_RESET || e.type == SDL_RENDER_DEVICE_RESET) {
        return true;
    }
    if (e.type != SDL_WINDOWEVENT) {
        return false;
    }
    switch (e.window.event) {
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        return true;
    default:
        return false;
    }
}

key_modifiers modifiers_of(Uint16 mod) {
    return static_cast<key_modifiers>(((mod & KMOD_CTRL) != 0 ? ctrl_held : 0) |
                                      ((mod & KMOD_SHIFT) != 0 ? shift_held : 0));
}

} // namespace

window::window(int width, int height, std::string title)
    : width_(width), height_(height), title_(std::move(title)), frame_(width, height) {}

window::~window() {
    shut_down();
}

bool window::start_platform(std::string& error) {
    // The click that focuses the window is taken like any other: one made
    // while a large board loads is not lost.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = sdl_error("could not start SDL");
        return false;
    }
    sdl_started_ = true;
    // Without a reachable display SDL falls back to drivers that draw
    // nowhere; a board nobody can see or close must not start.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::string_view(driver) == "offscreen" ||
        std::string_view(driver) == "dummy") {
        error = "could not open a display: no usable video driver (is DISPLAY set?)";
        return false;
    }
    if (TTF_Init() != 0) {
        error = sdl_error("could not start the text renderer");
        return false;
    }
    ttf_started_ = true;
    return true;
}

bool window::open(std::string& error) {
    window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                               width_, height_, SDL_WINDOW_SHOWN);
    if (window_ == nullptr) {
        error = sdl_error("could not open the window");
        return false;
    }
    set_window_icon(window_);
    // The software renderer draws into the window's framebuffer: the same
    // pixels on every machine, and far cheaper than a GL context on a
    // display without a GPU, where Mesa would rasterise in software anyway.
    // Left to itself SDL would show that framebuffer through an OpenGL
    // texture all the same (loading Mesa and LLVM: some 90 MB more memory
    // and a slower start); on X11 the hint keeps it a plain X11 image.
    //
    // Only X11 has such a plain framebuffer. SDL 2's Wayland driver has
    // none, so there the hint would leave the software renderer nothing to
    // draw into ("Couldn't find matching render driver"); without the hint
    // SDL gives the window a framebuffer of its own, a texture of the best
    // renderer it has (OpenGL through EGL), and the software renderer
    // draws into that. Trying the hint and retrying without it is no way
    // out: SDL decides the kind of framebuffer once, at the first try.
    if (const char* driver = SDL_GetCurrentVideoDriver();
        driver != nullptr && std::string_view(driver) == "x11") {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr) {
        error = sdl_error("could not create the renderer");
        return false;
    }
    return true;
}

bool window::open_font(std::string& error) {
    font_ = open_board_font(error);
    if (font_ == nullptr) {
        return false;
    }
    painter_ = std::make_unique<painter>(renderer_, font_, width_);
    return true;
}

void window::poll(frame_input& input) {
    event_collector events(input.events);
    // The events a wait took first, then those still queued, in order.
    std::size_t held = 0;
    const auto next_event = [&](SDL_Event& e) {
        if (held < held_.size()) {
            e = held_[held++];
            return true;
        }
        return SDL_PollEvent(&e) != 0;
    };
    SDL_Event e;
    while (next_event(e)) {
        if (painter_ != nullptr && picture_lost(e)) {
            painter_->invalidate();
        }
        switch (e.type) {
        case SDL_QUIT:
            input.events.push_back(plain_event(event::kind::quit));
            break;
        case SDL_MOUSEBUTTONDOWN:
            input.events.push_back(plain_event(event::kind::mouse_button));
            break;
        case SDL_KEYDOWN:
            events.key_press(key_of(e.key.keysym.sym, e.key.keysym.mod), e.key.repeat != 0,
                             modifiers_of(e.key.keysym.mod));
            break;
        case SDL_MOUSEWHEEL:
            // SDL counts a turn away from the user as positive, the board
            // rows towards later things. Where the system flips the wheel
            // ("natural" scrolling) SDL's value is flipped already, and so
            // the user's choice is kept. A notch is one row; a touchpad
            // gives fractions, which the board adds up.
            input.events.push_back(plain_event(event::kind::wheel, -e.wheel.preciseY));
            break;
        case SDL_TEXTINPUT:
            events.text(e.text.text);
            break;
        default:
            break;
        }
    }
    held_.clear();
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    input.pointer = {x, y};
    input.time_ms = SDL_GetTicks64();

    stand_in_click_taken_ = false;
    if (stand_in_click_) {
        const bool user_pressed = std::ranges::any_of(input.events, [](const event& e) {
            return e.type == event::kind::mouse_button || e.type == event::kind::key_press;
        });
        if (!user_pressed) {
            input.pointer = *stand_in_click_;
            input.events.push_back(plain_event(event::kind::mouse_button));
            stand_in_click_taken_ = true;
        }
        stand_in_click_.reset();
    }
}

bool window::wait_for_input(std::optional<loop_clock::time_point> until) {
    if (!held_.empty() || stand_in_click_) {
        return true;
    }
    for (;;) {
        SDL_Event e;
        int got = 0;
        if (until) {
            // Whole milliseconds, rounded up: waking before the time would
            // only wait again for less than a millisecond.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - now());
            got = SDL_WaitEventTimeout(&e, static_cast<int>(std::max<long long>(left.count(), 0)));
            if (got == 0) {
                return false;
            }
        } else if (SDL_WaitEvent(&e) == 0) {
            // SDL could not wait: a frame finds out whether the display is
            // still there, rather than this loop spinning on the error.
            return true;
        }
        if (needs_frame(e)) {
            held_.push_back(e);
            return true;
        }
    }
}

void window::sleep_until(loop_clock::time_point until) {
    std::this_thread::sleep_until(until);
}

void window::follow_text_field(const text_field& field) {
    if (!field.on) {
        // SDL starts with text input on, and with it every key goes through
        // the input method first. On the board that would let a letter wait
        // there as an unfinished composition: it would eat the next
        // Backspace meant to delete a thing, and turn up in the next new
        // thing.
        if (SDL_IsTextInputActive() == SDL_TRUE) {
            SDL_StopTextInput();
        }
        typed_text_.reset();
        return;
    }
    // While a new thing is typed, keys go to the input method, which is told
    // where the text ends so that its candidate window opens beside it.
    if (SDL_IsTextInputActive() == SDL_FALSE) {
        SDL_StartTextInput();
        typed_text_.reset();
    }
    // Measured only when the text changed: once per typed key, not per frame.
    if (typed_text_ && *typed_text_ == field.text) {
        return;
    }
    typed_text_.emplace(field.text);
    // Measured in the colour the frame drew it in: the very image it is
    // about to paint is then already in the painter's cache.
    typed_width_ = painter_->text_width(*typed_text_, field.ink);
    SDL_Rect area{field.at.x + typed_width_, field.at.y, 1, TTF_FontHeight(font_)};
    SDL_SetTextInputRect(&area);
}

int window::text_width(std::string_view text, color ink) {
    return painter_ ? painter_->text_width(text, ink) : 0;
}

int window::line_height() const {
    return font_ != nullptr ? TTF_FontHeight(font_) : 0;
}

bool window::present(const text_field& field, std::string& error) {
    follow_text_field(field);
    if (field.on) {
        // The caret after the typed text, over the frame's picture: here,
        // where the text's width as drawn is known.
        frame_.list.fill_rect({field.at.x + typed_width_ + 1, field.at.y + caret_inset, caret_width,
                               TTF_FontHeight(font_) - 2 * caret_inset},
                              field.ink);
    }
    // Every frame that runs is shown: it runs because something happened,
    // and a window event that asks for the picture again (exposed, shown,
    // focus) runs one too. On Wayland the first frame may come before the
    // compositor maps the window, and only a later one shows at all.
    if (!painter_->paint(frame_.list, error)) {
        return false;
    }
    SDL_RenderPresent(renderer_);
    return true;
}

bool window::display_lost() const {
    // When the compositor goes away, SDL's Wayland driver reports a quit
    // request like the close button's; only the connection's own error
    // state tells the two apart.
    return x11_window_gone() || (wayland_ != nullptr && wl_display_get_error(wayland_) != 0);
}

void window::abandon_display() {
    // Each of these would ask the display to free what it no longer has;
    // the process is about to end, which frees them all the same.
    static_cast<void>(painter_.release());
    wayland_ = nullptr;
    font_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    ttf_started_ = false;
    sdl_started_ = false;
}

void window::on_connection_broken(final_save_fn final_save, void* context) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE) {
        return;
    }
    if (info.subsystem == SDL_SYSWM_X11) {
        watch_x11_window(info.info.x11.window, final_save, context);
    } else if (info.subsystem == SDL_SYSWM_WAYLAND) {
        // A broken Wayland connection returns to the loop (see
        // display_lost), where main saves the board.
        wayland_ = info.info.wl.display;
    }
}

void window::release_drawing_memory() {
    todo::release_drawing_memory(painter_, font_);
    if (renderer_ != nullptr) {
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }
}

void window::shut_down() {
    release_drawing_memory();
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    if (ttf_started_) {
        TTF_Quit();
        ttf_started_ = false;
    }
    if (sdl_started_) {
        SDL_Quit();
        sdl_started_ = false;
    }
}

} // namespace todo
