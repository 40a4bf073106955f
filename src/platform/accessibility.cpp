// The accessibility layer (see accessibility.hpp): whether to start at all,
// the mirror kept beside the board and the announcements of what changed,
// and a screen reader's actions handed to the frame as clicks.
#include "accessibility.hpp"

#include "accessible_tree.hpp"
#include "board_frame.hpp"
#include "text_entry.hpp"
#include "utf8.hpp"
#include "window.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <atk-bridge.h>
#include <dbus/dbus.h>
#include <sys/stat.h>
#include <wayland-client-core.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace todo {

namespace {

bool variable_is(const char* name, std::string_view value) {
    const char* set = std::getenv(name);
    return set != nullptr && value == set;
}

// The session bus's address, without starting one: where the session
// manager left it, or the per-user bus socket that systemd and
// dbus-user-session keep.
std::string session_bus_address() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        address != nullptr && address[0] != '\0') {
        return address;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] == '\0') {
        return {};
    }
    const std::string socket = std::string(runtime) + "/bus";
    struct stat info {};
    if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) {
        return {};
    }
    return "unix:path=" + socket;
}

// True when the a{sv} of org.a11y.Status properties at `properties` holds a
// true IsEnabled or ScreenReaderEnabled.
bool status_enabled(DBusMessageIter& properties) {
    if (dbus_message_iter_get_arg_type(&properties) != DBUS_TYPE_ARRAY) {
        return false;
    }
    DBusMessageIter entry;
    dbus_message_iter_recurse(&properties, &entry);
    for (; dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_DICT_ENTRY;
         dbus_message_iter_next(&entry)) {
        DBusMessageIter field;
        dbus_message_iter_recurse(&entry, &field);
        const char* name = nullptr;
        dbus_message_iter_get_basic(&field, &name);
        dbus_message_iter_next(&field);
        DBusMessageIter value;
        dbus_message_iter_recurse(&field, &value);
        if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_BOOLEAN) {
            continue;
        }
        dbus_bool_t on = FALSE;
        dbus_message_iter_get_basic(&value, &on);
        const std::string_view property(name);
        if (on && (property == "IsEnabled" || property == "ScreenReaderEnabled")) {
            return true;
        }
    }
    return false;
}

constexpr int status_timeout_ms = 500;
constexpr const char* status_interface = "org.a11y.Status";
constexpr const char* status_changes = "type='signal',interface='org.freedesktop.DBus.Properties',"
                                       "member='PropertiesChanged',path='/org/a11y/bus',"
                                       "arg0='org.a11y.Status'";

void close_bus(DBusConnection*& bus) {
    if (bus != nullptr) {
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
        bus = nullptr;
    }
}

// Asks the bus once whether accessibility is on. Nothing is started to
// answer: without a screen reader nobody need own the name, and then the
// answer is no.
bool ask_status(DBusConnection* bus) {
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* ask = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus",
                                                    "org.freedesktop.DBus.Properties", "GetAll");
    dbus_message_append_args(ask, DBUS_TYPE_STRING, &status_interface, DBUS_TYPE_INVALID);
    dbus_message_set_auto_start(ask, FALSE);
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(bus, ask, status_timeout_ms, &error);
    bool on = false;
    if (reply != nullptr) {
        DBusMessageIter properties;
        on = dbus_message_iter_init(reply, &properties) && status_enabled(properties);
        dbus_message_unref(reply);
    }
    dbus_message_unref(ask);
    dbus_error_free(&error);
    return on;
}

} // namespace

bool accessibility::begin(const board_state& state) {
    if (variable_is("NO_AT_BRIDGE", "1") || variable_is("GTK_A11Y", "none")) {
        return false;
    }
    const std::string address = session_bus_address();
    if (address.empty()) {
        return false;
    }
    DBusError error;
    dbus_error_init(&error);
    status_bus_ = dbus_connection_open_private(address.c_str(), &error);
    if (status_bus_ == nullptr || !dbus_bus_register(status_bus_, &error)) {
        dbus_error_free(&error);
        close_bus(status_bus_);
        return false;
    }
    // Listening before asking, so that no change falls between the two.
    dbus_bus_add_match(status_bus_, status_changes, &error);
    const bool watching = !dbus_error_is_set(&error);
    dbus_error_free(&error);
    if (ask_status(status_bus_)) {
        close_bus(status_bus_);
        return start(state);
    }
    if (!watching) {
        close_bus(status_bus_);
    }
    return false;
}

