/*
 * Runs one pass of the loop on state its caller owns. The polled events are boiled down to a quit
 * flag, a click flag and a key for the board's frame, while the making frame gets the event list
 * itself.
 */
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
            // The last press wins: of two keys in one frame the board gets the second.
            input.global_key = e.key;
            break;
        }
    }
}

frame_kind run_frame(canvas& c, event_source& source, board& groups, bool& running,
                     frame_input& input, making_state& making) {
    c.clear(background);
    // Without this reset an earlier frame's click would act again.
    input.global_click = false;
    input.global_key = key_id::none;
    input.events.clear(); // keeps its capacity: no allocation per frame
    source.poll(input.events);
    walk_events(input.events, running, input);
    if (making.makeing) {
        making_frame(c, input.events, making);
        return frame_kind::making;
    }
    board_frame(c, groups, input.global_click, input.global_key, making);
    return frame_kind::board;
}

} // namespace todo
