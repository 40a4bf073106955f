// The accessibility tree in-process, through ATK's own API and without the
// bridge: what it shows of a board, and what it announces when a frame has
// changed the board or the text entry. The board is edited here as frames
// edit it; after_frame then compares, as after a frame that took input.
#include "accessibility.hpp"
#include "board_frame.hpp"
#include "frame.hpp"
#include "text_entry.hpp"
#include "window.hpp"

#include <atk/atk.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace todo {
namespace {

// One announcement as a screen reader would hear it.
struct heard {
    std::string what; // "add", "remove", "checked", "unchecked"
    int index = -1;   // children-changed: the index; otherwise -1
    std::string name; // the object's name
    // Lets a test compare whole lists of announcements, so a wrong order, index or name fails as
    // much as a missing one.
    bool operator==(const heard&) const = default;
};

// GoogleTest finds this through the type's namespace and prints announcements readably when a
// comparison fails.
std::ostream& operator<<(std::ostream& out, const heard& h) {
    return out << h.what << " " << h.index << " \"" << h.name << "\"";
}

// ATK gives null for an object without a name, and a std::string must not be built from null.
std::string name_of(gpointer object) {
    const gchar* name = atk_object_get_name(ATK_OBJECT(object));
    return name != nullptr ? name : "";
}

// The parameters follow ATK's children-changed signal; the last is the pointer given when
// connecting, here the fixture's heard_. The name is copied while the signal runs, so the record
// doesn't depend on the child living on.
void on_added(AtkObject*, guint index, gpointer child, gpointer heard_list) {
    static_cast<std::vector<heard>*>(heard_list)
        ->push_back({"add", static_cast<int>(index), name_of(child)});
}

void on_removed(AtkObject*, guint index, gpointer child, gpointer heard_list) {
    static_cast<std::vector<heard>*>(heard_list)
        ->push_back({"remove", static_cast<int>(index), name_of(child)});
}

// ATK sends every state through this one signal. Only "checked" is recorded, so changes such as
// focus or showing don't have to be listed in the expected announcements.
void on_state(AtkObject* object, gchar* state, gboolean on, gpointer heard_list) {
    if (std::string(state) == "checked") {
        static_cast<std::vector<heard>*>(heard_list)
            ->push_back({on ? "checked" : "unchecked", -1, name_of(object)});
    }
}

// The tests share one course: mirror() sets the starting board, listen_to() connects the
// recorders, the test edits state_ directly, and frame_ends() makes the tree compare and announce
// into heard_. Listening before mirror() would miss the objects it is meant to watch.
class AccessibleTree : public ::testing::Test {
  protected:
    AccessibleTree() : win_(screen_width, screen_height, "To Do"), tree_(win_) {}

    void mirror(board b) {
        state_.board = std::move(b);
        tree_.mirror(state_);
    }

    // Looked up from ATK's global root each time, the way a reader outside the program reaches it,
    // and not through tree_.
    AtkObject* frame() { return child(atk_get_root(), 0); }
    // The lists are the frame's first children in board order, so a group's index is also its
    // child index.
    AtkObject* list(int group) { return child(frame(), group); }

    // A child, the reference handed back to the tree (which keeps it).
    static AtkObject* child(AtkObject* parent, int index) {
        // ATK returns a new reference here. Once it is handed back the pointer is only borrowed,
        // so a test that uses an object after its removal must first take a reference of its own.
        // A null result is passed on as it is.
        AtkObject* object = atk_object_ref_accessible_child(parent, index);
        if (object != nullptr) {
            g_object_unref(object);
        }
        return object;
    }

    // The names come in child order; for a list that means the add button first, then the things.
    static std::vector<std::string> child_names(AtkObject* parent) {
        std::vector<std::string> names;
        for (int i = 0; i < atk_object_get_n_accessible_children(parent); ++i) {
            names.push_back(name_of(child(parent, i)));
        }
        return names;
    }

    static bool has_state(AtkObject* object, AtkStateType state) {
        // The state set comes with a reference that the caller owns, so it is released once the
        // answer is copied out.
        AtkStateSet* states = atk_object_ref_state_set(object);
        const bool has = atk_state_set_contains_state(states, state);
        g_object_unref(states);
        return has;
    }

    // Listens to everything a list and its things announce, making every
    // thing's object first, as a screen reader that has read them would.
    void listen_to(AtkObject* parent) {
        g_signal_connect(parent, "children-changed::add", G_CALLBACK(on_added), &heard_);
        g_signal_connect(parent, "children-changed::remove", G_CALLBACK(on_removed), &heard_);
        for (int i = 0; i < atk_object_get_n_accessible_children(parent); ++i) {
            // Only children present now are connected. A thing added later is heard through its
            // parent's "add", but its own ticks are not recorded.
            g_signal_connect(child(parent, i), "state-change", G_CALLBACK(on_state), &heard_);
        }
    }

