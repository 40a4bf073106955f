// A frame's drawing calls, kept as a flat list for the window's painter to
// rasterise once the frame is done.
//
// A frame runs only after an event, and each frame it runs is shown, so the
// list is simply recorded afresh from each frame's clear, never compared
// with the last frame's list. The painter finds what changed on screen: it
// compares the commands that reach each part of the window with those of
// the frame it painted last.
//
// Calls that cannot touch a pixel of the window are left out as they come
// in, and a line that repeats the line just before it is dropped (a second
// opaque line over the same pixels changes nothing). What remains gives the
// same picture as the full list, in the same order. Texts live in one
// reused buffer, so a frame in steady state allocates nothing.
#pragma once

#include "canvas.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace todo {

struct draw_command {
    enum class kind : std::uint8_t { clear, fill_rect, outline_rect, line, text };
    kind type = kind::clear;
    color c;
    rect r;                    // fill and outline; line: a = (x, y), b = (w, h)
    rect clip;                 // text: the only pixels it may draw
    std::uint32_t text_at = 0; // text: offset and length in the text buffer
    std::uint32_t text_size = 0;
    bool operator==(const draw_command&) const = default;
};

class draw_list {
  public:
    draw_list(int width, int height) : width_(width), height_(height) {}

    void clear(color c);
    void fill_rect(rect r, color c);
    void outline_rect(rect r, color c);
    void line(point a, point b, color c);
    void text(std::string_view utf8, point at, color c, rect clip);
    // A text clipped only by the window.
    void text(std::string_view utf8, point at, color c) {
        text(utf8, at, c, {0, 0, width_, height_});
    }

    std::span<const draw_command> commands() const { return commands_; }
    std::string_view text_of(const draw_command& cmd) const {
        return texts().substr(cmd.text_at, cmd.text_size);
    }

    bool operator==(const draw_list& other) const {
        return std::ranges::equal(commands(), other.commands()) && texts() == other.texts();
    }

  private:
    bool outside(rect r) const;

    // What a line call drew, for the repeated-line check.
    struct line_call {
        point a, b;
        color c;
        bool operator==(const line_call&) const = default;
    };

    void push(const draw_command& cmd) {
        last_is_line_ = false;
        commands_.push_back(cmd);
    }
    std::string_view texts() const { return texts_; }

    int width_;
    int height_;
    // Both keep their capacity from frame to frame.
    std::vector<draw_command> commands_;
    std::string texts_;
    bool last_is_line_ = false; // the last recorded command is `last_line_`
    line_call last_line_;
};

// The frame logic's canvas over a draw list: every call is recorded.
class draw_list_canvas final : public canvas {
  public:
    draw_list_canvas(int width, int height) : list(width, height) {}

    void clear(color c) override { list.clear(c); }
    void fill_rect(rect r, color c) override { list.fill_rect(r, c); }
    void outline_rect(rect r, color c) override { list.outline_rect(r, c); }
    void line(point a, point b, color c) override { list.line(a, b, c); }
    void text(std::string_view utf8, point at, color c, rect clip) override {
        list.text(utf8, at, c, clip);
    }

    draw_list list;
};

} // namespace todo
