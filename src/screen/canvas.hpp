// The drawing interface the frame logic paints through, and the plain input
// it reads. The frame logic never sees the platform: the window implements
// `canvas` over SDL and fills `frame_input` from its poll, and tests do both
// with a recorder and scripted events. The canvas only draws; everything the
// frame learns about the user, the pointer included, comes in `frame_input`.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace todo {

struct color {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const color&) const = default;
};

struct point {
    int x = 0, y = 0;
    bool operator==(const point&) const = default;
};

struct rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const rect&) const = default;
};

// x <= px < x + w and y <= py < y + h
inline bool contains(const rect& r, point p) {
    return r.x <= p.x && p.x < r.x + r.w && r.y <= p.y && p.y < r.y + r.h;
}

// The part of `a` inside `b`; all zero when none is. Edges are added in 64
// bits, so a rectangle reaching past the int range cuts right.
inline rect intersection(rect a, rect b) {
    const long long left = std::max(a.x, b.x);
    const long long top = std::max(a.y, b.y);
    const long long right =
        std::min(static_cast<long long>(a.x) + a.w, static_cast<long long>(b.x) + b.w);
    const long long bottom =
        std::min(static_cast<long long>(a.y) + a.h, static_cast<long long>(b.y) + b.h);
    if (left >= right || top >= bottom) {
        return {};
    }
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
            static_cast<int>(bottom - top)};
}

class canvas {
  public:
    virtual ~canvas() = default;
    virtual void clear(color c) = 0;
    virtual void fill_rect(rect r, color c) = 0;
    // An outline 4 pixels thick, lying inside the rectangle.
    virtual void outline_rect(rect r, color c) = 0;
    // A straight line 4 pixels thick, centred on the axis from a to b.
    virtual void line(point a, point b, color c) = 0;
    // A text with the board's font, top-left corner of its box at `at`,
    // drawn only inside `clip`: a text never runs over the column beside
    // its own. An empty text draws nothing.
    virtual void text(std::string_view utf8, point at, color c, rect clip) = 0;
};

// The keys the board tells apart; every other key is `other`. Shift+Tab is
// a key of its own, `back_tab`: it walks the board backwards. The letters
// are those of the keyboard's layout, as shortcuts go.
enum class key_id {
    none,
    backspace,
    return_key,
    other,
    tab,
    back_tab,
    up,
    down,
    left,
    right,
    space,
    delete_key,
    escape,
    letter_y,
    letter_z
};

// The modifier keys held with a key press, for shortcuts: a set of bits.
using key_modifiers = std::uint8_t;
inline constexpr key_modifiers ctrl_held = 1;
inline constexpr key_modifiers shift_held = 2;

struct event {
    enum class kind { quit, mouse_button, key_press, wheel };
    kind type = kind::quit;
    key_id key = key_id::none; // key presses only
    std::string text;          // the text the key press typed, maybe empty
    // Sent again by the keyboard's auto-repeat while the key is held: it
    // types in a text field but is not a new press on the board.
    bool repeat = false;
    key_modifiers modifiers = 0; // key presses only
    // A turn of the wheel, in rows towards the later things of a column: one
    // per notch of a mouse wheel, fractions from a touchpad.
    float wheel_rows = 0;
    bool operator==(const event&) const = default;
};

// Input of one frame. The events and the derived click and key are reset at
// the start of every frame; the pointer keeps the last position the platform
// reported, so every test of a frame uses the same one.
struct frame_input {
    std::vector<event> events;
    point pointer;
    bool global_click = false;
    key_id global_key = key_id::none;
    key_modifiers global_modifiers = 0; // held with the press of global_key
    // The platform's clock at the poll, in milliseconds from some fixed
    // point: for what stays on screen for a while.
    std::uint64_t time_ms = 0;
};

// Appends the events pending since the last poll to `input.events`, in
// arrival order, and sets `input.pointer` to the pointer's position.
class event_source {
  public:
    virtual ~event_source() = default;
    virtual void poll(frame_input& input) = 0;
};

// What the platform's text input follows after a frame: on only while a new
// thing is typed, with the text as the frame drew it (where, in which
// colour), so that an input method opens its window at the text's end.
// Off, keys go straight to the board and type nothing.
struct text_field {
    bool on = false;
    std::string_view text; // valid until the next frame
    point at;
    color ink;
};

} // namespace todo
