// Moving the focus, acting on it, and drawing its ring (see
// keyboard_focus.hpp).
#include "keyboard_focus.hpp"

#include "board_frame.hpp"

#include <algorithm>

namespace todo {

namespace {

constexpr std::size_t add_button = keyboard_focus::add_button;
constexpr int ring_gap = 6; // the ring stands this far outside the add button

bool is_navigation(key_id key) {
    switch (key) {
    case key_id::tab:
    case key_id::back_tab:
    case key_id::up:
    case key_id::down:
    case key_id::left:
    case key_id::right:
        return true;
    default:
        return false;
    }
}

// The same row in another column: its last thing where the list is
// shorter, its add button where it has none.
std::size_t same_row(std::size_t row, std::size_t things) {
    // Both cases must leave before the `min`: the add button is the largest `size_t` and would
    // become the last thing, and `things - 1` would wrap for an empty column.
    if (row == add_button || things == 0) {
        return add_button;
    }
    return std::min(row, things - 1);
}

// Needs a board with at least one group and a focus already put through `fit_focus`, since it
// indexes `board[focus.group]` without a check and takes remainders by `n`.
void move(keyboard_focus& focus, const board& board, key_id key) {
    const std::size_t n = board.size();
    const std::size_t things = board[focus.group].things.size();
    const bool on_button = focus.row == add_button;
    switch (key) {
    case key_id::down:
        if (on_button ? things > 0 : focus.row + 1 < things) {
            focus.row = on_button ? 0 : focus.row + 1;
        }
        break;
    case key_id::up:
        if (!on_button) {
            focus.row = focus.row == 0 ? add_button : focus.row - 1;
        }
        break;
    case key_id::left:
    case key_id::right: {
        const bool left = key == key_id::left;
        // Left and Right stop at the outer columns, unlike Tab, which goes round. The row is not
        // remembered: from row 4 into a column of two things the focus lands on row 1, and going
        // back keeps row 1.
        if (left ? focus.group == 0 : focus.group + 1 == n) {
            break;
        }
        focus.group = left ? focus.group - 1 : focus.group + 1;
        focus.row = same_row(focus.row, board[focus.group].things.size());
        break;
    }
    case key_id::tab:
        // Walks the button, then rows 0, 1, 2 of a column of three; the next Tab goes to the
        // following column's button, and from the last column to the first.
        if (on_button ? things > 0 : focus.row + 1 < things) {
            focus.row = on_button ? 0 : focus.row + 1;
        } else {
            focus.group = (focus.group + 1) % n;
            focus.row = add_button;
        }
        break;
    case key_id::back_tab:
        if (on_button) {
            // Adding `n` before taking 1 keeps the unsigned index from wrapping: from column 0 of
            // 3 this gives (0 + 3 - 1) % 3 = 2.
            focus.group = (focus.group + n - 1) % n;
            const std::size_t before = board[focus.group].things.size();
            focus.row = before > 0 ? before - 1 : add_button;
        } else {
            focus.row = focus.row == 0 ? add_button : focus.row - 1;
        }
        break;
    default:
        break;
    }
}

} // namespace

void fit_focus(keyboard_focus& focus, const board& board) {
    if (board.empty()) {
        focus.group = 0;
        focus.row = add_button;
        return;
    }
    focus.group = std::min(focus.group, board.size() - 1);
    const std::size_t things = board[focus.group].things.size();
    // The add button's value is larger than every row, so it is let through first; otherwise a
    // focused button would be moved to the last thing.
    if (focus.row != add_button && focus.row >= things) {
        focus.row = things > 0 ? things - 1 : add_button;
    }
}

std::optional<std::size_t> follow_keys(keyboard_focus& focus, board& board, edit_history& history,
                                       board_scroll& scroll, const std::vector<event>& events) {
    std::optional<std::size_t> typing_into;
    // The board may have changed since the focus was last set, and the code below indexes it by
    // this group and row.
    fit_focus(focus, board);
    for (const event& e : events) {
        if (e.type == event::kind::mouse_button) {
            // Takes effect for the events after it: a click followed by Delete in the same frame
            // deletes nothing, while Delete followed by a click still deletes.
            focus.shown = false;
            continue;
        }
        if (e.type != event::kind::key_press || board.empty()) {
            continue;
        }
        if (is_navigation(e.key)) {
            // A held arrow or Tab walks on, one step per repeat.
            if (focus.shown) {
                move(focus, board, e.key);
            }
            focus.shown = true;
            // Also done for the key that only brings the ring up, because the wheel may have
            // scrolled the focused thing away in the meantime.
            if (focus.row != add_button) {
                keep_in_sight(scroll, board, focus.group, focus.row);
            }
            continue;
        }
        // A held key acts once, as a held Backspace does.
        if (!focus.shown || e.repeat) {
            continue;
        }
        const bool on_thing = focus.row != add_button;
        switch (e.key) {
        case key_id::space:
        case key_id::return_key:
            if (on_thing) {
                history.flip_done(board, focus.group, focus.row);
            } else {
                // Only noted here, and the loop goes on with the later events. If two add buttons
                // are pressed within one frame, the later one is returned.
                typing_into = focus.group;
            }
            break;
        case key_id::delete_key:
            if (on_thing) {
                // The focus stays at the position, on the thing that moved
                // up into it, or on the one before when the last went.
                history.delete_thing(board, focus.group, focus.row);
                // The order matters: the focus is fitted to the shortened list first, then the
                // offsets, and only then is the row brought into sight. Deleting row 2 of three
                // things leaves the focus on row 1; deleting the only thing moves it to the add
                // button, which needs no scrolling.
                fit_focus(focus, board);
                fit_scroll(scroll, board);
                if (focus.row != add_button) {
                    keep_in_sight(scroll, board, focus.group, focus.row);
                }
            }
            break;
        default:
            break;
        }
    }
    return typing_into;
}

void draw_focus_ring(canvas& c, const keyboard_focus& focus, const board& board,
                     const board_scroll& scroll) {
    // The group check also covers an empty board, where group 0 is already out of range.
    if (!focus.shown || focus.group >= board.size()) {
        return;
    }
    const column_layout col = column_at(focus.group, board.size());
    if (focus.row == add_button) {
        // Moving the corner out by the gap takes twice the gap in size to clear the far side too:
        // a button 40 wide gets a ring 52 wide.
        const rect button = add_button_rect(col);
        c.outline_rect({button.x - ring_gap, button.y - ring_gap, button.w + 2 * ring_gap,
                        button.h + 2 * ring_gap},
                       focus_ring_color);
        return;
    }
    const std::size_t first = first_shown(scroll, focus.group);
    // The first test guards the subtraction in the second, which would wrap for a row above the
    // first one shown. With `first` at 5, thing 7 is drawn on screen row 2.
    if (focus.row < first || focus.row - first >= rows_that_fit()) {
        return; // scrolled out of sight by the wheel
    }
    c.outline_rect(row_rect(col, row_top(focus.row - first)), focus_ring_color);
}

} // namespace todo