bool accessibility::turned_on() {
    // Whatever the bus has sent meanwhile, without waiting for more.
    if (!dbus_connection_read_write(status_bus_, 0)) {
        close_bus(status_bus_); // the session bus is gone
        return false;
    }
    bool on = false;
    while (DBusMessage* message = dbus_connection_pop_message(status_bus_)) {
        DBusMessageIter args;
        if (dbus_message_is_signal(message, "org.freedesktop.DBus.Properties",
                                   "PropertiesChanged") &&
            dbus_message_iter_init(message, &args) && dbus_message_iter_next(&args)) {
            on = status_enabled(args);
        }
        dbus_message_unref(message);
    }
    return on;
}

// ------------------------------------------------------------------ tree

namespace {

std::string group_description(const std::vector<thing_mirror>& things) {
    const auto done =
        std::count_if(things.begin(), things.end(), [](const thing_mirror& t) { return t.done; });
    const std::size_t n = things.size();
    if (n == 0) {
        return "no things";
    }
    return std::to_string(n) + (n == 1 ? " thing, " : " things, ") + std::to_string(done) + " done";
}

// The top of a row shown `offset` rows below the column's first shown row
// (negative: above it, out of sight), kept within an int.
int shown_row_top(long long offset) {
    if (offset >= 0) {
        return row_top(static_cast<std::size_t>(offset));
    }
    const long long step = row_top(1) - row_top(0);
    return static_cast<int>(std::max<long long>(INT_MIN / 2, row_top(0) + step * offset));
}

long long offset_in_column(std::size_t row, std::size_t first_shown) {
    const auto clamp = [](std::size_t n) {
        return static_cast<long long>(std::min<std::size_t>(n, LLONG_MAX / 4));
    };
    return clamp(row) - clamp(first_shown);
}

void notify_state(AtkObject* object, AtkStateType state, bool on) {
    if (object != nullptr) {
        atk_object_notify_state_change(object, state, on ? TRUE : FALSE);
    }
}

void retire(AtkObject* parent, guint index, AtkObject* object) {
    g_signal_emit_by_name(parent, "children-changed::remove", index, object);
    make_defunct(object);
    notify_state(object, ATK_STATE_DEFUNCT, true);
    g_object_unref(object);
}

} // namespace

AtkObject* accessible_tree::thing_object(std::size_t group, std::size_t row) {
    group_mirror& g = groups[group];
    AtkObject*& object = g.things[row].object;
    if (object == nullptr) {
        object = make_node(*this, node_kind::thing_box, group, row, g.list);
    }
    return object;
}

AtkObject* accessible_tree::object_of(const focus_target& target) {
    if (target.group >= groups.size()) {
        return nullptr;
    }
    if (target.row == focus_target::add_button) {
        return groups[target.group].add_button;
    }
    return target.row < groups[target.group].things.size() ? thing_object(target.group, target.row)
                                                           : nullptr;
}

bool accessible_tree::row_showing(std::size_t group, std::size_t row) const {
    const long long offset = offset_in_column(row, groups[group].first_shown);
    return offset >= 0 && shown_row_top(offset) < screen_height;
}

rect accessible_tree::window_extents(node_kind kind, std::size_t group, std::size_t row) const {
    switch (kind) {
    case node_kind::application:
    case node_kind::frame:
        return {0, 0, screen_width, screen_height};
    case node_kind::group_list: {
        const column_layout col = column_at(group, groups.size());
        return {col.x, 0, col.width, screen_height};
    }
    case node_kind::add_button:
        return add_button_rect(column_at(group, groups.size()));
    case node_kind::thing_box: {
        const column_layout col = column_at(group, groups.size());
        return row_rect(col, shown_row_top(offset_in_column(row, groups[group].first_shown)));
    }
    case node_kind::entry:
        // The typed text as the frame draws it, with room for the caret at
        // its end.
        return {typed_at.x, typed_at.y, board_window->text_width(typed, typed_ink) + 1,
                board_window->line_height()};
    }
    return {};
}

