// Recording a frame's drawing calls. Each call is checked as it comes in,
// so that what cannot change a pixel never reaches the list and two frames
// of the same picture compare equal; then it is checked against the last
// frame's call in its place, and written only from the first difference on.
#include "draw_list.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace todo {

bool draw_list::outside(rect r) const {
    return r.w <= 0 || r.h <= 0 || r.x >= width_ || r.y >= height_ ||
           static_cast<long long>(r.x) + r.w <= 0 || static_cast<long long>(r.y) + r.h <= 0;
}

void draw_list::clear(color c) {
    // Everything before a clear is covered by it.
    start_over();
    push({draw_command::kind::clear, c, {}, {}, 0, 0});
}

void draw_list::fill_rect(rect r, color c) {
    if (!outside(r)) {
        push({draw_command::kind::fill_rect, c, r, {}, 0, 0});
    }
}

void draw_list::outline_rect(rect r, color c) {
    if (!outside(r)) {
        push({draw_command::kind::outline_rect, c, r, {}, 0, 0});
    }
}

void draw_list::line(point a, point b, color c) {
    // The board repeats one divider line per row, so this check runs for
    // every row drawn in every frame: a flag and the call itself, not the list.
    const line_call call{a, b, c};
    if (last_is_line_ && call == last_line_) {
        return;
    }
    // The line's pixels lie within 2 of its bounding box.
    const rect bounds{std::min(a.x, b.x) - 2, std::min(a.y, b.y) - 2, std::abs(a.x - b.x) + 5,
                      std::abs(a.y - b.y) + 5};
    if (outside(bounds)) {
        return;
    }
    push({draw_command::kind::line, c, {a.x, a.y, b.x, b.y}, {}, 0, 0});
    last_line_ = call;
    last_is_line_ = true;
}

void draw_list::text(std::string_view utf8, point at, color c, rect clip) {
    // A text's box starts at `at` and only grows right and down; of that,
    // only what lies in the clip and the window can show. The clip is kept
    // as the part of it inside the window, so that two calls that draw the
    // same pixels compare equal.
    const long long left =
        std::max({0LL, static_cast<long long>(clip.x), static_cast<long long>(at.x)});
    const long long top =
        std::max({0LL, static_cast<long long>(clip.y), static_cast<long long>(at.y)});
    const long long right = std::min<long long>(width_, static_cast<long long>(clip.x) + clip.w);
    const long long bottom = std::min<long long>(height_, static_cast<long long>(clip.y) + clip.h);
    if (utf8.empty() || clip.w <= 0 || clip.h <= 0 || left >= right || top >= bottom) {
        return;
    }
    const long long clip_left = std::max<long long>(0, clip.x);
    const long long clip_top = std::max<long long>(0, clip.y);
    const rect shown{static_cast<int>(clip_left), static_cast<int>(clip_top),
                     static_cast<int>(right - clip_left), static_cast<int>(bottom - clip_top)};
    const std::size_t offset = text_bytes_;
    const bool same_text = !written_ && offset + utf8.size() <= restart_text_bytes_ &&
                           std::memcmp(texts_.data() + offset, utf8.data(), utf8.size()) == 0;
    if (!same_text) {
        written_ = true;
        texts_.resize(offset);
        texts_.append(utf8);
    }
    text_bytes_ = offset + utf8.size();
    push({draw_command::kind::text,
          c,
          {at.x, at.y, 0, 0},
          shown,
          static_cast<std::uint32_t>(offset),
          static_cast<std::uint32_t>(utf8.size())});
}

void draw_list::restart() {
    restart_count_ = count_;
    restart_text_bytes_ = text_bytes_;
    written_ = false;
    count_ = 0;
    text_bytes_ = 0;
    last_is_line_ = false;
}

void draw_list::start_over() {
    // While nothing was written the last frame is still whole, and the
    // calls after the clear are checked against it from its start.
    count_ = 0;
    text_bytes_ = 0;
    last_is_line_ = false;
}

void draw_list::write(const draw_command& cmd) {
    written_ = true;
    commands_.resize(count_);
    commands_.push_back(cmd);
    ++count_;
}

} // namespace todo
