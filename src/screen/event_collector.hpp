// Builds a frame's key presses from what the platform reports, one report at
// a time. The platform reports a key press and the text it types as two
// separate reports; here they become one event, so that the typing frame
// sees each key press with its text. Other events (a click, the wheel, a
// quit) the platform appends to the same list itself, in their turn.
//
// Text joins the latest key press of the poll that has no text yet and can
// type (neither Backspace nor Return). Text that no key press claims (an
// input method's commit, a character typed from outside the keyboard map,
// an emoji picker) arrives on its own and counts as a key press of its own
// that types that text: it is never Backspace or Return.
#pragma once

#include "canvas.hpp"

#include <cstddef>
#include <string_view>
#include <vector>

namespace todo {

class event_collector {
  public:
    explicit event_collector(std::vector<event>& out) : out_(out), textless_key_(none) {}

    void key_press(key_id key, bool repeat, key_modifiers modifiers = 0);
    void text(std::string_view utf8);

  private:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::vector<event>& out_;
    std::size_t textless_key_; // index in out_ of the key press text may join
};

} // namespace todo