// ---------------------------------------------------------- accessibility

accessibility::accessibility(window& win) : window_(win) {}

accessibility::~accessibility() {
    stop();
    close_bus(status_bus_);
}

void accessibility::mirror(const board_state& state) {
    auto tree = std::make_unique<accessible_tree>();
    tree->sdl_window = window_.sdl_window();
    tree->board_window = &window_;
    tree->application = make_node(*tree, node_kind::application, 0, 0, nullptr);
    tree->frame = make_node(*tree, node_kind::frame, 0, 0, tree->application);
    tree->groups.resize(state.board.size());
    for (std::size_t i = 0; i < state.board.size(); ++i) {
        const group& g = state.board[i];
        group_mirror& m = tree->groups[i];
        m.name = g.name;
        m.add_button_name = "Add to " + g.name;
        m.things.reserve(g.things.size());
        for (const thing& t : g.things) {
            m.things.push_back({t.text, t.done, nullptr});
        }
        m.description = group_description(m.things);
        m.list = make_node(*tree, node_kind::group_list, i, 0, tree->frame);
        m.add_button = make_node(*tree, node_kind::add_button, i, 0, m.list);
    }
    install_root(tree->application);
    board_changes_ = state.board.changes();
    tree_ = std::move(tree);
}

bool accessibility::start(const board_state& state) {
    mirror(state);
    bridge_started_ = atk_bridge_adaptor_init(nullptr, nullptr) == 0;
    if (!bridge_started_) {
        stop();
    }
    return bridge_started_;
}

void accessibility::stop() {
    if (!tree_) {
        return;
    }
    if (bridge_started_) {
        atk_bridge_adaptor_cleanup();
        bridge_started_ = false;
    }
    accessible_tree& tree = *tree_;
    const auto drop = [](AtkObject*& object) {
        if (object != nullptr) {
            make_defunct(object);
            g_object_unref(object);
            object = nullptr;
        }
    };
    drop(tree.entry);
    for (group_mirror& g : tree.groups) {
        for (thing_mirror& t : g.things) {
            drop(t.object);
        }
        drop(g.add_button);
        drop(g.list);
    }
    drop(tree.frame);
    drop(tree.application);
    install_root(nullptr);
    tree_.reset();
}

bool accessibility::hand_next_action() {
    accessible_tree& tree = *tree_;
    while (!tree.actions.empty()) {
        const pending_action& action = tree.actions.front();
        if (!tree.typing && action.group < tree.groups.size()) {
            const column_layout col = column_at(action.group, tree.groups.size());
            std::optional<rect> target;
            if (action.row == focus_target::add_button) {
                target = add_button_rect(col);
            } else if (const group_mirror& g = tree.groups[action.group];
                       action.row < g.things.size() && tree.row_showing(action.group, action.row)) {
                target =
                    checkbox_rect(col, shown_row_top(offset_in_column(action.row, g.first_shown)));
            }
            if (target) {
                // The control's left edge: a later column's control that
                // overlaps this one (from 27 columns on) begins right of it.
                window_.stand_in_click({target->x, target->y + target->h / 2});
                return true;
            }
        }
        // A control no longer there (typing began, the thing went or
        // scrolled away) takes no click.
        tree.actions.pop_front();
    }
    return false;
}

