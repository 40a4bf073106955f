// The ATK objects of the accessibility tree (see accessible_tree.hpp): one
// GObject type per kind of interface, each answering from the mirror, and
// the AtkUtil hooks through which the AT-SPI bridge finds the root and
// hears the objects' signals.
//
// GObject types and ATK's utility class are process-wide by their nature:
// the types are registered once, and the root and the bridge's signal
// listeners are kept where ATK's class functions, which take no context,
// can reach them. Everything else lives in the tree that main owns.
#include "accessible_tree.hpp"

#include "board_frame.hpp"
#include "display_text.hpp"
#include "window.hpp"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace todo {

namespace {

struct board_node {
    AtkObject parent;
    accessible_tree* tree; // null once the object is defunct
    node_kind kind;
    std::size_t group;
    std::size_t row;
};

struct board_node_class {
    AtkObjectClass parent_class;
};

board_node* node_of(gpointer object) {
    return reinterpret_cast<board_node*>(object);
}

gint clamp_to_int(std::size_t n) {
    return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<gint>(n);
}

// ------------------------------------------------------------- AtkObject

gint node_n_children(AtkObject* object) {
    const board_node* node = node_of(object);
    if (node->tree == nullptr) {
        return 0;
    }
    const accessible_tree& tree = *node->tree;
    switch (node->kind) {
    case node_kind::application:
        return 1;
    case node_kind::frame:
        return clamp_to_int(tree.groups.size() + (tree.entry != nullptr ? 1 : 0));
    case node_kind::group_list:
        return clamp_to_int(1 + tree.groups[node->group].things.size());
    default:
        return 0;
    }
}

AtkObject* node_ref_child(AtkObject* object, gint index) {
    board_node* node = node_of(object);
    if (node->tree == nullptr || index < 0) {
        return nullptr;
    }
    accessible_tree& tree = *node->tree;
    const auto i = static_cast<std::size_t>(index);
    AtkObject* child = nullptr;
    switch (node->kind) {
    case node_kind::application:
        child = i == 0 ? tree.frame : nullptr;
        break;
    case node_kind::frame:
        if (i < tree.groups.size()) {
            child = tree.groups[i].list;
        } else if (i == tree.groups.size()) {
            child = tree.entry;
        }
        break;
    case node_kind::group_list:
        if (i == 0) {
            child = tree.groups[node->group].add_button;
        } else if (i - 1 < tree.groups[node->group].things.size()) {
            child = tree.thing_object(node->group, i - 1);
        }
        break;
    default:
        break;
    }
    return child != nullptr ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

gint node_index_in_parent(AtkObject* object) {
    const board_node* node = node_of(object);
    if (node->tree == nullptr) {
        return -1;
    }
    switch (node->kind) {
    case node_kind::application:
        return -1;
    case node_kind::frame:
        return 0;
    case node_kind::group_list:
        return clamp_to_int(node->group);
    case node_kind::add_button:
        return 0;
    case node_kind::thing_box:
        return clamp_to_int(node->row + 1);
    case node_kind::entry:
        return clamp_to_int(node->tree->groups.size());
    }
    return -1;
}

bool has_focus(const accessible_tree& tree, std::size_t group, std::size_t row) {
    return !tree.typing && tree.focus && *tree.focus == focus_target{group, row};
}

AtkStateSet* node_ref_state_set(AtkObject* object) {
    AtkStateSet* states = atk_state_set_new();
    const board_node* node = node_of(object);
    if (node->tree == nullptr) {
        atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
        return states;
    }
    const accessible_tree& tree = *node->tree;
    if (node->kind == node_kind::application) {
        return states;
    }
    const AtkStateType everywhere[] = {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE};
    atk_state_set_add_states(states, const_cast<AtkStateType*>(everywhere), 3);
    // The board is drawn in board mode; while a thing is typed the window
    // shows only the typed text.
    const bool board_shown = !tree.typing;
    switch (node->kind) {
    case node_kind::frame:
        atk_state_set_add_state(states, ATK_STATE_SHOWING);
        if (tree.window_active) {
            atk_state_set_add_state(states, ATK_STATE_ACTIVE);
        }
        break;
    case node_kind::group_list:
        if (board_shown) {
            atk_state_set_add_state(states, ATK_STATE_SHOWING);
        }
        if (manages_descendants(tree.groups[node->group])) {
            atk_state_set_add_state(states, ATK_STATE_MANAGES_DESCENDANTS);
        }
        break;
    case node_kind::add_button:
        atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
        if (board_shown) {
            atk_state_set_add_state(states, ATK_STATE_SHOWING);
        }
        if (has_focus(tree, node->group, focus_target::add_button)) {
            atk_state_set_add_state(states, ATK_STATE_FOCUSED);
        }
        break;
    case node_kind::thing_box:
        atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
        atk_state_set_add_state(states, ATK_STATE_CHECKABLE);
        if (tree.groups[node->group].things[node->row].done) {
            atk_state_set_add_state(states, ATK_STATE_CHECKED);
        }
        if (board_shown && tree.row_showing(node->group, node->row)) {
            atk_state_set_add_state(states, ATK_STATE_SHOWING);
        }
        if (has_focus(tree, node->group, node->row)) {
            atk_state_set_add_state(states, ATK_STATE_FOCUSED);
        }
        break;
    case node_kind::entry:
        atk_state_set_add_state(states, ATK_STATE_SHOWING);
        atk_state_set_add_state(states, ATK_STATE_EDITABLE);
        atk_state_set_add_state(states, ATK_STATE_SINGLE_LINE);
        atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
        // While typing every key goes to the text.
        atk_state_set_add_state(states, ATK_STATE_FOCUSED);
        break;
    case node_kind::application:
        break;
    }
    return states;
}

// Names and descriptions are read from the mirror when asked for, not
// stored in the objects: storing one announces it, and a screen reader that
// walks a long list would make every thing announce its name as it is made.
const gchar* node_name(AtkObject* object) {
    const board_node* node = node_of(object);
    if (node->tree == nullptr) {
        return nullptr;
    }
    const accessible_tree& tree = *node->tree;
    switch (node->kind) {
    case node_kind::application:
        return "todo-board";
    case node_kind::frame:
        return "To Do";
    case node_kind::group_list:
        return tree.groups[node->group].name.c_str();
    case node_kind::add_button:
        return tree.groups[node->group].add_button_name.c_str();
    case node_kind::thing_box:
        return tree.groups[node->group].things[node->row].text.c_str();
    case node_kind::entry:
        // Named, as it is labelled, by the group it adds to.
        return node->group < tree.groups.size() ? tree.groups[node->group].name.c_str() : "";
    }
    return nullptr;
}

const gchar* node_description(AtkObject* object) {
    const board_node* node = node_of(object);
    if (node->tree == nullptr || node->kind != node_kind::group_list) {
        return nullptr;
    }
    return node->tree->groups[node->group].description.c_str();
}

void node_class_init(gpointer klass, gpointer) {
    AtkObjectClass* atk_class = ATK_OBJECT_CLASS(klass);
    atk_class->get_name = node_name;
    atk_class->get_description = node_description;
    atk_class->get_n_children = node_n_children;
    atk_class->ref_child = node_ref_child;
    atk_class->get_index_in_parent = node_index_in_parent;
    atk_class->ref_state_set = node_ref_state_set;
}

// ---------------------------------------------------------- AtkComponent

void component_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                       AtkCoordType coords) {
    *x = *y = *width = *height = 0;
    const board_node* node = node_of(component);
    if (node->tree == nullptr) {
        return;
    }
    const accessible_tree& tree = *node->tree;
    const rect r = tree.window_extents(node->kind, node->group, node->row);
    point origin{0, 0};
    if (coords == ATK_XY_SCREEN && tree.sdl_window != nullptr) {
        SDL_GetWindowPosition(tree.sdl_window, &origin.x, &origin.y);
    } else if (coords == ATK_XY_PARENT) {
        const board_node* parent = node_of(atk_object_get_parent(ATK_OBJECT(component)));
        if (parent != nullptr && parent->kind != node_kind::application) {
            const rect p = tree.window_extents(parent->kind, parent->group, parent->row);
            origin = {-p.x, -p.y};
        }
    }
    *x = r.x + origin.x;
    *y = r.y + origin.y;
    *width = r.w;
    *height = r.h;
}

void component_init(gpointer iface, gpointer) {
    auto* component = static_cast<AtkComponentIface*>(iface);
    component->get_extents = component_extents;
}

// ------------------------------------------------------------- AtkAction

gint action_count(AtkAction*) {
    return 1;
}

const gchar* action_name(AtkAction*, gint index) {
    return index == 0 ? "click" : nullptr;
}

const gchar* action_description(AtkAction* action, gint index) {
    if (index != 0) {
        return nullptr;
    }
    return node_of(action)->kind == node_kind::add_button ? "Starts typing a new thing"
                                                          : "Ticks or unticks the thing";
}

gboolean action_do(AtkAction* action, gint index) {
    board_node* node = node_of(action);
    if (index != 0 || node->tree == nullptr || node->tree->typing) {
        return FALSE;
    }
    // Done in the next frame, as a click there; never here, between frames.
    node->tree->actions.push_back(
        {node->group, node->kind == node_kind::add_button ? focus_target::add_button : node->row});
    return TRUE;
}

void action_init(gpointer iface, gpointer) {
    auto* action = static_cast<AtkActionIface*>(iface);
    action->get_n_actions = action_count;
    action->get_name = action_name;
    action->get_localized_name = action_name;
    action->get_description = action_description;
    action->do_action = action_do;
}

// --------------------------------------------------------------- AtkText

// The typed text's byte offset of a character offset, or its length.
std::size_t byte_offset(const std::string& text, gint chars) {
    if (chars < 0) {
        return text.size();
    }
    const gchar* end = g_utf8_offset_to_pointer(
        text.c_str(), std::min<glong>(chars, g_utf8_strlen(text.c_str(), -1)));
    return static_cast<std::size_t>(end - text.c_str());
}

const std::string* typed_text(gpointer object) {
    const board_node* node = node_of(object);
    return node->tree != nullptr ? &node->tree->typed : nullptr;
}

gchar* text_get(AtkText* text, gint start, gint end) {
    const std::string* typed = typed_text(text);
    if (typed == nullptr) {
        return g_strdup("");
    }
    const std::size_t from = byte_offset(*typed, start);
    const std::size_t to = std::max(from, byte_offset(*typed, end));
    return g_strndup(typed->c_str() + from, to - from);
}

gint text_length(AtkText* text) {
    const std::string* typed = typed_text(text);
    return typed != nullptr ? static_cast<gint>(g_utf8_strlen(typed->c_str(), -1)) : 0;
}

gint text_caret(AtkText* text) {
    // The caret can't be moved: typing always goes on at the end of the
    // text, where the typing screen draws it.
    return text_length(text);
}

gunichar text_character_at(AtkText* text, gint offset) {
    const std::string* typed = typed_text(text);
    if (typed == nullptr || offset < 0 || offset >= text_length(text)) {
        return 0;
    }
    return g_utf8_get_char(typed->c_str() + byte_offset(*typed, offset));
}

gboolean text_set_caret(AtkText*, gint) {
    return FALSE;
}

void text_init(gpointer iface, gpointer) {
    auto* text = static_cast<AtkTextIface*>(iface);
    text->get_text = text_get;
    text->get_character_count = text_length;
    text->get_caret_offset = text_caret;
    text->get_character_at_offset = text_character_at;
    text->set_caret_offset = text_set_caret;
}

// ------------------------------------------------------------------ types

GType register_type(GType parent, const char* name, GInterfaceInitFunc interface_init,
                    GType interface_type, GClassInitFunc class_init) {
    const GType type =
        g_type_register_static_simple(parent, name, sizeof(board_node_class), class_init,
                                      sizeof(board_node), nullptr, static_cast<GTypeFlags>(0));
    if (interface_init != nullptr) {
        const GInterfaceInfo info{interface_init, nullptr, nullptr};
        g_type_add_interface_static(type, interface_type, &info);
    }
    return type;
}

void no_interface_methods(gpointer, gpointer) {}

// The types, registered on first use.
struct node_types {
    GType node;    // the application
    GType shown;   // on screen: the lists
    GType window;  // the frame
    GType control; // add buttons and check boxes
    GType entry;   // the typed text

