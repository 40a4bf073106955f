// The text entry's stages and the one commit of a finished thing (see
// text_entry.hpp).
#include "text_entry.hpp"

#include "board_frame.hpp"
#include "display_text.hpp"

namespace todo {

namespace {

constexpr color text_color{255, 255, 255};
constexpr point text_position{10, 10};

} // namespace

void start_typing(text_entry& entry, std::string_view group) {
    entry.stage = entry_stage::typing;
    // `commit` leaves the text in place, so without this the next thing would begin with the words
    // of the previous one.
    entry.text.clear();
    entry.group.assign(group);
}

void typing_frame(canvas& c, const std::vector<event>& events, text_entry& entry) {
    for (const event& e : events) {
        if (e.type != event::kind::key_press) {
            continue;
        }
        if (e.key == key_id::backspace) {
            remove_last_code_point(entry.text);
        } else if (e.key == key_id::return_key) {
            entry.stage = entry_stage::finished;
        } else if (is_printable_text(e.text)) {
            entry.text += e.text;
        }
    }
    c.text(entry.text, text_position, text_color, {0, 0, screen_width, screen_height});
}

// Can be called for each group in turn: it does nothing until the names match, and turning the
// entry off after the append means a second group of the same name gets nothing. `group_index`
// must be a valid index once the entry is finished.
void commit(text_entry& entry, board& board, std::size_t group_index) {
    if (entry.stage == entry_stage::finished && board[group_index].name == entry.group) {
        board.append_thing(group_index, entry.text);
        entry.stage = entry_stage::off;
    }
}

void commit_before_ending(text_entry& entry, board& board) {
    if (entry.stage != entry_stage::finished) {
        return;
    }
    // The entry holds a name, so the index is looked up now. When no group has that name, nothing
    // is appended and the entry stays finished.
    if (const auto index = board.index_of(entry.group)) {
        commit(entry, board, *index);
    }
}

text_field text_field_of(const text_entry& entry) {
    return {entry.stage == entry_stage::typing, entry.text, text_position, text_color};
}

} // namespace todo
