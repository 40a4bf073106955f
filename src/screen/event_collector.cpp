// Pairing key presses with their text as the platform reports them (see
// event_collector.hpp for the rule).
#include "event_collector.hpp"

#include <string>

namespace todo {

void event_collector::key_press(key_id key, bool repeat, key_modifiers modifiers) {
    out_.push_back({event::kind::key_press, key, {}, repeat, modifiers});
    const bool can_type = key != key_id::backspace && key != key_id::return_key;
    textless_key_ = can_type ? out_.size() - 1 : none;
}

void event_collector::text(std::string_view utf8) {
    if (textless_key_ != none) {
        out_[textless_key_].text.assign(utf8);
        textless_key_ = none;
        return;
    }
    out_.push_back({event::kind::key_press, key_id::other, std::string(utf8), false});
}

} // namespace todo