namespace {

// Brings one group's mirror to the group as it is now, announcing things
// that came and went and ticks that changed. Things that stay are matched
// by their texts from both ends of the list, which is exact for what a
// frame does: one append at the end, one deletion, one flip.
void follow_group(accessible_tree& tree, std::size_t index, const group& now) {
    group_mirror& m = tree.groups[index];
    std::vector<thing_mirror>& old = m.things;
    const std::vector<thing>& fresh = now.things;
    const std::size_t shorter = std::min(old.size(), fresh.size());
    std::size_t prefix = 0;
    while (prefix < shorter && old[prefix].text == fresh[prefix].text) {
        ++prefix;
    }
    std::size_t suffix = 0;
    while (suffix < shorter - prefix &&
           old[old.size() - 1 - suffix].text == fresh[fresh.size() - 1 - suffix].text) {
        ++suffix;
    }
    const std::size_t old_end = old.size() - suffix;
    const std::size_t fresh_end = fresh.size() - suffix;
    const bool count_changed = old.size() != fresh.size() || old_end != prefix;
    const bool managed_before = manages_descendants(m);

    // Ticks of the things that stayed.
    const auto follow_done = [&](std::size_t old_row, std::size_t fresh_row) {
        thing_mirror& t = old[old_row];
        if (t.done != fresh[fresh_row].done) {
            t.done = fresh[fresh_row].done;
            notify_state(t.object, ATK_STATE_CHECKED, t.done);
            return true;
        }
        return false;
    };
    bool ticks_changed = false;
    for (std::size_t j = 0; j < prefix; ++j) {
        ticks_changed |= follow_done(j, j);
    }
    for (std::size_t k = 0; k < suffix; ++k) {
        ticks_changed |= follow_done(old_end + k, fresh_end + k);
    }

    if (old_end > prefix || fresh_end > prefix) {
        // Gone, last first, each announced at the index it had.
        for (std::size_t j = old_end; j-- > prefix;) {
            AtkObject* object = tree.thing_object(index, j);
            old[j].object = nullptr;
            retire(m.list, static_cast<guint>(std::min<std::size_t>(j + 1, G_MAXUINT)), object);
        }
        old.erase(old.begin() + static_cast<std::ptrdiff_t>(prefix),
                  old.begin() + static_cast<std::ptrdiff_t>(old_end));
        std::vector<thing_mirror> added;
        for (std::size_t j = prefix; j < fresh_end; ++j) {
            added.push_back({fresh[j].text, fresh[j].done, nullptr});
        }
        old.insert(old.begin() + static_cast<std::ptrdiff_t>(prefix), added.begin(), added.end());
        for (std::size_t j = fresh_end; j < old.size(); ++j) {
            if (old[j].object != nullptr) {
                set_row(old[j].object, j);
            }
        }
        for (std::size_t j = prefix; j < fresh_end; ++j) {
            g_signal_emit_by_name(m.list, "children-changed::add",
                                  static_cast<guint>(std::min<std::size_t>(j + 1, G_MAXUINT)),
                                  tree.thing_object(index, j));
        }
    }
    if (manages_descendants(m) != managed_before) {
        notify_state(m.list, ATK_STATE_MANAGES_DESCENDANTS, !managed_before);
    }
    if (count_changed || ticks_changed) {
        std::string description = group_description(old);
        if (description != m.description) {
            m.description = std::move(description);
            g_object_notify(G_OBJECT(m.list), "accessible-description");
        }
    }
}

// The code points that two texts share at their start, in bytes.
std::size_t common_start(const std::string& a, const std::string& b) {
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) {
        ++n;
    }
    while (n > 0 && n < a.size() && is_continuation_byte(static_cast<unsigned char>(a[n]))) {
        --n;
    }
    return n;
}

gint code_points(const std::string& text, std::size_t from, std::size_t to) {
    return static_cast<gint>(g_utf8_strlen(text.c_str() + from, static_cast<gssize>(to - from)));
}

