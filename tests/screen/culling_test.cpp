// The board frame visits only the rows that can be seen or reached. These
// tests hold it to a walk over every row, the board frame as it was before
// it skipped anything, kept here as the reference: for a table of boards,
// pointer positions and inputs, and for seeded random ones, both must leave
// the same picture in the window, the same board and the same text entry.
//
// "The same picture" is compared on the calls that can change a pixel of
// the window: calls lying wholly outside it are left out, and so is a line
// that repeats the call kept just before it, since drawing the same opaque
// line twice gives the same pixels. The draw list the window shows applies
// the same two rules. Rows below the window draw only their divider inside
// it, and it is the same line for every row of a column.
//
// Columns may be scrolled: the reference then walks every row from the
// column's first shown thing on, each drawn and hit-tested where it is
// shown, and the boards, pointers and inputs are tried on scrolled columns
// too.
#include "board_frame.hpp"
#include "recording_canvas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace todo {
namespace {

using testing::call;
namespace colors = board_colors;

// The board frame before culling: both passes over every row of every
// group, from each column's first shown thing on (`first`, one per group,
// kept within its limit at the frame's start and end as the board frame
// keeps it; a commit scrolls its column to the end).
void reference_frame(canvas& c, todo::board& board, const frame_input& input, text_entry& entry,
                     std::vector<std::size_t>& first) {
    const std::size_t n = board.size();
    if (n == 0) {
        return;
    }
    const auto limit = [&](std::size_t i) {
        const std::size_t things = board[i].things.size();
        return things > 11 ? things - 11 : 0;
    };
    first.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        first[i] = std::min(first[i], limit(i));
    }
    for (std::size_t i = 0; i < n; ++i) {
        const group& g = board[i];
        const column_layout col = column_at(i, n);
        if (entry.stage == entry_stage::finished && entry.group == g.name) {
            board.append_thing(i, entry.text);
            entry.stage = entry_stage::off;
            first[i] = limit(i);
        }
        const rect add_button = add_button_rect(col);
        c.fill_rect(add_button, colors::add_button);
        if (input.global_click && contains(add_button, input.pointer)) {
            entry.stage = entry_stage::typing;
            entry.text.clear();
            entry.group = g.name;
        }
        c.outline_rect({col.x, 0, col.width, 600}, colors::frame_line);
        c.outline_rect({col.x, 0, col.width, 50}, colors::frame_line);
        c.text(show_group_name(g.name), {col.x + 10, 10}, colors::label, {col.x, 0, col.width, 50});
        for (std::size_t j = first[i]; j < g.things.size(); ++j) {
            const int y = row_top(j - first[i]);
            const thing& t = g.things[j];
            c.line({col.x + col.width / 2, 50}, {col.x + col.width / 2, 600}, colors::frame_line);
            c.outline_rect(row_rect(col, y), colors::frame_line);
            c.text(show_thing_name(t.text), {col.x + (t.done ? 110 : 10), y},
                   t.done ? colors::done_text : colors::not_done_text, row_rect(col, y));
        }
        draw_scroll_cue(c, col, g.things.size(), first[i]);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const group& g = board[i];
        const column_layout col = column_at(i, n);
        for (std::size_t j = first[i]; j < g.things.size(); ++j) {
            const int y = row_top(j - first[i]);
            if (input.global_key == key_id::backspace &&
                contains(row_rect(col, y), input.pointer)) {
                board.delete_thing(i, j);
            }
            const rect checkbox = checkbox_rect(col, y);
            c.fill_rect(checkbox, colors::checkbox);
            if (input.global_click && contains(checkbox, input.pointer)) {
                board.flip_done(i, j);
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        first[i] = std::min(first[i], limit(i));
    }
}

// The same with no column scrolled.
void reference_frame(canvas& c, todo::board& board, const frame_input& input, text_entry& entry) {
    std::vector<std::size_t> first;
    reference_frame(c, board, input, entry, first);
}

// Records the calls that can change a pixel of the 800 x 600 window.
class window_recorder final : public canvas {
  public:
    std::vector<call> calls;

    void clear(color c) override { calls.push_back({call::kind::clear, c, {}, {}, {}, {}}); }
    void fill_rect(rect r, color c) override {
        if (touches_window(r)) {
            calls.push_back(testing::fill(r, c));
        }
    }
    void outline_rect(rect r, color c) override {
        if (touches_window(r)) {
            calls.push_back(testing::outline(r, c));
        }
    }
    void line(point a, point b, color c) override {
        // A line 4 pixels thick lies within 2 pixels of its axis.
        const rect bounds{std::min(a.x, b.x) - 2, std::min(a.y, b.y) - 2, std::abs(a.x - b.x) + 5,
                          std::abs(a.y - b.y) + 5};
        const call drawn = testing::line(a, b, c);
        if (touches_window(bounds) && (calls.empty() || calls.back() != drawn)) {
            calls.push_back(drawn);
        }
    }
    void text(std::string_view s, point at, color c, rect clip) override {
        // A text's box starts at `at` and grows only right and down, and
        // draws only inside its clip.
        const rect reach{at.x, at.y, clip.x + clip.w - at.x, clip.y + clip.h - at.y};
        if (!s.empty() && touches_window(reach) && touches_window(clip)) {
            calls.push_back(testing::text(std::string(s), at, c, clip));
        }
    }

  private:
    static bool touches_window(rect r) {
        return r.w > 0 && r.h > 0 && r.x < screen_width &&
               r.y<screen_height&& static_cast<long long>(r.x) + r.w> 0 &&
               static_cast<long long>(r.y) + r.h > 0;
    }
};

struct frame_outcome {
    std::vector<call> picture;
    todo::board board;
    text_entry entry;
    std::vector<std::size_t> first; // each column's first shown thing after the frame
};

frame_outcome run_culled(todo::board board, const frame_input& input, text_entry entry,
                         const std::vector<std::size_t>& first = {}) {
    window_recorder canvas;
    board_view view;
    for (const std::size_t f : first) {
        view.scroll.columns.push_back({f, 0});
    }
    board_frame(canvas, board, input, entry, view);
    std::vector<std::size_t> after;
    for (const column_scroll& column : view.scroll.columns) {
        after.push_back(column.first_shown);
    }
    return {std::move(canvas.calls), std::move(board), std::move(entry), std::move(after)};
}

frame_outcome run_reference(todo::board board, const frame_input& input, text_entry entry,
                            std::vector<std::size_t> first = {}) {
    window_recorder canvas;
    reference_frame(canvas, board, input, entry, first);
    return {std::move(canvas.calls), std::move(board), std::move(entry), std::move(first)};
}

// Equal, or the first thing that differs.
::testing::AssertionResult same_outcome(const frame_outcome& culled,
                                        const frame_outcome& reference) {
    const auto& a = culled.picture;
    const auto& b = reference.picture;
    const auto [in_a, in_b] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (in_a != a.end() || in_b != b.end()) {
        std::ostringstream at;
        at << "pictures differ at call " << (in_a - a.begin()) << " of " << a.size() << " / "
           << b.size() << ": culled ";
        if (in_a != a.end()) {
            at << *in_a;
        } else {
            at << "(end)";
        }
        at << ", every row ";
        if (in_b != b.end()) {
            at << *in_b;
        } else {
            at << "(end)";
        }
        return ::testing::AssertionFailure() << at.str();
    }
    if (culled.board != reference.board) {
        for (std::size_t i = 0; i < culled.board.size(); ++i) {
            if (culled.board[i] != reference.board[i]) {
                return ::testing::AssertionFailure()
                       << "boards differ in group " << i << " (" << culled.board[i].things.size()
                       << " / " << reference.board[i].things.size() << " things)";
            }
        }
    }
    if (culled.entry.stage != reference.entry.stage || culled.entry.text != reference.entry.text ||
        culled.entry.group != reference.entry.group) {
        return ::testing::AssertionFailure() << "text entries differ";
    }
    if (culled.first != reference.first && !culled.board.empty()) {
        return ::testing::AssertionFailure() << "scroll offsets differ";
    }
    return ::testing::AssertionSuccess();
}

// Group i holds lengths[i % lengths.size()] things "t<i>.<j>", every third
// one done.
todo::board board_of(std::size_t groups, const std::vector<std::size_t>& lengths) {
    todo::board::builder board;
    for (std::size_t i = 0; i < groups; ++i) {
        std::vector<thing> things(lengths[i % lengths.size()]);
        for (std::size_t j = 0; j < things.size(); ++j) {
            things[j].text = "t" + std::to_string(i) + "." + std::to_string(j);
            things[j].done = (i + j) % 3 == 0;
        }
        board.add("g" + std::to_string(i), std::move(things));
    }
    return board.take();
}

std::string lengths_text(const std::vector<std::size_t>& lengths) {
    std::string out;
    for (std::size_t length : lengths) {
        if (!out.empty()) {
            out += '/';
        }
        out += std::to_string(length);
    }
    return out;
}

point centre(rect r) {
    return {r.x + r.w / 2, r.y + r.h / 2};
}

struct pointer_case {
    std::string what;
    point at;
};

// Where the table puts the pointer on a board of n groups: mostly in the
// second column (the first on a board of one group), the one a pending
// commit also goes to.
std::vector<pointer_case> pointers_for(std::size_t n) {
    const column_layout col = column_at(n > 1 ? 1 : 0, std::max<std::size_t>(n, 1));
    const column_layout first = column_at(0, std::max<std::size_t>(n, 1));
    return {
        {"on the checkbox of row 3", centre(checkbox_rect(col, row_top(3)))},
        {"on the checkbox of row 10, the last in the window",
         centre(checkbox_rect(col, row_top(10)))},
        {"at y = 599, the window's last line", {col.x + 2, 599}},
        {"at y = 600, just below the window", {col.x + 2, 600}},
        {"on the checkbox of row 11, below the window", centre(checkbox_rect(col, row_top(11)))},
        {"on the checkbox of row 1,999", centre(checkbox_rect(col, row_top(1999)))},
        {"where the first checkbox of row 3 reaches into the next column",
         {first.x + 103, row_top(3) + 25}},
        {"right of the window, at the height of row 3's checkboxes", {805, row_top(3) + 25}},
        {"on the add button", centre(add_button_rect(col))},
    };
}

struct input_case {
    const char* what;
    bool click;
    key_id key;
};

const std::vector<input_case> inputs{
    {"no input", false, key_id::none},
    {"a click", true, key_id::none},
    {"Backspace", false, key_id::backspace},
    {"a click and Backspace", true, key_id::backspace},
};

TEST(Culling, TableOfBoardsPointersAndInputsMatchesTheWalkOverEveryRow) {
    struct board_case {
        std::size_t groups;
        std::vector<std::size_t> lengths;
    };
    std::vector<board_case> boards;
    for (std::size_t groups : {0, 1, 3, 8, 27}) {
        for (std::size_t length : {0, 10, 11, 12, 2000}) {
            boards.push_back({groups, {length}});
        }
    }
    // Every length side by side, neighbours differing.
    boards.push_back({8, {0, 10, 11, 12, 2000}});
    boards.push_back({27, {2000, 12, 11, 10, 0}});
    // 801 groups, most of them narrower than a pixel: the short lengths side
    // by side with one long list in forty (the second column's among them),
    // in place of uniform boards, which would take this test too long.
    std::vector<std::size_t> sparse;
    for (std::size_t k = 0; k < 40; ++k) {
        sparse.push_back(k == 1 ? 2000 : std::vector<std::size_t>{0, 10, 11, 12}[k % 4]);
    }
    boards.push_back({801, sparse});

    for (const board_case& shape : boards) {
        const todo::board board = board_of(shape.groups, shape.lengths);
        // Idle, and with a finished thing to commit to the pointer's column
        // in this frame. The commit appends it at the list's end: on lists
        // of up to 12 things that is in the window's last rows or just below
        // them, where it matters; after 2,000 things the random test has it.
        std::vector<bool> commits{false};
        if (*std::max_element(shape.lengths.begin(), shape.lengths.end()) <= 12) {
            commits.push_back(true);
        }
        // Every column as far as it goes, and half as far: a list of 12 by
        // one row, one of 2,000 to its middle or its end.
        struct scroll_case {
            const char* what;
            std::vector<std::size_t> first;
        };
        std::vector<scroll_case> scrolls{{"", {}}};
        if (*std::max_element(shape.lengths.begin(), shape.lengths.end()) > 11) {
            scroll_case middle{", scrolled half way", {}};
            scroll_case end{", scrolled to the end", {}};
            for (const group& g : board) {
                const std::size_t limit = g.things.size() > 11 ? g.things.size() - 11 : 0;
                middle.first.push_back((limit + 1) / 2);
                end.first.push_back(limit);
            }
            scrolls.push_back(std::move(middle));
            scrolls.push_back(std::move(end));
        }
        for (const pointer_case& pointer : pointers_for(shape.groups)) {
            for (const input_case& in : inputs) {
                for (const bool commit : commits) {
                    for (const scroll_case& scroll : scrolls) {
                        frame_input input;
                        input.pointer = pointer.at;
                        input.global_click = in.click;
                        input.global_key = in.key;
                        text_entry entry;
                        if (commit) {
                            entry = {entry_stage::finished, "new thing",
                                     shape.groups > 1 ? "g1" : "g0"};
                        }
                        EXPECT_TRUE(same_outcome(run_culled(board, input, entry, scroll.first),
                                                 run_reference(board, input, entry, scroll.first)))
                            << shape.groups << (shape.groups == 1 ? " group" : " groups") << " of "
                            << lengths_text(shape.lengths) << " things, " << pointer.what << " ("
                            << pointer.at.x << ", " << pointer.at.y << "), " << in.what
                            << (commit ? ", a commit pending" : "") << scroll.what;
                    }
                }
            }
        }
    }
}

// A random board: mostly short lists, now and then a long one, some texts
// long enough to be shortened.
todo::board random_board(std::mt19937& rng) {
    // 801 groups only now and then: their frames are the slowest to compare.
    static const std::size_t group_counts[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 21, 27, 40, 100};
    const std::size_t n = rng() % 50 == 0 ? 801 : group_counts[rng() % std::size(group_counts)];
    todo::board::builder board;
    for (std::size_t i = 0; i < n; ++i) {
        const bool long_list = rng() % (n > 30 ? 200 : 10) == 0;
        std::vector<thing> things(rng() % (long_list ? 3000 : 26));
        for (std::size_t j = 0; j < things.size(); ++j) {
            things[j].text = std::to_string(j) + (rng() % 4 == 0 ? " and more" : "");
            things[j].done = rng() % 2 == 0;
        }
        board.add("group " + std::to_string(i), std::move(things));
    }
    return board.take();
}

// Anywhere from left of and above the window to right of and far below it,
// often on a row boundary or on the window's last lines.
point random_pointer(std::mt19937& rng, const todo::board& board) {
    std::size_t longest = 0;
    for (const group& g : board) {
        longest = std::max(longest, g.things.size());
    }
    const int x = static_cast<int>(rng() % 940) - 20;
    switch (rng() % 4) {
    case 0:
        return {x, static_cast<int>(rng() % 720) - 20};
    case 1:
        return {x, 598 + static_cast<int>(rng() % 4)};
    default:
        return {x, row_top(rng() % (longest + 3)) + static_cast<int>(rng() % 51)};
    }
}

TEST(Culling, RandomFramesMatchTheWalkOverEveryRow) {
    std::mt19937 rng(20261215);
    constexpr int boards = 200;
    constexpr int frames_per_board = 6;
    for (int round = 0; round < boards; ++round) {
        todo::board culled_board = random_board(rng);
        todo::board reference_board = culled_board;
        text_entry culled_entry;
        text_entry reference_entry;
        // Half the boards scrolled: each column anywhere from its top to
        // past its end (which the frame takes back to the end).
        std::vector<std::size_t> culled_first;
        if (rng() % 2 == 0) {
            for (const group& g : culled_board) {
                culled_first.push_back(rng() % 3 == 0 ? 0 : rng() % (g.things.size() + 2));
            }
        }
        std::vector<std::size_t> reference_first = culled_first;
        for (int frame = 0; frame < frames_per_board; ++frame) {
            frame_input input;
            input.pointer = random_pointer(rng, culled_board);
            input.global_click = rng() % 2 == 0;
            const key_id keys[] = {key_id::none, key_id::backspace, key_id::other};
            input.global_key = keys[rng() % 3];
            if (rng() % 4 == 0 && !culled_board.empty()) {
                // A finished thing for a group of the board, or for no group.
                const std::size_t target = rng() % (culled_board.size() + 1);
                culled_entry = {entry_stage::finished, "made " + std::to_string(frame),
                                target < culled_board.size() ? culled_board[target].name
                                                             : "no such group"};
                reference_entry = culled_entry;
            }
            const std::size_t groups = culled_board.size();
            frame_outcome culled =
                run_culled(std::move(culled_board), input, culled_entry, culled_first);
            frame_outcome reference =
                run_reference(std::move(reference_board), input, reference_entry, reference_first);
            ASSERT_TRUE(same_outcome(culled, reference))
                << "seeded round " << round << ", frame " << frame << ": " << groups
                << " groups, pointer (" << input.pointer.x << ", " << input.pointer.y << "), click "
                << input.global_click << ", key " << static_cast<int>(input.global_key);
            culled_board = std::move(culled.board);
            reference_board = std::move(reference.board);
            culled_entry = std::move(culled.entry);
            reference_entry = std::move(reference.entry);
            culled_first = std::move(culled.first);
            reference_first = std::move(reference.first);
        }
    }
}

TEST(Culling, AFrameOverThousandsOfRowsVisitsTheWindowsRowsAndThePointersOnly) {
    // Every call, also those outside the window: what the frame visits.
    const auto calls_of = [](void (*frame)(canvas&, todo::board&, const frame_input&, text_entry&),
                             todo::board board, point pointer) {
        testing::recording_canvas canvas;
        frame_input input;
        input.pointer = pointer;
        text_entry entry;
        frame(canvas, board, input, entry);
        return canvas.calls;
    };
    const todo::board many = board_of(1, {2000});
    const todo::board twelve = board_of(1, {12});
    // Both columns have rows below the window, and so a cue, which shows
    // how many and differs between them; the rows are compared without it.
    const auto without_cue = [](std::vector<call> calls) {
        std::erase_if(calls, [](const call& k) { return k.c == scroll_cue_color; });
        return calls;
    };
    // The eleven rows in the window and the first below it, whose divider
    // crosses the last one's text: exactly the walk over a list of twelve.
    const auto idle = calls_of(board_frame, many, {400, 20});
    EXPECT_EQ(without_cue(idle), without_cue(calls_of(reference_frame, twelve, {400, 20})));
    EXPECT_EQ(idle.size(), without_cue(idle).size() + 1) << "one cue for the one column";

    // With the pointer on row 1,999 that row is visited too, in its turn in
    // each pass: the twelve rows' calls with row 1,999's after each pass.
    const auto pointed = without_cue(calls_of(board_frame, many, {400, row_top(1999) + 1}));
    const auto rows = without_cue(idle);
    const column_layout col = column_at(0, 1);
    const int y = row_top(1999);
    std::vector<call> expected(rows.begin(), rows.end() - 12);
    expected.push_back(testing::line({400, 50}, {400, 600}, colors::frame_line));
    expected.push_back(testing::outline(row_rect(col, y), colors::frame_line));
    expected.push_back(testing::text("t0.1999", {10, y}, colors::not_done_text, row_rect(col, y)));
    expected.insert(expected.end(), rows.end() - 12, rows.end());
    expected.push_back(testing::fill(checkbox_rect(col, y), colors::checkbox));
    EXPECT_EQ(pointed, expected);
}

TEST(Culling, RowsVisitedAreThoseDrawnIntoTheWindowAndThoseSpanningThePointersY) {
    // Against the geometry itself, over stretches of positions around the
    // window's edge, a long list's end and the point where row tops stop
    // growing, for pointer heights on and around each boundary.
    const column_layout whole = column_at(0, 1);
    const auto spans = [&](std::size_t j, int y) {
        return contains(row_rect(whole, row_top(j)), {0, y});
    };
    // Rows intersecting the window, and the first below it for its divider.
    const auto drawn = [](std::size_t j) {
        return row_top(j) < 600 || (j > 0 && row_top(j - 1) < 600);
    };
    const std::size_t stretches[][2] = {{0, 40},
                                        {1980, 2020},
                                        {last_distinct_row - 30, last_distinct_row + 30},
                                        {std::size_t{1} << 40, (std::size_t{1} << 40) + 5}};
    const int saturated = row_top(last_distinct_row);
    const int heights[] = {std::numeric_limits<int>::min(),
                           -1,
                           0,
                           49,
                           50,
                           99,
                           100,
                           599,
                           600,
                           649,
                           650,
                           row_top(1999) + 49,
                           row_top(2000),
                           row_top(last_distinct_row - 1),
                           saturated - 1,
                           saturated,
                           saturated + 49,
                           saturated + 50,
                           std::numeric_limits<int>::max()};
    for (const int y : heights) {
        const row_reach reach = rows_to_visit(y);
        for (const auto& stretch : stretches) {
            for (std::size_t j = stretch[0]; j < stretch[1]; ++j) {
                const bool visit = drawn(j) || spans(j, y);
                // The next visit from j: j itself, or beyond it the first row
                // to visit, which within the stretch must be the first one
                // the geometry asks for.
                std::size_t wanted = j;
                while (wanted < stretch[1] && !(drawn(wanted) || spans(wanted, y))) {
                    ++wanted;
                }
                const std::size_t next = reach.next(j);
                if (wanted < stretch[1]) {
                    EXPECT_EQ(next, wanted) << "row " << j << ", pointer y " << y;
                } else {
                    EXPECT_GE(next, stretch[1]) << "row " << j << ", pointer y " << y;
                }
                EXPECT_EQ(next == j, visit) << "row " << j << ", pointer y " << y;
            }
        }
    }
}

} // namespace
} // namespace todo
