// A canvas that keeps every drawing call of a frame, in order, and scripted
// polls: whole frames run without a window.
#pragma once

#include "canvas.hpp"

#include <ostream>
#include <string>
#include <vector>

namespace todo::testing {

// One flat record serves every kind of drawing call. Fields that a kind doesn't use stay empty,
// which lets calls of different kinds share one list and be compared directly.
struct call {
    enum class kind { clear, fill_rect, outline_rect, line, text };
    kind type = kind::clear;
    color c;
    rect r;     // fill_rect, outline_rect; a text's clip
    point a, b; // line; a is also a text's position
    std::string text;
    // Compares all fields, including those the kind doesn't use. An expected call therefore has to
    // leave them empty too, which the builders below take care of.
    bool operator==(const call&) const = default;
};

// The builders are used both by the canvas when it records and by tests when they state what they
// expect, so the two sides fill the fields alike.
inline call fill(rect r, color c) {
    return {call::kind::fill_rect, c, r, {}, {}, {}};
}
inline call outline(rect r, color c) {
    return {call::kind::outline_rect, c, r, {}, {}, {}};
}
inline call line(point a, point b, color c) {
    return {call::kind::line, c, {}, a, b, {}};
}
// The clip is stored in r and the position in a, the fields that other kinds use for their own
// geometry.
inline call text(std::string s, point at, color c, rect clip) {
    return {call::kind::text, c, clip, at, {}, std::move(s)};
}

// Lets a failed comparison print the call in readable form. It must stay in the namespace of call
// to be found by argument-dependent lookup.
inline std::ostream& operator<<(std::ostream& os, const call& k) {
    const auto rgb = [&](color c) {
        // The casts print channels as numbers; a character-sized channel would otherwise come out
        // as a character.
        os << "rgb(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
    };
    switch (k.type) {
    case call::kind::clear:
        os << "clear ";
        break;
    case call::kind::fill_rect:
        os << "fill(" << k.r.x << "," << k.r.y << "," << k.r.w << "," << k.r.h << ") ";
        break;
    case call::kind::outline_rect:
        os << "outline(" << k.r.x << "," << k.r.y << "," << k.r.w << "," << k.r.h << ") ";
        break;
    case call::kind::line:
        os << "line(" << k.a.x << "," << k.a.y << " -> " << k.b.x << "," << k.b.y << ") ";
        break;
    case call::kind::text:
        os << "text(\"" << k.text << "\" at " << k.a.x << "," << k.a.y << " in " << k.r.x << ","
           << k.r.y << "," << k.r.w << "," << k.r.h << ") ";
        break;
    }
    rgb(k.c);
    return os;
}

class recording_canvas final : public canvas {
  public:
    std::vector<call> calls;

    void clear(color c) override { calls.push_back({call::kind::clear, c, {}, {}, {}, {}}); }
    void fill_rect(rect r, color c) override { calls.push_back(fill(r, c)); }
    void outline_rect(rect r, color c) override { calls.push_back(outline(r, c)); }
    // Qualified because inside the class the plain name finds this member, not the builder. The
    // same holds for text below.
    void line(point a, point b, color c) override { calls.push_back(testing::line(a, b, c)); }
    void text(std::string_view s, point at, color c, rect clip) override {
        // Copies the characters, since the view may refer to a string that is gone when the test
        // looks at the calls.
        calls.push_back(testing::text(std::string(s), at, c, clip));
    }
};

// Hands the frame loop a scripted list of events per poll, with the pointer
// wherever the test put it.
class scripted_events final : public event_source {
  public:
    std::vector<std::vector<event>> polls;
    std::size_t next = 0;
    point pointer_at{-1000, -1000};
    void poll(frame_input& input) override {
        // Once the script has run out, a poll adds no events but still sets the pointer, so a loop
        // may poll more often than the test scripted.
        if (next < polls.size()) {
            input.events.insert(input.events.end(), polls[next].begin(), polls[next].end());
        }
        // Advances past the end as well, so next is also the number of polls made.
        ++next;
        input.pointer = pointer_at;
    }
};

inline event quit() {
    return {event::kind::quit, key_id::none, {}};
}
// Carries no position: a test gives the pointer separately, with the frame.
inline event click() {
    return {event::kind::mouse_button, key_id::none, {}};
}
inline event key(key_id k, std::string typed = {}) {
    return {event::kind::key_press, k, std::move(typed)};
}
inline event typed(std::string s) {
    return key(key_id::other, std::move(s));
}
// An auto-repeat of a held key.
inline event repeated(key_id k, std::string typed = {}) {
    // The last value marks the press as a repeat; otherwise it equals what key builds.
    return {event::kind::key_press, k, std::move(typed), true};
}

} // namespace todo::testing
