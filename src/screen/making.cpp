// The making frame: every key press of the frame edits the text, those
// after Return included; the text is all it draws.
#include "making.hpp"

#include "board_frame.hpp"
#include "display_text.hpp"

namespace todo {

void making_frame(canvas& c, const std::vector<event>& events, making_state& making) {
    // Every key press of the frame counts, those after Return included: they
    // edit the text that the board frame is about to append.
    for (const event& e : events) {
        if (e.type != event::kind::key_press) {
            continue;
        }
        if (e.key == key_id::backspace) {
            remove_last_code_point(making.text);
        } else if (e.key == key_id::return_key) {
            making.active = false;
        } else if (is_printable_text(e.text)) {
            making.text += e.text;
        }
    }
    c.text(making.text, making_text_position, making_text_color,
           {0, 0, screen_width, screen_height});
}

} // namespace todo
