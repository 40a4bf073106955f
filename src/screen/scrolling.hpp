// How far each column of the board is scrolled, and the cue that shows a
// column's rows out of sight. A column shows its things from `first_shown`
// on, that thing on the first row under the header; it never scrolls past
// its last thing standing on the window's last row, and a column whose
// things all fit never scrolls. The offsets live from start-up to the end
// beside the board and are never saved.
#pragma once

#include "board.hpp"
#include "canvas.hpp"

#include <cstddef>
#include <vector>

namespace todo {

struct column_layout;

struct column_scroll {
    std::size_t first_shown = 0; // the thing on the first row under the header
    // A touchpad's turn not yet worth a whole row, kept for the next turn.
    float unspent_rows = 0;
};

// One entry per group, by the group's index; `fit_scroll` keeps it so.
struct board_scroll {
    std::vector<column_scroll> columns;
};

// Rows that stand wholly in the window below the header.
std::size_t rows_that_fit();

// The furthest a column of `things` things may scroll: 0 when they all fit.
std::size_t last_first_shown(std::size_t things);

// The thing a column shows on its first row; 0 for a column not yet known.
std::size_t first_shown(const board_scroll& scroll, std::size_t column);

// One entry per group again, each within its column's limit: a deletion may
// have shortened a list, and rows left empty at the bottom of a scrolled
// column scroll back.
void fit_scroll(board_scroll& scroll, const board& board);

// Turns the column whose area holds the pointer's x by `rows` (later things
// for a positive turn). Whole rows move it; a fraction waits for the next
// turn, and is dropped at either end of the column.
void turn_wheel(board_scroll& scroll, const board& board, point pointer, float rows);

// Scrolls a column as little as brings its thing at `position` into sight.
void keep_in_sight(board_scroll& scroll, const board& board, std::size_t column,
                   std::size_t position);

// The column whose area holds x, or `no_column` (between columns, outside
// the window, or columns narrower than a pixel).
inline constexpr std::size_t no_column = static_cast<std::size_t>(-1);
std::size_t column_under(int x, std::size_t group_count);

// The cue of a column with rows out of sight: a thin bar inside its right
// edge, standing for the rows shown, whose distance from the top and from
// the bottom of the column stands for the rows above and below. Empty (no
// pixel) for a column that shows all its things.
inline constexpr color scroll_cue_color{90, 150, 255};
rect scroll_cue_rect(const column_layout& col, std::size_t things, std::size_t first);
void draw_scroll_cue(canvas& c, const column_layout& col, std::size_t things, std::size_t first);

} // namespace todo
