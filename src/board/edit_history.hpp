// The board's edits as values, and the history that undoes and redoes them.
// Every change the running board makes goes through `edit_history`: it
// makes the change, keeps it for Ctrl+Z and Ctrl+Y, and queues it for the
// journal, which writes each change down before the frame that shows it is
// presented. An edit carries all it needs to be applied and reverted by
// itself: the thing a deletion took is kept whole, text, done flag and extra
// elements, so that undoing it puts back exactly what was there.
#pragma once

#include "board.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace todo {

struct board_edit {
    // insert: `item` goes in at `position` (an append is an insert at the
    // end); remove: the thing at `position`, which is `item`, goes; flip:
    // the done flag of the thing at `position` turns over.
    enum class kind : std::uint8_t { insert, remove, flip };
    kind type = kind::flip;
    std::size_t group = 0;
    std::size_t position = 0;
    thing item; // insert and remove

    bool operator==(const board_edit&) const = default;
};

// The edit that takes `edit` back.
board_edit inverse(const board_edit& edit);

// Makes the edit on the board when it fits it (the group and position are
// there, and a removal finds the very thing it names); false, with the
// board unchanged, when it does not.
bool apply(board& b, const board_edit& edit);

class edit_history {
  public:
    // The three edits of the board frame, by group index. A position past
    // the end of the list changes nothing and records nothing. Each clears
    // what could be redone.
    void append_thing(board& b, std::size_t group, std::string text);
    void delete_thing(board& b, std::size_t group, std::size_t position);
    void flip_done(board& b, std::size_t group, std::size_t position);

    // Takes back the latest edit not yet taken back, or makes again the one
    // taken back last. False when there is none.
    bool undo(board& b);
    bool redo(board& b);

    // The edits that undo would take back, oldest first; those made since
    // edits_made() was some earlier value are the last ones.
    std::span<const board_edit> done() const { return done_; }
    // How many edits were made (not counting undo and redo): grows by one
    // with each.
    std::uint64_t edits_made() const { return edits_made_; }

    // Every change made to the board since the last call, in order: the
    // edits, each undo as the inverse of what it took back, each redo as the
    // edit again. `out` is replaced, its capacity handed back to the history.
    void take_changes(std::vector<board_edit>& out);

  private:
    void make(board& b, board_edit edit);

    std::vector<board_edit> done_;
    std::vector<board_edit> undone_; // the last taken back is at the end
    std::vector<board_edit> changes_;
    std::uint64_t edits_made_ = 0;
};

} // namespace todo
