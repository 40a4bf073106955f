// Undo and redo over sequences of edits: a table of steps, each case
// checked against the board it must end with, and every case taken back to
// the board as loaded and forward again. The changes handed to the journal,
// replayed on the board as loaded, must give the same board every time.
#include "edit_history.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using todo::board;
using todo::board_edit;
using todo::edit_history;
using todo::json_value;
using todo::thing;

struct step {
    enum kind { add, del, flip, undo, redo } type;
    std::size_t group = 0;
    std::size_t position = 0;
    std::string text;
};

step add(std::size_t g, std::string text) {
    return {step::add, g, 0, std::move(text)};
}
step del(std::size_t g, std::size_t p) {
    return {step::del, g, p, {}};
}
step flip(std::size_t g, std::size_t p) {
    return {step::flip, g, p, {}};
}
const step undo{step::undo, 0, 0, {}};
const step redo{step::redo, 0, 0, {}};

json_value number(std::string literal) {
    json_value v;
    v.type = json_value::kind::number;
    v.text = std::move(literal);
    return v;
}

// A thing with an extra element, to see that an undone delete keeps it.
const thing a{"a", false, {}};
const thing b{"b", true, {number("1.50"), json_value{}}};
const thing c{"c", false, {}};

board loaded() {
    return board({{"A", {a, b}}, {"B", {c}}});
}

thing fresh(std::string text) {
    return thing{std::move(text), false, {}};
}

void run(board& groups, edit_history& history, const step& s) {
    switch (s.type) {
    case step::add:
        history.append_thing(groups, s.group, s.text);
        break;
    case step::del:
        history.delete_thing(groups, s.group, s.position);
        break;
    case step::flip:
        history.flip_done(groups, s.group, s.position);
        break;
    case step::undo:
        history.undo(groups);
        break;
    case step::redo:
        history.redo(groups);
        break;
    }
}

struct history_case {
    const char* what;
    std::vector<step> steps;
    board expected;
};

TEST(EditHistory, SequencesOfEditsUndoAndRedo) {
    thing b_not_done = b;
    b_not_done.done = false;
    const std::vector<history_case> cases{
        {"nothing to undo", {undo, undo}, loaded()},
        {"nothing to redo", {redo}, loaded()},
        {"an add undone", {add(1, "x"), undo}, loaded()},
        {"an add undone and redone",
         {add(1, "x"), undo, redo},
         board({{"A", {a, b}}, {"B", {c, fresh("x")}}})},
        {"a delete undone puts the thing back at its place, extras and all",
         {del(0, 0), del(0, 0), undo, undo},
         loaded()},
        {"a delete of the middle undone",
         {add(0, "z"), del(0, 1), undo},
         board({{"A", {a, b, fresh("z")}}, {"B", {c}}})},
        {"a tick and an untick undone",
         {flip(0, 0), flip(0, 1), undo},
         board({{"A", {thing{"a", true, {}}, b}}, {"B", {c}}})},
        {"undone twice, redone once",
         {flip(0, 0), del(1, 0), add(0, "y"), undo, undo, redo},
         board({{"A", {thing{"a", true, {}}, b}}, {"B", {}}})},
        {"a new edit clears what could be redone",
         {add(1, "x"), undo, flip(0, 1), redo, redo},
         board({{"A", {a, b_not_done}}, {"B", {c}}})},
        {"redo after everything redone does nothing",
         {del(0, 1), undo, redo, redo},
         board({{"A", {a}}, {"B", {c}}})},
        {"interleaved kinds, back to the board as loaded",
         {add(0, "x"), flip(0, 2), del(0, 0), add(1, ""), del(1, 0), undo, undo, undo, undo, undo,
          undo},
         loaded()},
        {"a delete past the end records nothing", {del(1, 5), flip(1, 1), undo}, loaded()},
    };
    for (const auto& k : cases) {
        board groups = loaded();
        edit_history history;
        for (const step& s : k.steps) {
            run(groups, history, s);
        }
        EXPECT_EQ(groups, k.expected) << k.what;

        // The changes handed on, made again from the board as loaded, give
        // the same board: what the journal replays.
        std::vector<board_edit> changes;
        history.take_changes(changes);
        board replayed = loaded();
        for (const board_edit& e : changes) {
            EXPECT_TRUE(todo::apply(replayed, e)) << k.what;
        }
        EXPECT_EQ(replayed, groups) << k.what;

        // Forward to the last edit that can be made again, back from there
        // to the board as loaded, and forward again to the same board.
        while (history.redo(groups)) {
        }
        const board furthest = groups;
        while (history.undo(groups)) {
        }
        EXPECT_EQ(groups, loaded()) << k.what;
        while (history.redo(groups)) {
        }
        EXPECT_EQ(groups, furthest) << k.what;
    }
}

TEST(EditHistory, EditsMadeCountsEditsNotUndoOrRedo) {
    board groups = loaded();
    edit_history history;
    history.delete_thing(groups, 0, 1);
    history.undo(groups);
    history.redo(groups);
    history.flip_done(groups, 1, 9); // past the end: no edit
    EXPECT_EQ(history.edits_made(), 1u);
    ASSERT_EQ(history.done().size(), 1u);
    EXPECT_EQ(history.done().back().item, b);
    std::vector<board_edit> changes;
    history.take_changes(changes);
    EXPECT_EQ(changes.size(), 3u);
    history.take_changes(changes);
    EXPECT_TRUE(changes.empty()) << "each change is handed on once";
}

TEST(EditHistory, AnEditThatDoesNotFitTheBoardChangesNothing) {
    const std::vector<board_edit> misfits{
        {board_edit::kind::insert, 2, 0, a}, // no such group
        {board_edit::kind::insert, 1, 2, a}, // past the end plus one
        {board_edit::kind::remove, 0, 0, c}, // another thing stands there
        {board_edit::kind::remove, 1, 1, c}, // nothing stands there
        {board_edit::kind::flip, 0, 2, {}},  // nothing to flip
    };
    for (const board_edit& e : misfits) {
        board groups = loaded();
        EXPECT_FALSE(todo::apply(groups, e));
        EXPECT_EQ(groups, loaded());
    }
}

} // namespace
