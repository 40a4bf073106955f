// The text entry for a new thing, its whole life in one place: a group's add
// button starts it, the key presses of each following frame edit the text,
// Return finishes it or Escape leaves it, and `commit` appends the finished
// thing to the group it was started for. The board frame commits at that group's turn of its
// first pass; a program that ends without another frame commits through
// `commit_before_ending`, which calls the same `commit`.
#pragma once

#include "board.hpp"
#include "canvas.hpp"
#include "edit_history.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace todo {

enum class entry_stage {
    off,      // the board is shown; keys act on it
    typing,   // each frame shows the text and takes the keys
    finished, // Return was pressed; the next board frame appends the thing
};

struct text_entry {
    entry_stage stage = entry_stage::off;
    std::string text;  // what has been typed; kept until the next start
    std::string group; // the group that is to receive the thing, unless off
};

// An add button was clicked: typing starts afresh for `group`, whatever
// stage the entry was in (a finished thing not yet appended is dropped).
void start_typing(text_entry& entry, std::string_view group);

// One frame while typing: every key press of the frame edits the text,
// those after Return included (they edit the thing about to be appended),
// until Escape, which leaves typing with nothing added and ends the walk.
// Then the text is drawn at the top left, and at the bottom a prompt says
// which group the thing goes to and what Return and Escape do. (The caret
// after the text is drawn by the platform, which knows the text's width.)
void typing_frame(canvas& c, const std::vector<event>& events, text_entry& entry);

// The one place a thing joins the board: when the entry is finished and
// the group at `group_index` is the one it was started for, appends the
// thing (its text, not done) there and turns the entry off.
void commit(text_entry& entry, board& board, edit_history& history, std::size_t group_index);

// Leaves the board as the next board frame would, for an end without
// another frame (the display lost): a finished thing is committed to its
// group; a thing still being typed is abandoned, as a quit abandons it.
void commit_before_ending(text_entry& entry, board& board, edit_history& history);

// What the platform's text input is to follow after this frame.
text_field text_field_of(const text_entry& entry);

inline constexpr color prompt_color{160, 160, 160};
inline constexpr point prompt_group_position{10, 510};
inline constexpr point prompt_keys_position{10, 555};
inline constexpr std::string_view prompt_keys = "Return adds it, Escape cancels";

// The prompt's first line: the group the thing goes to, as its label shows
// it.
std::string prompt_for_group(std::string_view group);

} // namespace todo
