// The board frame's two passes (see board_frame.hpp). Every layout value is
// computed afresh from the group count; which rows a frame visits is decided
// in one place, rows_to_visit, so that skipping rows nobody can see or reach
// stays visibly the same as walking them all.
#include "board_frame.hpp"

#include "display_text.hpp"

#include <algorithm>
#include <optional>

namespace todo {

namespace {

constexpr int header_height = 50;
constexpr int row_height = 50;
constexpr int text_margin = 10;
constexpr int done_text_shift = 100;
constexpr int checkbox_offset_x = text_margin + 83;
constexpr int checkbox_offset_y = 18;
constexpr int checkbox_size = 14;
constexpr int add_button_size = 30;
constexpr int add_button_right_gap = 40;
constexpr std::size_t cache_line = 64;

// Rows whose area intersects the window; row 11 and every later row start
// at y = 600 or below.
constexpr std::size_t rows_in_window =
    (screen_height - header_height + row_height - 1) / row_height;

// A thing's text colour, indexed by its done flag.
constexpr color text_colors[2] = {board_colors::not_done_text, board_colors::done_text};

// The things of a group from its first shown one on.
std::size_t rows_from(const group& g, std::size_t first) {
    return g.things.size() > first ? g.things.size() - first : 0;
}

// Visits the rows of group `g` that the frame reaches, in order, calling
// `visit(row, position)` for each: the row as shown, counted from the first
// under the header, and the position of the thing there, `first` further
// on. The bound is the list's length as it is at each step: after a
// deletion the walk goes on at the next position of the shortened list.
template <typename Visit>
void walk_rows(const group& g, std::size_t first, const row_reach& reach, Visit&& visit) {
    for (std::size_t j = reach.next(0); j < rows_from(g, first); j = reach.next(j + 1)) {
        visit(j, first + j);
    }
}

void draw_group(canvas& c, board& board, edit_history& history, std::size_t index,
                const column_layout& col, const frame_input& input, const row_reach& reach,
                text_entry& entry, board_scroll& scroll) {
    const std::size_t things_before = board[index].things.size();
    commit(entry, board, history, index);
    const group& g = board[index];
    if (g.things.size() != things_before) {
        // Brought into sight: in a column that no longer fits, on its last row.
        keep_in_sight(scroll, board, index, g.things.size() - 1);
    }

    const rect add_button = add_button_rect(col);
    c.fill_rect(add_button, board_colors::add_button);
    if (input.global_click && contains(add_button, input.pointer)) {
        start_typing(entry, g.name);
    }

    c.outline_rect({col.x, 0, col.width, screen_height}, board_colors::frame_line);
    c.outline_rect({col.x, 0, col.width, header_height}, board_colors::frame_line);
    c.text(show_group_name(g.name), {col.x + text_margin, text_margin}, board_colors::label,
           {col.x, 0, col.width, header_height});

    const int divider_x = col.x + col.width / 2;
    const std::size_t first = scroll.columns[index].first_shown;
    walk_rows(g, first, reach, [&](std::size_t row, std::size_t j) {
        const int y = row_top(row);
        const thing& t = g.things[j];
        c.line({divider_x, header_height}, {divider_x, screen_height}, board_colors::frame_line);
        c.outline_rect(row_rect(col, y), board_colors::frame_line);
        // Indexed rather than branched on: done flags follow no pattern
        // the processor could predict.
        const int done = t.done ? 1 : 0;
        c.text(show_thing_name(t.text), {col.x + text_margin + done * done_text_shift, y},
               text_colors[done], row_rect(col, y));
    });
    draw_scroll_cue(c, col, g.things.size(), first);
}

void act_on_rows(canvas& c, board& board, edit_history& history, std::size_t index,
                 const column_layout& col, const frame_input& input, const row_reach& reach,
                 std::size_t first) {
    walk_rows(board[index], first, reach, [&](std::size_t row, std::size_t j) {
        const int y = row_top(row);
        if (input.global_key == key_id::backspace && contains(row_rect(col, y), input.pointer)) {
            history.delete_thing(board, index, j);
        }
        const rect checkbox = checkbox_rect(col, y);
        c.fill_rect(checkbox, board_colors::checkbox);
        if (input.global_click && contains(checkbox, input.pointer)) {
            history.flip_done(board, index, j);
        }
    });
}

} // namespace

column_layout column_at(std::size_t index, std::size_t group_count) {
    // 64-bit products: the board has no limit on its number of groups.
    const auto n = static_cast<long long>(group_count);
    const auto i = static_cast<long long>(index);
    return {static_cast<int>(i * screen_width / n), static_cast<int>(screen_width / n)};
}

int row_top(std::size_t position) {
    // Rows far below the window only need to stay below it; saturating keeps
    // the arithmetic defined for lists of any length.
    const std::size_t j = position < last_distinct_row ? position : last_distinct_row;
    return header_height + row_height * static_cast<int>(j);
}

row_reach rows_to_visit(int pointer_y) {
    row_reach reach;
    // The first row below the window still draws its divider, which runs up
    // through the whole column and crosses the text of the last row inside;
    // the dividers of the rows after it repeat that very line, with nothing
    // inside the window drawn between them, so they add no pixel.
    reach.drawn_end = rows_in_window + 1;
    if (pointer_y < header_height) {
        return reach;
    }
    const std::size_t position =
        static_cast<std::size_t>(pointer_y - header_height) / static_cast<std::size_t>(row_height);
    if (position < last_distinct_row) {
        reach.first_under_pointer = position;
        reach.end_under_pointer = position + 1;
    } else if (position == last_distinct_row) {
        // Every row from there on has that top, so all of them span the y.
        reach.first_under_pointer = position;
        reach.end_under_pointer = row_reach::none;
    }
    return reach;
}

std::size_t row_reach::next(std::size_t position) const {
    if (position < drawn_end) {
        return position;
    }
    if (position < first_under_pointer) {
        return first_under_pointer;
    }
    return position < end_under_pointer ? position : none;
}

rect add_button_rect(const column_layout& col) {
    return {col.x + col.width - add_button_right_gap, 10, add_button_size, add_button_size};
}

rect row_rect(const column_layout& col, int y) {
    return {col.x, y, col.width, row_height};
}

rect checkbox_rect(const column_layout& col, int y) {
    return {col.x + checkbox_offset_x, y + checkbox_offset_y, checkbox_size, checkbox_size};
}

display_text show_group_name(std::string_view group_name) {
    return shorten_for_display(group_name, 13, 10);
}

display_text show_thing_name(std::string_view thing_text) {
    return shorten_for_display(thing_text, 8, 5);
}

void board_frame(canvas& c, board& board, edit_history& history, const frame_input& input,
                 text_entry& entry, board_view& view) {
    const std::size_t n = board.size();
    if (n == 0) {
        return;
    }
    // Scrolling and the keys act before anything is drawn, so the frame
    // shows where they led.
    // From here on the scroll has a column for every group.
    board_scroll& scroll = view.scroll;
    fit_scroll(scroll, board);
    for (const event& e : input.events) {
        if (e.type == event::kind::wheel) {
            turn_wheel(scroll, board, input.pointer, e.wheel_rows);
        }
    }
    const std::optional<std::size_t> typing_into =
        follow_keys(view.focus, board, history, scroll, input.events);

    const row_reach reach = rows_to_visit(input.pointer.y);
    // The rows a frame visits lie in one block of memory per group, and
    // while the board sleeps between events other programs push those
    // blocks out of the processor's caches. Fetched one after another as
    // the columns are drawn, each waits out a trip to memory; asked for all
    // at once before the first is needed, the trips overlap. Only the speed
    // changes: a frame on cold caches takes a third to two fifths less time
    // (bench/frame_bench, ColdBoardFrame). (Here and not in a function of
    // its own: the compiler counts a prefetch as no effect and would drop
    // the call to such a function.)
    for (std::size_t i = 0; i < n; ++i) {
        const group& g = board[i];
        const std::size_t first = scroll.columns[i].first_shown;
        const auto* rows = reinterpret_cast<const char*>(g.things.data() + first);
        const std::size_t bytes = std::min(rows_from(g, first), reach.drawn_end) * sizeof(thing);
        for (std::size_t at = 0; at < bytes; at += cache_line) {
            __builtin_prefetch(rows + at);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        draw_group(c, board, history, i, column_at(i, n), input, reach, entry, scroll);
    }
    for (std::size_t i = 0; i < n; ++i) {
        act_on_rows(c, board, history, i, column_at(i, n), input, reach,
                    scroll.columns[i].first_shown);
    }

    // A Backspace may have taken the focused thing, or rows from the bottom
    // of a scrolled column: the ring goes to what is left, and the column
    // scrolls back from the next frame on.
    const bool backspace = input.global_key == key_id::backspace;
    if (backspace) {
        fit_focus(view.focus, board);
    }
    draw_focus_ring(c, view.focus, board, scroll);
    if (backspace) {
        fit_scroll(scroll, board);
    }
    // Typing starts once the frame is done, as after a click on the add
    // button; a thing finished in the frame before has been appended by
    // now, and a click on an add button in this frame has the last word.
    if (typing_into && entry.stage != entry_stage::typing) {
        start_typing(entry, board[*typing_into].name);
    }
}

void board_frame(canvas& c, board& board, edit_history& history, const frame_input& input,
                 text_entry& entry) {
    board_view seen_afresh;
    board_frame(c, board, history, input, entry, seen_afresh);
}

} // namespace todo
