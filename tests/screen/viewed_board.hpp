// A board with its text entry and view (scrolling, keyboard focus) kept
// from frame to frame as the loop keeps them, for tests that drive board
// frames over events without the rest of the loop.
#pragma once

#include "board_frame.hpp"
#include "frame.hpp"
#include "recording_canvas.hpp"

#include <utility>
#include <vector>

namespace todo::testing {

struct viewed_board {
    todo::board groups;
    text_entry entry;
    board_view view;

    // One board frame over these events, the click and key derived from
    // them as the loop derives them; the calls it drew.
    std::vector<call> frame(std::vector<event> events = {}, point pointer = {-1, -1}) {
        recording_canvas canvas;
        frame_input input;
        input.events = std::move(events);
        input.pointer = pointer;
        bool running = true;
        walk_events(input.events, running, input);
        board_frame(canvas, groups, input, entry, view);
        return canvas.calls;
    }
};

inline event wheel(float rows) {
    return {event::kind::wheel, key_id::none, {}, false, rows};
}

} // namespace todo::testing
