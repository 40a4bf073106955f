// One frame of the loop. Kept apart from main so that tests drive whole
// frames over scripted polls.
#include "frame.hpp"

#include "board_frame.hpp"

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
        case event::kind::wheel:
            // The wheel is not a button press: it scrolls, and clicks nothing.
            break;
        }
    }
}

frame_kind run_frame(board_state& state, canvas& c, event_source& source) {
    frame_input& input = state.input;
    c.clear(background);
    input.global_click = false;
    input.global_key = key_id::none;
    input.events.clear(); // keeps its capacity: no allocation per frame
    source.poll(input);
    walk_events(input.events, state.running, input);
    if (state.entry.stage == entry_stage::typing) {
        typing_frame(c, input.events, state.entry);
        return frame_kind::typing;
    }
    board_frame(c, state.board, input, state.entry, state.view);
    return frame_kind::board;
}

} // namespace todo
