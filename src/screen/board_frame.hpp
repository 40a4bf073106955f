// The board frame: draws every group as a column and carries out every
// action on the board, each control hit-tested at its own step of the
// drawing order, so the order of the steps is part of the behaviour.
//
// Pass 1 per group: commit a finished thing, add button, outlines, label,
// then per thing its divider, row outline and text. Pass 2 per group and row:
// Backspace over the row deletes, then the checkbox is drawn and a click in it
// flips whatever thing now stands at that row.
//
// Both passes visit only the rows that can be seen or reached (`row_reach`),
// so a frame costs the same for a list of ten things as for a million;
// everything drawn is still laid out and shortened afresh every frame.
//
// A column may be scrolled (scrolling.hpp): it shows its things from its
// first shown one on, and every row the frame draws, hit-tests and visits
// is a row as shown. Before drawing, the frame turns the column under the
// pointer by the wheel and follows the navigation keys (keyboard_focus.hpp);
// after, it draws the focus ring over everything.
#pragma once

#include "board.hpp"
#include "canvas.hpp"
#include "display_text.hpp"
#include "keyboard_focus.hpp"
#include "scrolling.hpp"
#include "text_entry.hpp"

#include <cstddef>

namespace todo {

inline constexpr int screen_width = 800;
inline constexpr int screen_height = 600;

namespace board_colors {
inline constexpr color add_button{255, 255, 255};
inline constexpr color frame_line{50, 50, 50};
inline constexpr color label{250, 250, 250};
inline constexpr color not_done_text{250, 100, 100};
inline constexpr color done_text{100, 250, 100};
inline constexpr color checkbox{200, 200, 200};
} // namespace board_colors

// Layout of one column, in whole pixels.
struct column_layout {
    int x = 0;     // left edge
    int width = 0; // the column's width
};

column_layout column_at(std::size_t index, std::size_t group_count);

// From this position on every row has the same top, far below the window:
// row_top saturates there so that its arithmetic stays within an int.
inline constexpr std::size_t last_distinct_row = 40'000'000;
int row_top(std::size_t position);

// The rows of a column that a frame visits, the same in every column: those
// whose drawing shows in the window, and those whose height spans the
// pointer's y, the only rows a click or Backspace can act on (the pointer's
// x does not decide: from eight groups on a checkbox reaches into the next
// columns). Any other row would draw nothing the window shows (only below
// it, or the same divider again) and act on nothing, so leaving it out
// changes neither the picture nor the board.
struct row_reach {
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    std::size_t drawn_end = 0; // rows [0, drawn_end) draw into the window
    // Rows [first_under_pointer, end_under_pointer) span the pointer's y;
    // empty when none does.
    std::size_t first_under_pointer = none;
    std::size_t end_under_pointer = none;

    // The first row to visit at `position` or after it; `none` when no row
    // is left. Asked afresh at each step, against the list as it is then,
    // so a deletion is followed exactly as a walk over every row follows it.
    std::size_t next(std::size_t position) const;
};

row_reach rows_to_visit(int pointer_y);

rect add_button_rect(const column_layout& col);      // starts typing a thing for the group
rect row_rect(const column_layout& col, int y);      // a row's area and its outline
rect checkbox_rect(const column_layout& col, int y); // flips the row's done flag

// Display forms; the stored texts never change.
display_text show_group_name(std::string_view group_name);
display_text show_thing_name(std::string_view thing_text);

// What the board frame keeps from one frame to the next besides the board:
// how far each column is scrolled and where the keyboard's focus is. It
// lives from start-up to the end and is never saved.
struct board_view {
    board_scroll scroll;
    keyboard_focus focus;
};

// Draws the board and acts on the frame's click, key and pointer, the
// wheel and the navigation keys among its events.
void board_frame(canvas& c, board& board, const frame_input& input, text_entry& entry,
                 board_view& view);
// The same for a board seen afresh: no column scrolled, no focus shown.
void board_frame(canvas& c, board& board, const frame_input& input, text_entry& entry);

} // namespace todo
