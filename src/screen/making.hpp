// Making mode: the text entry for a new thing. The board frame starts it
// from a group's add button; the making frame edits the text key by key until
// Return; the board frame then appends the finished thing to its group.
#pragma once

#include "canvas.hpp"

#include <optional>
#include <string>
#include <vector>

namespace todo {

struct making_state {
    bool active = false; // making mode is on: the making frame runs
    std::string text;    // what has been typed so far
    // The group that is to receive the pending thing. "None" is a value of
    // its own, distinct from every name, the empty one included.
    std::optional<std::string> target_group;
};

inline constexpr color making_text_color{255, 255, 255};
inline const point making_text_position{10, 10};

void making_frame(canvas& c, const std::vector<event>& events, making_state& making);

} // namespace todo