    node_types() {
        node = register_type(ATK_TYPE_OBJECT, "TodoBoardNode", nullptr, 0, node_class_init);
        shown = register_type(node, "TodoBoardShown", component_init, ATK_TYPE_COMPONENT, nullptr);
        window =
            register_type(shown, "TodoBoardWindow", no_interface_methods, ATK_TYPE_WINDOW, nullptr);
        control = register_type(shown, "TodoBoardControl", action_init, ATK_TYPE_ACTION, nullptr);
        entry = register_type(shown, "TodoBoardEntry", text_init, ATK_TYPE_TEXT, nullptr);
    }
};

const node_types& types() {
    static const node_types registered;
    return registered;
}

GType type_of(node_kind kind) {
    switch (kind) {
    case node_kind::application:
        return types().node;
    case node_kind::frame:
        return types().window;
    case node_kind::group_list:
        return types().shown;
    case node_kind::add_button:
    case node_kind::thing_box:
        return types().control;
    case node_kind::entry:
        return types().entry;
    }
    return types().node;
}

AtkRole role_of(node_kind kind) {
    switch (kind) {
    case node_kind::application:
        return ATK_ROLE_APPLICATION;
    case node_kind::frame:
        return ATK_ROLE_FRAME;
    case node_kind::group_list:
        return ATK_ROLE_LIST;
    case node_kind::add_button:
        return ATK_ROLE_PUSH_BUTTON;
    case node_kind::thing_box:
        return ATK_ROLE_CHECK_BOX;
    case node_kind::entry:
        return ATK_ROLE_ENTRY;
    }
    return ATK_ROLE_UNKNOWN;
}

// ---------------------------------------------------------------- AtkUtil

// What ATK's utility class keeps: the root the bridge asks for, and the
// signal hooks it asked to have, by the id it was given for each.
struct util_state {
    AtkObject* root = nullptr;
    struct listener {
        guint signal_id;
        gulong hook_id;
    };
    std::vector<std::pair<guint, listener>> listeners;
    guint next_id = 1;
};

util_state& util() {
    static util_state state;
    return state;
}

AtkObject* util_root() {
    return util().root;
}

const gchar* util_toolkit_name() {
    return "SDL";
}

const gchar* util_toolkit_version() {
    return "2";
}

// The bridge names what it listens to as "Toolkit:Type:signal[:detail]",
// e.g. "Gtk:AtkObject:children-changed": an emission hook on that signal of
// that type hears it from every object.
guint util_add_listener(GSignalEmissionHook listener, const gchar* event_type) {
    gchar** parts = g_strsplit(event_type, ":", 4);
    guint id = 0;
    if (g_strv_length(parts) >= 3) {
        const GType type = g_type_from_name(parts[1]);
        const guint signal_id = type != 0 ? g_signal_lookup(parts[2], type) : 0;
        if (signal_id != 0) {
            const GQuark detail = parts[3] != nullptr ? g_quark_from_string(parts[3]) : 0;
            const gulong hook =
                g_signal_add_emission_hook(signal_id, detail, listener, nullptr, nullptr);
            id = util().next_id++;
            util().listeners.push_back({id, {signal_id, hook}});
        }
    }
    g_strfreev(parts);
    return id;
}

void util_remove_listener(guint id) {
    auto& listeners = util().listeners;
    const auto found = std::find_if(listeners.begin(), listeners.end(),
                                    [id](const auto& entry) { return entry.first == id; });
    if (found != listeners.end()) {
        g_signal_remove_emission_hook(found->second.signal_id, found->second.hook_id);
        listeners.erase(found);
    }
}

} // namespace

