// A frame's drawing calls, kept as a flat list so the window can tell a
// frame from the one on screen and rasterise only when the picture changes.
//
// The list records each frame over the last one. While the calls repeat the
// last frame's, each is checked against the call already in its place and
// nothing is written; the first that differs, and every call after it, is
// written there. An unchanged frame, the common case of a board nobody
// touches, thus costs one comparison a call and touches one list, instead
// of a second list filled and compared with the first.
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
    // Field by field: a command is built in registers just before it is
    // checked, and reading it back as whole words from memory would stall
    // on each of its narrow stores.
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

    // Makes what was recorded the frame the next calls are checked against.
    void restart();
    // Whether the calls since restart() differ from the frame before it.
    bool changed() const { return written_ || count_ != restart_count_; }

    std::span<const draw_command> commands() const { return {commands_.data(), count_}; }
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

    // Inline, as it runs for every call of every frame; only a call that
    // differs from the last frame's goes out of line to be written.
    void push(const draw_command& cmd) {
        last_is_line_ = false;
        if (!written_ && count_ < restart_count_ && commands_[count_] == cmd) {
            ++count_;
            return;
        }
        write(cmd);
    }
    void write(const draw_command& cmd);
    std::string_view texts() const { return {texts_.data(), text_bytes_}; }
    // Drops what was recorded since restart(): a clear covers it.
    void start_over();

    int width_;
    int height_;
    // The first count_ commands and text_bytes_ text bytes are this frame's;
    // while written_ is false, the rest still hold the last frame's.
    std::vector<draw_command> commands_;
    std::string texts_;
    std::size_t count_ = 0;
    std::size_t text_bytes_ = 0;
    std::size_t restart_count_ = 0; // the last frame's size
    std::size_t restart_text_bytes_ = 0;
    bool written_ = false;      // a call of this frame differed from the last frame's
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