    // The frame is over: it took a key, so the tree compares.
    void frame_ends() {
        // The key itself does nothing; it is there because the tree compares after a frame that
        // took input, and an empty event list would not count as one.
        state_.input.events = {{event::kind::key_press, key_id::other, {}, false}};
        tree_.after_frame(state_);
    }

    window win_; // never opened: no display is needed
    // Built from win_, so it must stay declared after it: members are constructed in this order
    // and destroyed in reverse.
    accessibility tree_;
    board_state state_;
    std::vector<heard> heard_;
};

TEST_F(AccessibleTree, ShowsTheBoard) {
    std::vector<thing> many;
    for (int j = 0; j < 13; ++j) {
        // Only the last of the thirteen is done, which gives the "13 things, 1 done" expected
        // below.
        many.push_back({"row " + std::to_string(j), j == 12, {}});
    }
    mirror(board{{"Home", {{"milk", false, {}}, {"a rather long thing", true, {}}}},
                 {"Work", {}},
                 {"Garden", many}});

    AtkObject* root = atk_get_root();
    EXPECT_EQ(name_of(root), "todo-board");
    EXPECT_EQ(atk_object_get_role(root), ATK_ROLE_APPLICATION);
    EXPECT_EQ(name_of(frame()), "To Do");
    EXPECT_EQ(atk_object_get_role(frame()), ATK_ROLE_FRAME);
    EXPECT_EQ(child_names(frame()), (std::vector<std::string>{"Home", "Work", "Garden"}));
    EXPECT_EQ(child_names(list(0)),
              (std::vector<std::string>{"Add to Home", "milk", "a rather long thing"}));
    EXPECT_EQ(child_names(list(1)), (std::vector<std::string>{"Add to Work"}));
    EXPECT_STREQ(atk_object_get_description(list(0)), "2 things, 1 done");
    EXPECT_STREQ(atk_object_get_description(list(1)), "no things");
    EXPECT_STREQ(atk_object_get_description(list(2)), "13 things, 1 done");

    EXPECT_EQ(atk_object_get_role(child(list(0), 0)), ATK_ROLE_PUSH_BUTTON);
    EXPECT_EQ(atk_object_get_role(child(list(0), 1)), ATK_ROLE_CHECK_BOX);
    EXPECT_FALSE(has_state(child(list(0), 1), ATK_STATE_CHECKED));
    EXPECT_TRUE(has_state(child(list(0), 2), ATK_STATE_CHECKED));
    // The add button is child 0, so the second thing is child 2. Every thing's child index is one
    // more than its index in the board.
    EXPECT_EQ(atk_object_get_index_in_parent(child(list(0), 2)), 2);
    EXPECT_EQ(atk_object_get_parent(child(list(0), 2)), list(0));

    // Rows 0 to 10 reach into the window, 11 and 12 lie below it.
    for (int j = 0; j < 13; ++j) {
        // Row j starts at 50 + 50 * j. Row 10 covers 550 to 599 and still shows; row 11 would
        // start at 600, just past the window's bottom edge.
        EXPECT_EQ(has_state(child(list(2), j + 1), ATK_STATE_SHOWING), j <= 10) << j;
        // Being scrolled out of sight takes away SHOWING but not VISIBLE.
        EXPECT_TRUE(has_state(child(list(2), j + 1), ATK_STATE_VISIBLE)) << j;
    }

    // Three columns of 266 pixels: the last one starts at 533.
    const struct {
        AtkObject* object;
        AtkCoordType coords;
        // The button is 30 wide and ends 10 short of the column's right edge: 533 + 266 - 10 - 30
        // = 759. Against its parent, a row's x becomes 0. Child 13, row 12, keeps its real place
        // at 650 although that lies below the window.
        rect expected;
    } extents[] = {
        {list(2), ATK_XY_WINDOW, {533, 0, 266, 600}},
        {child(list(2), 0), ATK_XY_WINDOW, {759, 10, 30, 30}},
        {child(list(2), 3), ATK_XY_WINDOW, {533, 150, 266, 50}},
        {child(list(2), 3), ATK_XY_PARENT, {0, 150, 266, 50}},
        {child(list(2), 13), ATK_XY_WINDOW, {533, 650, 266, 50}},
    };
    for (const auto& e : extents) {
        rect r;
        atk_component_get_extents(ATK_COMPONENT(e.object), &r.x, &r.y, &r.w, &r.h, e.coords);
        EXPECT_EQ(r, e.expected) << name_of(e.object);
    }
}

// An edit of one group's list, and what the tree must announce for it.
struct list_edit {
    // Also becomes the test's name, so it must stay unique among the cases once its punctuation is
    // replaced.
    const char* what;
    std::vector<thing> before;
    std::vector<thing> after;
    // In the order they must be heard. Indexes count the add button, so the first thing is 1.
    std::vector<heard> announced;
    std::vector<std::string> children_after; // the add button left out
};

class ListEdits : public AccessibleTree, public ::testing::WithParamInterface<list_edit> {};

TEST_P(ListEdits, AreAnnouncedAndFollowed) {
    const list_edit& edit = GetParam();
    // The edited group stands second, behind one that never changes, so an edit applied to the
    // wrong list would show.
    mirror(board{{"Other", {{"o", false, {}}}}, {"Home", edit.before}});
    listen_to(list(1));
    // The list is replaced whole, so the tree is not told what was done and has to work it out
    // from the old and new contents.
    state_.board[1].things = edit.after;
    frame_ends();
    EXPECT_EQ(heard_, edit.announced);
    std::vector<std::string> names = child_names(list(1));
    // Drops the add button, which children_after leaves out.
    names.erase(names.begin());
    EXPECT_EQ(names, edit.children_after);
    for (int i = 1; i < atk_object_get_n_accessible_children(list(1)); ++i) {
        AtkObject* object = child(list(1), i);
        EXPECT_EQ(atk_object_get_index_in_parent(object), i);
        // Child i stands for thing i - 1. Checking the state as well as the name catches an object
        // that follows the wrong thing after a shift.
        EXPECT_EQ(has_state(object, ATK_STATE_CHECKED), edit.after[i - 1].done) << i;
    }
    EXPECT_EQ(child_names(list(0)), (std::vector<std::string>{"Add to Other", "o"}));
}

const thing a{"a", false, {}};
const thing b{"b", false, {}};
const thing c{"c", false, {}};
// Same text as b, so swapping one for the other is a tick and not a removal and an addition.
const thing b_done{"b", true, {}};

// With equal things there is no telling which one went, and the last is the one reported: {a, a,
// a} to {a, a} removes 3. A change that is no single insertion or deletion run clears the list
// from the back, 3, 2, 1, so each index is right when heard, and then adds from the front. In the
// last case "c" is ticked while it still is child 3, before "a" goes and moves it to 2.
INSTANTIATE_TEST_SUITE_P(
    Frames, ListEdits,
    ::testing::Values(
        list_edit{"append", {a, b}, {a, b, c}, {{"add", 3, "c"}}, {"a", "b", "c"}},
        list_edit{"append to empty", {}, {a}, {{"add", 1, "a"}}, {"a"}},
        list_edit{"delete first", {a, b, c}, {b, c}, {{"remove", 1, "a"}}, {"b", "c"}},
        list_edit{"delete middle", {a, b, c}, {a, c}, {{"remove", 2, "b"}}, {"a", "c"}},
        list_edit{"delete last", {a, b, c}, {a, b}, {{"remove", 3, "c"}}, {"a", "b"}},
        list_edit{"delete only", {a}, {}, {{"remove", 1, "a"}}, {}},
        list_edit{"tick", {a, b, c}, {a, b_done, c}, {{"checked", -1, "b"}}, {"a", "b", "c"}},
        list_edit{"untick", {b_done}, {b}, {{"unchecked", -1, "b"}}, {"b"}},
        list_edit{"undo of a delete", {a, c}, {a, b, c}, {{"add", 2, "b"}}, {"a", "b", "c"}},
        list_edit{"one of equal things", {a, a, a}, {a, a}, {{"remove", 3, "a"}}, {"a", "a"}},
        list_edit{"delete and append at once",
                  {a, b_done, c},
                  {b_done, c, a},
                  {{"remove", 3, "c"},
                   {"remove", 2, "b"},
                   {"remove", 1, "a"},
                   {"add", 1, "b"},
                   {"add", 2, "c"},
                   {"add", 3, "a"}},
                  {"b", "c", "a"}},
        list_edit{"delete, tick after it",
                  {a, b, c},
                  {b, {"c", true, {}}},
                  {{"checked", -1, "c"}, {"remove", 1, "a"}},
                  {"b", "c"}}),
    [](const auto& info) {
        // GoogleTest takes only letters, digits and underscores in names, so "delete, tick after
        // it" becomes "delete__tick_after_it".
        std::string name = info.param.what;
        for (char& ch : name) {
            // The cast matters because isalnum is undefined for negative values, which a plain
            // char can hold.
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

TEST_F(AccessibleTree, DescriptionFollowsTheList) {
    mirror(board{{"Home", {a, b}}});
    state_.board[0].things.push_back(b_done);
    frame_ends();
    EXPECT_STREQ(atk_object_get_description(list(0)), "3 things, 1 done");
    // Down to one thing, which also checks the singular "1 thing".
    state_.board[0].things = {a};
    frame_ends();
    EXPECT_STREQ(atk_object_get_description(list(0)), "1 thing, 0 done");
}

TEST_F(AccessibleTree, TheEntryFollowsTheTyping) {
    mirror(board{{"Home", {a}}, {"Work", {}}});
    // The entry appears as a child of the frame, next to the lists, so it is the frame that is
    // listened to here.
    listen_to(frame());
    start_typing(state_.entry, "Work");
    frame_ends();
    // Two lists and the entry. The test stops here if it is missing, since the lines below would
    // work on null.
    ASSERT_EQ(atk_object_get_n_accessible_children(frame()), 3);
    AtkObject* entry = child(frame(), 2);
    EXPECT_EQ(heard_, (std::vector<heard>{{"add", 2, "Work"}}));
    EXPECT_EQ(atk_object_get_role(entry), ATK_ROLE_ENTRY);
    EXPECT_TRUE(has_state(entry, ATK_STATE_FOCUSED));
    // The typing screen takes the board's place, so the lists stay in the tree but no longer show.
    EXPECT_FALSE(has_state(list(0), ATK_STATE_SHOWING));
    AtkRelationSet* relations = atk_object_ref_relation_set(entry);
    AtkRelation* label = atk_relation_set_get_relation_by_type(relations, ATK_RELATION_LABELLED_BY);
    ASSERT_NE(label, nullptr);
    GPtrArray* targets = atk_relation_get_target(label);
    ASSERT_EQ(targets->len, 1u);
    // The entry is labelled by the very object of the group being added to, "Work", and not by a
    // copy of its name.
    EXPECT_EQ(g_ptr_array_index(targets, 0), list(1));
    // The relation and its targets are borrowed from this set, so it is released only after they
    // have been checked.
    g_object_unref(relations);

    // Each change as (where, how many characters); inserts and deletes
    // alike, in order.
    std::vector<std::pair<int, int>> changes;
    // The plus turns the lambda into a plain function pointer, which G_CALLBACK needs for its
    // cast.
    const auto on_text = +[](AtkObject*, gint at, gint length, gpointer out) {
        static_cast<std::vector<std::pair<int, int>>*>(out)->emplace_back(at, length);
    };
    g_signal_connect(entry, "text-changed::insert", G_CALLBACK(on_text), &changes);
    g_signal_connect(entry, "text-changed::delete", G_CALLBACK(on_text), &changes);

    // Typed: "é" (two bytes, one character), then "ab", then a Backspace.
    const char* texts[] = {"\xc3\xa9",
                           "\xc3\xa9"
                           "ab",
                           "\xc3\xa9"
                           "a"};
    for (const char* text : texts) {
        state_.entry.text = text;
        frame_ends();
    }
    // Positions and lengths are in characters: "ab" goes in at 1 though it starts at byte 2, and
    // the Backspace takes one character at 2.
    EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 1}}));
    gchar* all = atk_text_get_text(ATK_TEXT(entry), 0, -1);
    // The literal is split because a hex escape runs on through every hex digit, and the letter
    // "a" is one.
    EXPECT_STREQ(all, "\xc3\xa9"
                      "a");
    // ATK hands over a copy of the text that the caller must free.
    g_free(all);
    EXPECT_EQ(atk_text_get_character_count(ATK_TEXT(entry)), 2);
    EXPECT_EQ(atk_text_get_caret_offset(ATK_TEXT(entry)), 2);
    // The character comes back as its Unicode code point, not as the first byte of its UTF-8 form.
    EXPECT_EQ(atk_text_get_character_at_offset(ATK_TEXT(entry), 0), 0xe9u);

    // Keeps the object alive past its removal from the tree, so that its defunct state can still
    // be asked for below.
    g_object_ref(entry);
    state_.entry.stage = entry_stage::finished;
    frame_ends();
    EXPECT_EQ(atk_object_get_n_accessible_children(frame()), 2);
    EXPECT_EQ(heard_.back(), (heard{"remove", 2, "Work"}));
    EXPECT_TRUE(has_state(entry, ATK_STATE_DEFUNCT));
    EXPECT_TRUE(has_state(list(0), ATK_STATE_SHOWING));
    g_object_unref(entry);
}

} // namespace
} // namespace todo