AtkObject* make_node(accessible_tree& tree, node_kind kind, std::size_t group, std::size_t row,
                     AtkObject* parent) {
    auto* object = ATK_OBJECT(g_object_new(type_of(kind), nullptr));
    board_node* node = node_of(object);
    node->tree = &tree;
    node->kind = kind;
    node->group = group;
    node->row = row;
    atk_object_initialize(object, nullptr);
    // Set in place rather than through ATK's setters, which announce them:
    // a new object is announced once, by its parent's children-changed.
    object->role = role_of(kind);
    object->accessible_parent = parent != nullptr ? ATK_OBJECT(g_object_ref(parent)) : nullptr;
    return object;
}

void make_defunct(AtkObject* object) {
    node_of(object)->tree = nullptr;
}

void set_row(AtkObject* object, std::size_t row) {
    node_of(object)->row = row;
}

void install_root(AtkObject* application) {
    // The interface types must exist before the bridge names them.
    g_type_ensure(ATK_TYPE_OBJECT);
    g_type_ensure(ATK_TYPE_COMPONENT);
    g_type_ensure(ATK_TYPE_ACTION);
    g_type_ensure(ATK_TYPE_TEXT);
    g_type_ensure(ATK_TYPE_WINDOW);
    g_type_ensure(ATK_TYPE_SELECTION);
    g_type_ensure(ATK_TYPE_DOCUMENT);
    g_type_ensure(ATK_TYPE_VALUE);
    g_type_ensure(ATK_TYPE_TABLE);
    util().root = application;
    auto* util_class = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
    util_class->get_root = util_root;
    util_class->get_toolkit_name = util_toolkit_name;
    util_class->get_toolkit_version = util_toolkit_version;
    util_class->add_global_event_listener = util_add_listener;
    util_class->remove_global_event_listener = util_remove_listener;
}

} // namespace todo
