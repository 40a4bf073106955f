// The undo and redo keys and the deletion notice (see undo_keys.hpp).
#include "undo_keys.hpp"

#include "display_text.hpp"

namespace todo {

history_key history_key_of(key_id key, key_modifiers modifiers) {
    // Without Ctrl the letters are ordinary keys. Shift matters only for Z, so Ctrl+Shift+Y is a
    // redo as well.
    if ((modifiers & ctrl_held) == 0) {
        return history_key::none;
    }
    if (key == key_id::letter_z) {
        return (modifiers & shift_held) != 0 ? history_key::redo : history_key::undo;
    }
    return key == key_id::letter_y ? history_key::redo : history_key::none;
}

std::string deleted_notice_text(const thing& deleted) {
    const display_text shown = shorten_for_display(deleted.text, 12, 9);
    return "Deleted \"" + std::string(std::string_view(shown)) + "\": Ctrl+Z brings it back";
}

void act_on_history_keys(board& groups, edit_history& history, const frame_input& input,
                         notice& shown) {
    switch (history_key_of(input.global_key, input.global_modifiers)) {
    case history_key::none:
        // Leaves before the notice is touched, so other keys do not cut it short.
        return;
    case history_key::undo:
        history.undo(groups);
        break;
    case history_key::redo:
        history.redo(groups);
        break;
    }
    // No unsigned time is below 0, so `shown_at` is false from here on, even when there was
    // nothing to undo or redo.
    shown.until_ms = 0;
}

void notice_deletions(const edit_history& history, std::uint64_t edits_before,
                      std::uint64_t time_ms, notice& shown) {
    const std::uint64_t made = history.edits_made() - edits_before;
    const auto done = history.done();
    // The new edits are the last `made` entries of `done`: with a count gone from 7 to 9 and five
    // entries, k runs over 3 and 4. This needs `made` to be no larger than the list, or the start
    // would wrap. Of several deletions the latest names the notice.
    for (std::size_t k = done.size() - static_cast<std::size_t>(made); k < done.size(); ++k) {
        if (done[k].type == board_edit::kind::remove) {
            shown.text = deleted_notice_text(done[k].item);
            shown.until_ms = time_ms + notice_ms;
        }
    }
}

void draw_notice(canvas& c, const notice& shown, std::uint64_t time_ms) {
    if (!shown.shown_at(time_ms)) {
        return;
    }
    // Filled first, as it covers the board's pixels and would cover the words too.
    c.fill_rect(notice_area, notice_background);
    c.text(shown.text, notice_text_position, notice_text_color, notice_area);
}

} // namespace todo
