// Undo and redo from the keyboard, and the notice after a deletion. On the
// board, Ctrl+Z takes back the latest edit (again and again, back to the
// board as loaded) and Ctrl+Shift+Z or Ctrl+Y makes again what was taken
// back. A deletion, the one edit that takes something from view, is named
// for a few seconds at the bottom of the window with the way to bring it
// back; the notice is drawn over the board, which is otherwise unchanged.
#pragma once

#include "board.hpp"
#include "board_frame.hpp"
#include "canvas.hpp"
#include "edit_history.hpp"

#include <cstdint>
#include <string>

namespace todo {

enum class history_key { none, undo, redo };

// What the frame's key press asks of the history.
history_key history_key_of(key_id key, key_modifiers modifiers);

inline constexpr std::uint64_t notice_ms = 4000;
inline constexpr color notice_background{40, 40, 40};
inline constexpr color notice_text_color{250, 250, 250};
// The bottom row's height of the window, across it.
inline constexpr rect notice_area{0, screen_height - 50, screen_width, 50};
inline constexpr point notice_text_position{10, notice_area.y + 5};

// The notice at the bottom of the window, shown while the frame's time is
// before `until_ms`.
struct notice {
    std::string text;
    std::uint64_t until_ms = 0;

    bool shown_at(std::uint64_t time_ms) const { return time_ms < until_ms; }
};

// The notice's words for a thing deleted: its text as shown in short, and
// the key that brings it back.
std::string deleted_notice_text(const thing& deleted);

// Acts on the frame's undo or redo key, before the board frame draws: the
// frame then shows the board as the key left it. Either hides the notice.
void act_on_history_keys(board& groups, edit_history& history, const frame_input& input,
                         notice& shown);

// After the board frame: a deletion among the edits made since the history
// counted `edits_before` sets the notice for a few seconds from now.
void notice_deletions(const edit_history& history, std::uint64_t edits_before,
                      std::uint64_t time_ms, notice& shown);

// Draws the notice over the frame's picture while it is shown.
void draw_notice(canvas& c, const notice& shown, std::uint64_t time_ms);

} // namespace todo
