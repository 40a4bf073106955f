// One frame of the loop, drawn again when its input changed what it shows,
// and the settling of the board for a quit without another frame. Kept apart from main so that
// tests drive whole frames over scripted polls.
#include "frame.hpp"

#include "board_frame.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace todo {

void walk_events(const std::vector<event>& events, bool& running, frame_input& input) {
    for (const event& e : events) {
        switch (e.type) {
        case event::kind::quit:
            running = false;
            break;
        case event::kind::mouse_button:
            input.global_click = true;
            break;
        case event::kind::key_press:
            // A held key acts on the board once: one press of Backspace
            // deletes one thing, not one per auto-repeat.
            if (!e.repeat) {
                input.global_key = e.key;
            }
            break;
        }
    }
}

namespace {

// One drawing of the frame: the kind chosen on making mode as it is now.
frame_kind draw_frame(board_state& state, canvas& c) {
    c.clear(background);
    if (state.making.active) {
        making_frame(c, state.input.events, state.making);
        return frame_kind::making;
    }
    board_frame(c, state.groups, state.input, state.making);
    return frame_kind::board;
}

// What a frame's input can change and its picture shows.
struct shown_state {
    std::uint64_t board_changes;
    bool making;
    std::string text;
    std::optional<std::string> target_group;
    bool operator==(const shown_state&) const = default;
};

shown_state shown(const board_state& state) {
    const making_state& m = state.making;
    return {state.groups.changes(), m.active, m.text, m.target_group};
}

} // namespace

frame_kind run_frame(board_state& state, canvas& c, event_source& source) {
    frame_input& input = state.input;
    input.global_click = false;
    input.global_key = key_id::none;
    input.events.clear(); // keeps its capacity: no allocation per frame
    source.poll(input);
    walk_events(input.events, state.running, input);
    const shown_state before = shown(state);
    const frame_kind kind = draw_frame(state, c);
    // The last frame, that of a quit request, is not drawn again: a second
    // drawing would append a thing finished with Return in it, which a quit
    // leaves out.
    if (state.running && shown(state) != before) {
        // The first drawing shows the state from before the input acted;
        // drawn again from the changed state, with the input already taken,
        // the frame shows what its input did.
        input.events.clear();
        input.global_click = false;
        input.global_key = key_id::none;
        draw_frame(state, c);
    }
    return kind;
}

void settle_for_quit(board_state& state) {
    making_state& making = state.making;
    if (!making.active && making.target_group) {
        if (const auto i = state.groups.index_of(*making.target_group)) {
            state.groups.append_thing(*i, making.text);
        }
        making.target_group.reset();
    }
}

} // namespace todo
