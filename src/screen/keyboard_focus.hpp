// The board from the keyboard. One thing has the focus: a column's add
// button or one of its things. Tab and Shift+Tab walk every add button and
// thing in reading order, column by column; Down and Up move within a
// column, Left and Right to the same row of the next or previous column.
// Space or Return ticks the focused thing or, on an add button, starts
// typing into that group; Delete deletes the focused thing.
//
// The focus is shown as a ring, but only once a navigation key asks for it:
// the first one shows the ring where the focus is (at start-up the first
// column's add button) without moving it, and a click hides it again until
// the next, as browsers do. While the ring is hidden Space, Return and
// Delete do nothing on the board, so a board used with the mouse alone
// behaves and looks as it always has. Backspace is no key of the focus: it
// deletes the thing under the pointer.
#pragma once

#include "board.hpp"
#include "canvas.hpp"
#include "edit_history.hpp"
#include "scrolling.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace todo {

struct keyboard_focus {
    static constexpr std::size_t add_button = static_cast<std::size_t>(-1);

    bool shown = false;           // the ring is drawn and the keys act
    std::size_t group = 0;        // the focused column, by the group's index
    std::size_t row = add_button; // the focused thing's position, or its add button

    bool operator==(const keyboard_focus&) const = default;
};

// Follows the frame's events in order: moves the focus, ticks and deletes
// things, and scrolls the focused column as little as keeps the focused
// thing in sight. The group whose add button was pressed, if one was: the
// board frame starts typing into it once the frame has drawn.
std::optional<std::size_t> follow_keys(keyboard_focus& focus, board& board, edit_history& history,
                                       board_scroll& scroll, const std::vector<event>& events);

// Puts the focus back on something the board has: a deletion may have
// taken its thing, or shortened the list below it.
void fit_focus(keyboard_focus& focus, const board& board);

// An outline round the focused add button or over the focused row's own
// outline: amber reads on black and is none of the board's other colours.
inline constexpr color focus_ring_color{255, 190, 0};
void draw_focus_ring(canvas& c, const keyboard_focus& focus, const board& board,
                     const board_scroll& scroll);

} // namespace todo
