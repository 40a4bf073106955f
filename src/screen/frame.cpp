// One frame of the loop, drawn again when its input changed what it shows.
// Kept apart from main so that tests drive whole frames over scripted polls.
#include "frame.hpp"

#include "board_frame.hpp"

#include <cstdint>
#include <string>
#include <vector>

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
                input.global_modifiers = e.modifiers;
            }
            break;
        case event::kind::wheel:
            // The wheel is not a button press: it scrolls, and clicks nothing.
            break;
        }
    }
}

namespace {

// One drawing of the frame: the kind chosen on the entry as it is now.
frame_kind draw_frame(board_state& state, canvas& c) {
    c.clear(background);
    if (state.entry.stage == entry_stage::typing) {
        typing_frame(c, state.input.events, state.entry);
        return frame_kind::typing;
    }
    frame_input& input = state.input;
    act_on_history_keys(state.board, state.history, input, state.shown_notice);
    const std::uint64_t edits_before = state.history.edits_made();
    board_frame(c, state.board, state.history, input, state.entry, state.view);
    notice_deletions(state.history, edits_before, input.time_ms, state.shown_notice);
    draw_notice(c, state.shown_notice, input.time_ms);
    return frame_kind::board;
}

// Notes what the state shows now, into buffers that keep their capacity.
void note_shown(const board_state& state, shown_state& shown) {
    const text_entry& e = state.entry;
    shown.board_changes = state.board.changes();
    shown.stage = e.stage;
    shown.text = e.text;
    shown.group = e.group;
    // Asked column by column: a column not yet known shows its first thing.
    shown.first_shown.resize(state.board.size());
    for (std::size_t i = 0; i < shown.first_shown.size(); ++i) {
        shown.first_shown[i] = first_shown(state.view.scroll, i);
    }
    shown.focus = state.view.focus;
}

bool still_shown(const board_state& state, const shown_state& shown) {
    const text_entry& e = state.entry;
    if (shown.board_changes != state.board.changes() || shown.stage != e.stage ||
        shown.text != e.text || shown.group != e.group || shown.focus != state.view.focus ||
        shown.first_shown.size() != state.board.size()) {
        return false;
    }
    for (std::size_t i = 0; i < shown.first_shown.size(); ++i) {
        if (shown.first_shown[i] != first_shown(state.view.scroll, i)) {
            return false;
        }
    }
    return true;
}

} // namespace

frame_kind run_frame(board_state& state, canvas& c, event_source& source) {
    frame_input& input = state.input;
    input.global_click = false;
    input.global_key = key_id::none;
    input.global_modifiers = 0;
    input.events.clear(); // keeps its capacity: no allocation per frame
    source.poll(input);
    walk_events(input.events, state.running, input);
    note_shown(state, state.before_drawing);
    const frame_kind kind = draw_frame(state, c);
    // The last frame, that of a quit request, is not drawn again: a second
    // drawing would append a thing finished with Return in it, which a quit
    // leaves out.
    if (state.running && !still_shown(state, state.before_drawing)) {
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

} // namespace todo