void follow_typing(accessible_tree& tree, const board_state& state) {
    const text_entry& entry = state.entry;
    const bool typing = entry.stage == entry_stage::typing;
    const text_field field = text_field_of(entry);
    tree.typed_at = field.at;
    tree.typed_ink = field.ink;
    if (typing && !tree.typing) {
        tree.typing = true;
        tree.typed.clear();
        const auto target = state.board.index_of(entry.group);
        tree.typing_group = target.value_or(tree.groups.size());
        tree.entry = make_node(tree, node_kind::entry, tree.typing_group, 0, tree.frame);
        if (target) {
            atk_object_add_relationship(tree.entry, ATK_RELATION_LABELLED_BY,
                                        tree.groups[*target].list);
        }
        // The keys go to the text now, not to the control the keyboard was on.
        notify_state(tree.focused_object(), ATK_STATE_FOCUSED, false);
        for (const group_mirror& g : tree.groups) {
            notify_state(g.list, ATK_STATE_SHOWING, false);
        }
        g_signal_emit_by_name(tree.frame, "children-changed::add",
                              static_cast<guint>(tree.groups.size()), tree.entry);
        notify_state(tree.entry, ATK_STATE_FOCUSED, true);
    }
    if (tree.typing && entry.text != tree.typed) {
        const std::size_t same = common_start(tree.typed, entry.text);
        const gint at = code_points(tree.typed, 0, same);
        if (same < tree.typed.size()) {
            // Announced while the text still holds what goes, so that the
            // bridge can say what was removed.
            g_signal_emit_by_name(tree.entry, "text-changed::delete", at,
                                  code_points(tree.typed, same, tree.typed.size()));
        }
        tree.typed = entry.text;
        if (same < tree.typed.size()) {
            g_signal_emit_by_name(tree.entry, "text-changed::insert", at,
                                  code_points(tree.typed, same, tree.typed.size()));
        }
        g_signal_emit_by_name(tree.entry, "text-caret-moved",
                              code_points(tree.typed, 0, tree.typed.size()));
    }
    if (!typing && tree.typing) {
        tree.typing = false;
        AtkObject* entry = tree.entry;
        tree.entry = nullptr;
        notify_state(entry, ATK_STATE_FOCUSED, false);
        retire(tree.frame, static_cast<guint>(tree.groups.size()), entry);
        for (const group_mirror& g : tree.groups) {
            notify_state(g.list, ATK_STATE_SHOWING, true);
        }
        notify_state(tree.focused_object(), ATK_STATE_FOCUSED, true);
    }
}

// The control with the keyboard's focus, while the focus is shown: until a
// navigation key shows it (and after a click hides it) the keys do not act
// on it, and nothing on the board has the focus.
std::optional<focus_target> keyboard_focus_of(const board_state& state) {
    const keyboard_focus& focus = state.view.focus;
    if (!focus.shown) {
        return std::nullopt;
    }
    return focus_target{focus.group, focus.row};
}

void follow_scrolling(accessible_tree& tree, const board_state& state) {
    for (std::size_t i = 0; i < tree.groups.size(); ++i) {
        group_mirror& g = tree.groups[i];
        const std::size_t first = first_shown(state.view.scroll, i);
        if (first == g.first_shown) {
            continue;
        }
        // The rows that were shown and those shown now: at most a window's
        // rows each.
        const std::size_t window_rows = rows_that_fit() + 1;
        std::vector<std::pair<std::size_t, bool>> before;
        for (std::size_t j = g.first_shown; j < g.things.size() && j < g.first_shown + window_rows;
             ++j) {
            before.emplace_back(j, tree.row_showing(i, j));
        }
        const std::size_t was = g.first_shown;
        g.first_shown = first;
        for (const auto& [row, shown] : before) {
            if (shown != tree.row_showing(i, row)) {
                notify_state(g.things[row].object, ATK_STATE_SHOWING, !shown);
            }
        }
        for (std::size_t j = first; j < g.things.size() && j < first + window_rows; ++j) {
            const bool was_listed = j >= was && j < was + window_rows;
            if (!was_listed && tree.row_showing(i, j)) {
                notify_state(g.things[j].object, ATK_STATE_SHOWING, true);
            }
        }
        g_signal_emit_by_name(g.list, "visible-data-changed");
    }
}

void follow_focus(accessible_tree& tree, const board_state& state) {
    const std::optional<focus_target> focus = keyboard_focus_of(state);
    if (focus == tree.focus) {
        return;
    }
    AtkObject* before = tree.focused_object();
    tree.focus = focus;
    if (tree.typing) {
        return; // the entry has the focus until typing ends
    }
    notify_state(before, ATK_STATE_FOCUSED, false);
    notify_state(tree.focused_object(), ATK_STATE_FOCUSED, true);
}

} // namespace

