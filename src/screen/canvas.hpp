// The drawing interface the frame logic paints through, and the plain input
// it reads. The frame logic never sees the platform: the window implements
// `canvas` over SDL and fills `frame_input` from its poll, and tests do both
// with a recorder and scripted events. The canvas only draws; everything the
// frame learns about the user, the pointer included, comes in `frame_input`.
#pragma once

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
// a key of its own, `back_tab`: it walks the board backwards.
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
    delete_key
};

struct event {
    enum class kind { quit, mouse_button, key_press, wheel };
    kind type = kind::quit;
    key_id key = key_id::none; // key presses only
    std::string text;          // the text the key press typed, maybe empty
    // Sent again by the keyboard's auto-repeat while the key is held: it
    // types in a text field but is not a new press on the board.
    bool repeat = false;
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
