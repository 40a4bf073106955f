// One frame of the loop, apart from presenting and pacing: clear, reset the
// input, poll, walk the events, then exactly one of the two frame kinds,
// chosen on `makeing` as it stands before either runs.
#pragma once

#include "canvas.hpp"
#include "making.hpp"
#include "board.hpp"

#include <vector>

namespace todo {

inline constexpr color background{0, 0, 0};

enum class frame_kind { board, making };

// Derives `running`, `global_click` and `global_key` from the frame's events.
// The walk always goes to the end: a quit does not hide a later click or key.
void walk_events(const std::vector<event>& events, bool& running, frame_input& input);

frame_kind run_frame(canvas& c, event_source& source, board& groups, bool& running,
                     frame_input& input, making_state& making);

} // namespace todo
