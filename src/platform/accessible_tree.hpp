// The mirror of the board that the accessibility layer keeps (see
// accessibility.hpp), and the ATK objects made over it. Inside the platform
// only: the objects are GObjects, and their callbacks read the mirror,
// never the board.
//
// The tree: the application "todo-board" → the frame "To Do" → one list per
// group → the group's add button, then one check box per thing; while a
// thing is typed, an entry after the lists. Objects for things are made the
// first time someone asks for them, and live as long as their thing.
#pragma once

#include "accessibility.hpp"
#include "canvas.hpp"

#include <atk/atk.h>

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

struct SDL_Window;

namespace todo {

enum class node_kind { application, frame, group_list, add_button, thing_box, entry };

struct thing_mirror {
    std::string text;
    bool done = false;
    AtkObject* object = nullptr; // made on first request; owned here
};

struct group_mirror {
    std::string name;
    std::string add_button_name; // "Add to " and the name
    std::string description;     // how many things, how many done
    std::vector<thing_mirror> things;
    std::size_t first_shown = 0;
    AtkObject* list = nullptr;
    AtkObject* add_button = nullptr;
};

// A list may hold many thousands of things. The bridge makes and registers
// an object for every object it can reach as soon as it starts, and screen
// readers walk what they are given; a long list says that it manages its
// descendants, which neither walks: a thing's object is made when a screen
// reader asks for it. Such a list's children-changed are not passed on, so
// short lists, which most are, keep them.
inline constexpr std::size_t walked_list_limit = 500;
inline bool manages_descendants(const group_mirror& g) {
    return g.things.size() > walked_list_limit;
}

// A screen reader's action, waiting for the next frame: a click on the add
// button of `group`, or on the checkbox of its thing at `row`.
struct pending_action {
    std::size_t group = 0;
    std::size_t row = focus_target::add_button;
};

struct accessible_tree {
    SDL_Window* sdl_window = nullptr;
    window* board_window = nullptr;

    AtkObject* application = nullptr;
    AtkObject* frame = nullptr;
    std::vector<group_mirror> groups;

    bool typing = false;
    std::size_t typing_group = 0; // the group the typed thing goes to
    std::string typed;
    point typed_at;             // where the text is drawn
    color typed_ink;            // and in which colour
    AtkObject* entry = nullptr; // while typing

    std::optional<focus_target> focus;
    bool window_active = false;
    std::deque<pending_action> actions;

    // The object of a thing, made now if nobody has asked for it before.
    AtkObject* thing_object(std::size_t group, std::size_t row);
    // The object a focus target names, made if needed; null if none stands
    // there.
    AtkObject* object_of(const focus_target& target);
    // The object with the keyboard's focus; null while nothing has it.
    AtkObject* focused_object() { return focus ? object_of(*focus) : nullptr; }
    // The extents of a control, in window coordinates.
    rect window_extents(node_kind kind, std::size_t group, std::size_t row) const;
    // Whether a row is inside the window with its column scrolled as shown.
    bool row_showing(std::size_t group, std::size_t row) const;
};

// The ATK objects. Each refers to the tree and to what it stands for.
AtkObject* make_node(accessible_tree& tree, node_kind kind, std::size_t group, std::size_t row,
                     AtkObject* parent);
// An object whose thing or typing is gone: every question gets the answer
// for an object that no longer exists.
void make_defunct(AtkObject* object);
// Renumbers a thing's object after things before it came or went.
void set_row(AtkObject* object, std::size_t row);

// Sets the AtkUtil root to `application` (ATK keeps one per process).
void install_root(AtkObject* application);

} // namespace todo
