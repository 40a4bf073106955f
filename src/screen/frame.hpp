// One frame of the loop, apart from presenting and pacing: clear, reset the
// input, poll, walk the events, then exactly one of the two frame kinds,
// chosen on whether a new thing is being typed before either runs.
//
// Everything that lives from one frame to the next is in `board_state`, one
// plain struct that main owns and hands to every frame by reference, as an
// immediate-mode library hands round its one context.
#pragma once

#include "board.hpp"
#include "board_frame.hpp"
#include "canvas.hpp"
#include "text_entry.hpp"

#include <vector>

namespace todo {

inline constexpr color background{0, 0, 0};

struct board_state {
    todo::board board;
    text_entry entry;
    board_view view; // scrolling and the keyboard's focus; never saved
    frame_input input;
    bool running = true; // false once a quit request came: the last frame
};

enum class frame_kind { board, typing };

// Derives `running`, `global_click` and `global_key` from the frame's events.
// The walk always goes to the end: a quit does not hide a later click or key.
void walk_events(const std::vector<event>& events, bool& running, frame_input& input);

frame_kind run_frame(board_state& state, canvas& c, event_source& source);

} // namespace todo
