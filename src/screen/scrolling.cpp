// Column offsets: kept within their limits, turned by the wheel, moved to
// keep a thing in sight; and the bar that shows a column's rows out of
// sight (see scrolling.hpp).
#include "scrolling.hpp"

#include "board_frame.hpp"

#include <algorithm>
#include <cmath>

namespace todo {

namespace {

constexpr int cue_width = 6;
constexpr int cue_right_gap = 12; // from the column's right edge: clear of its outline
constexpr long long shortest_cue = 8;
// A turn of the wheel larger than any column: keeps the float's conversion
// to a count of rows defined.
constexpr float longest_turn = 1e9f;

// The thing a column shows first, as far as its length allows.
std::size_t within_limit(std::size_t first, std::size_t things) {
    return std::min(first, last_first_shown(things));
}

} // namespace

std::size_t rows_that_fit() {
    // Asked for every column of every frame: worked out once.
    static const std::size_t fit =
        static_cast<std::size_t>((screen_height - row_top(0)) / (row_top(1) - row_top(0)));
    return fit;
}

std::size_t last_first_shown(std::size_t things) {
    const std::size_t fit = rows_that_fit();
    return things > fit ? things - fit : 0;
}

std::size_t first_shown(const board_scroll& scroll, std::size_t column) {
    return column < scroll.columns.size() ? scroll.columns[column].first_shown : 0;
}

void fit_scroll(board_scroll& scroll, const board& board) {
    scroll.columns.resize(board.size());
    for (std::size_t i = 0; i < board.size(); ++i) {
        column_scroll& column = scroll.columns[i];
        const std::size_t first = within_limit(column.first_shown, board[i].things.size());
        if (first != column.first_shown) {
            column.first_shown = first;
            column.unspent_rows = 0;
        }
    }
}

void turn_wheel(board_scroll& scroll, const board& board, point pointer, float rows) {
    const std::size_t i = column_under(pointer.x, board.size());
    if (i == no_column || i >= scroll.columns.size() || !std::isfinite(rows)) {
        return;
    }
    column_scroll& column = scroll.columns[i];
    const std::size_t last = last_first_shown(board[i].things.size());
    const float turn = std::clamp(column.unspent_rows + rows, -longest_turn, longest_turn);
    const float whole = std::trunc(turn);
    column.unspent_rows = turn - whole;
    const std::size_t first = std::min(column.first_shown, last);
    if (whole < 0) {
        const auto back = static_cast<std::size_t>(-whole);
        column.first_shown = back < first ? first - back : 0;
    } else {
        const auto on = static_cast<std::size_t>(whole);
        column.first_shown = on < last - first ? first + on : last;
    }
    // At either end a turn further that way is spent on nothing.
    if ((column.first_shown == 0 && column.unspent_rows < 0) ||
        (column.first_shown == last && column.unspent_rows > 0)) {
        column.unspent_rows = 0;
    }
}

void keep_in_sight(board_scroll& scroll, const board& board, std::size_t column,
                   std::size_t position) {
    if (column >= scroll.columns.size() || column >= board.size()) {
        return;
    }
    std::size_t& first = scroll.columns[column].first_shown;
    const std::size_t fit = rows_that_fit();
    if (position < first) {
        first = position;
    } else if (position - first >= fit) {
        first = position - fit + 1;
    }
    first = within_limit(first, board[column].things.size());
}

std::size_t column_under(int x, std::size_t group_count) {
    if (group_count == 0 || x < 0 || x >= screen_width) {
        return no_column;
    }
    // The last column whose left edge lies at x or left of it: the left
    // edge of column i is i * W div n, which is at most x exactly when
    // i * W < (x + 1) * n.
    const auto n = static_cast<unsigned long long>(group_count);
    const auto i = static_cast<std::size_t>(((static_cast<unsigned long long>(x) + 1) * n - 1) /
                                            static_cast<unsigned>(screen_width));
    const column_layout col = column_at(i, group_count);
    return x < col.x + col.width ? i : no_column;
}

rect scroll_cue_rect(const column_layout& col, std::size_t things, std::size_t first) {
    const std::size_t fit = rows_that_fit();
    if (things <= fit) {
        return {};
    }
    const int track_top = row_top(0);
    const long long track = screen_height - track_top;
    const long long length = std::max(shortest_cue, track * static_cast<long long>(fit) /
                                                        static_cast<long long>(things));
    // The bar's top goes from the track's top (no row above) to where its
    // bottom meets the window's (no row below), in step with the offset.
    unsigned long long above = std::min(first, things - fit);
    unsigned long long most = things - fit;
    while (most > (1ull << 50)) { // keeps the product below within 64 bits
        most >>= 1;
        above >>= 1;
    }
    const auto top = track_top + static_cast<int>(static_cast<unsigned long long>(track - length) *
                                                  above / most);
    return {col.x + col.width - cue_right_gap, top, cue_width, static_cast<int>(length)};
}

void draw_scroll_cue(canvas& c, const column_layout& col, std::size_t things, std::size_t first) {
    const rect cue = scroll_cue_rect(col, things, first);
    if (cue.h > 0) {
        c.fill_rect(cue, scroll_cue_color);
    }
}

} // namespace todo
