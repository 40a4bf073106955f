// Edits applied and reverted, and the two lists of the history: what undo
// takes back and what redo makes again. An undo moves an edit from the first
// to the second and makes its inverse; a new edit empties the second.
#include "edit_history.hpp"

#include <utility>

namespace todo {

board_edit inverse(const board_edit& edit) {
    board_edit back = edit;
    switch (edit.type) {
    case board_edit::kind::insert:
        back.type = board_edit::kind::remove;
        break;
    case board_edit::kind::remove:
        back.type = board_edit::kind::insert;
        break;
    case board_edit::kind::flip:
        break;
    }
    return back;
}

bool apply(board& b, const board_edit& edit) {
    if (edit.group >= b.size()) {
        return false;
    }
    const std::vector<thing>& things = b[edit.group].things;
    // Through the board's own edits, so that it counts each change.
    switch (edit.type) {
    case board_edit::kind::insert:
        if (edit.position > things.size()) {
            return false;
        }
        b.insert_thing(edit.group, edit.position, edit.item);
        return true;
    case board_edit::kind::remove:
        if (edit.position >= things.size() || things[edit.position] != edit.item) {
            return false;
        }
        b.delete_thing(edit.group, edit.position);
        return true;
    case board_edit::kind::flip:
        if (edit.position >= things.size()) {
            return false;
        }
        b.flip_done(edit.group, edit.position);
        return true;
    }
    return false;
}

void edit_history::append_thing(board& b, std::size_t group, std::string text) {
    const std::size_t end = b[group].things.size();
    make(b, {board_edit::kind::insert, group, end, thing{std::move(text), false, {}}});
}

void edit_history::delete_thing(board& b, std::size_t group, std::size_t position) {
    if (position < b[group].things.size()) {
        make(b, {board_edit::kind::remove, group, position, b[group].things[position]});
    }
}

void edit_history::flip_done(board& b, std::size_t group, std::size_t position) {
    if (position < b[group].things.size()) {
        make(b, {board_edit::kind::flip, group, position, {}});
    }
}

void edit_history::make(board& b, board_edit edit) {
    apply(b, edit);
    changes_.push_back(edit);
    done_.push_back(std::move(edit));
    undone_.clear();
    ++edits_made_;
}

bool edit_history::undo(board& b) {
    if (done_.empty()) {
        return false;
    }
    board_edit back = inverse(done_.back());
    apply(b, back);
    changes_.push_back(std::move(back));
    undone_.push_back(std::move(done_.back()));
    done_.pop_back();
    return true;
}

bool edit_history::redo(board& b) {
    if (undone_.empty()) {
        return false;
    }
    apply(b, undone_.back());
    changes_.push_back(undone_.back());
    done_.push_back(std::move(undone_.back()));
    undone_.pop_back();
    return true;
}

void edit_history::take_changes(std::vector<board_edit>& out) {
    out.clear();
    std::swap(out, changes_);
}

} // namespace todo
