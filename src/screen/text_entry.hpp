// The text entry for a new thing, its whole life in one place: a group's add
// button starts it, the key presses of each following frame edit the text,
// Return finishes it, and `commit` appends the finished thing to the group
// it was started for. The board frame commits at that group's turn of its
// first pass; a program that ends without another frame commits through
// `commit_before_ending`, which calls the same `commit`.
#pragma once

#include "board.hpp"
#include "canvas.hpp"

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
// those after Return included (they edit the thing about to be appended);
// then the text is drawn, alone, at the top left.
void typing_frame(canvas& c, const std::vector<event>& events, text_entry& entry);

// The one place a thing joins the board: when the entry is finished and
// the group at `group_index` is the one it was started for, appends the
// thing (its text, not done) there and turns the entry off.
void commit(text_entry& entry, board& board, std::size_t group_index);

// Leaves the board as the next board frame would, for an end without
// another frame (the display lost): a finished thing is committed to its
// group; a thing still being typed is abandoned, as a quit abandons it.
void commit_before_ending(text_entry& entry, board& board);

// What the platform's text input is to follow after this frame.
text_field text_field_of(const text_entry& entry);

} // namespace todo