void accessibility::after_frame(const board_state& state) {
    if (!tree_ && status_bus_ != nullptr && turned_on()) {
        close_bus(status_bus_);
        start(state);
    }
    if (!tree_) {
        return;
    }
    accessible_tree& tree = *tree_;
    // The action the frame took as a click is done.
    if (window_.stand_in_click_taken() && !tree.actions.empty()) {
        tree.actions.pop_front();
    }
    const bool active = tree.sdl_window != nullptr && SDL_GetKeyboardFocus() == tree.sdl_window;
    if (active != tree.window_active) {
        tree.window_active = active;
        notify_state(tree.frame, ATK_STATE_ACTIVE, active);
        g_signal_emit_by_name(tree.frame, active ? "activate" : "deactivate");
    }
    // The board counts its changes, and changes only in a frame that took
    // input: a frame that did neither compares nothing.
    const bool changed = state.board.changes() != board_changes_ || !state.input.events.empty();
    if (changed && state.board.size() == tree.groups.size()) {
        board_changes_ = state.board.changes();
        for (std::size_t i = 0; i < tree.groups.size(); ++i) {
            follow_group(tree, i, state.board[i]);
        }
    }
    // Typing ends before the focus comes back to the add button.
    follow_typing(tree, state);
    follow_scrolling(tree, state);
    follow_focus(tree, state);
}

void accessibility::serve() {
    if (!tree_) {
        return;
    }
    GMainContext* context = g_main_context_default();
    // Every request waiting now, and no more: the frame must go on.
    for (int i = 0; i < 64 && g_main_context_iteration(context, FALSE); ++i) {
    }
}

} // namespace todo

namespace todo {

int accessibility::display_fd() const {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    SDL_Window* sdl_window = window_.sdl_window();
    if (sdl_window == nullptr || SDL_GetWindowWMInfo(sdl_window, &info) != SDL_TRUE) {
        return -1;
    }
    if (info.subsystem == SDL_SYSWM_X11) {
        return ConnectionNumber(info.info.x11.display);
    }
    if (info.subsystem == SDL_SYSWM_WAYLAND) {
        return wl_display_get_fd(info.info.wl.display);
    }
    return -1;
}

loop_clock::time_point accessibility::now() {
    return window_.now();
}

void accessibility::sleep_until(loop_clock::time_point until) {
    // Never longer than one frame's time: requests wait that long at most.
    window_.sleep_until(until);
}

bool accessibility::wait_for_input(std::optional<loop_clock::time_point> until) {
    if (!tree_) {
        return window_.wait_for_input(until);
    }
    // Whether the window has input that needs a frame, without waiting.
    const auto input_waits = [this] { return window_.wait_for_input(window_.now()); };
    // Another thread may push an event onto SDL's queue (the ending
    // signals' quit request). That wakes SDL's own wait, not this poll, so
    // the window's queue is looked at least this often; and as often where
    // the display's connection can't be watched.
    constexpr int window_look_ms = 100;
    GMainContext* context = g_main_context_default();
    const int display = display_fd();
    std::vector<GPollFD> fds;
    for (;;) {
        serve();
        if (!tree_ || hand_next_action() || input_waits()) {
            return true;
        }
        int timeout = -1;
        if (until) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - window_.now());
            if (left.count() <= 0) {
                return false;
            }
            timeout = static_cast<int>(std::min<long long>(left.count(), INT_MAX));
        }
        const auto wait_at_most = [&timeout](int ms) {
            if (ms >= 0 && (timeout < 0 || ms < timeout)) {
                timeout = ms;
            }
        };
        wait_at_most(window_look_ms);
        fds.clear();
        if (display >= 0) {
            fds.push_back({display, G_IO_IN, 0});
        }
        const std::size_t own = fds.size();
        gint priority = 0;
        gint glib_count = 0;
        const bool glib = g_main_context_acquire(context);
        if (glib) {
            g_main_context_prepare(context, &priority);
            gint glib_timeout = -1;
            for (;;) {
                fds.resize(own + static_cast<std::size_t>(glib_count));
                const gint needed = g_main_context_query(context, priority, &glib_timeout,
                                                         fds.data() + own, glib_count);
                if (needed <= glib_count) {
                    glib_count = needed;
                    break;
                }
                glib_count = needed;
            }
            fds.resize(own + static_cast<std::size_t>(glib_count));
            wait_at_most(glib_timeout);
        }
        g_poll(fds.data(), static_cast<guint>(fds.size()), timeout);
        if (glib) {
            if (g_main_context_check(context, priority, fds.data() + own, glib_count)) {
                g_main_context_dispatch(context);
            }
            g_main_context_release(context);
        }
    }
}

} // namespace todo
