// Scrolled columns in whole board frames: the wheel, the limits it stops
// at, hit-tests on the rows as shown, a commit and a deletion in a scrolled
// column, and the cue of rows out of sight.
#include "board_frame.hpp"
#include "frame.hpp"
#include "recording_canvas.hpp"
#include "viewed_board.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace todo {
namespace {

using testing::call;
namespace colors = board_colors;

// Groups "g<i>" with the given numbers of things "t<i>.<j>", none done.
board board_of(const std::vector<int>& lengths) {
    // Lengths {2, 1} give g0 with t0.0 and t0.1, and g1 with t1.0. No text occurs twice on the
    // board, so the tests below can tell which thing was hit from its text alone.
    board::builder built;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        std::vector<thing> things;
        for (int j = 0; j < lengths[i]; ++j) {
            things.push_back({"t" + std::to_string(i) + "." + std::to_string(j), false, {}});
        }
        built.add("g" + std::to_string(i), things);
    }
    return built.take();
}

using testing::wheel;

// A board whose columns a test scrolls to given offsets.
struct scrolled_board : testing::viewed_board {
    explicit scrolled_board(todo::board b) { groups = std::move(b); }

    std::size_t first(std::size_t column) const { return first_shown(view.scroll, column); }
    void scroll_to(const std::vector<std::size_t>& firsts) {
        // Replaces the offsets of all columns, so the list needs one entry for each column that
        // the test wants scrolled.
        view.scroll.columns.clear();
        for (std::size_t f : firsts) {
            view.scroll.columns.push_back({f, 0});
        }
    }
};

// The thing's text drawn, not done, at the start of a column's row.
std::optional<std::string> text_drawn_at(const std::vector<call>& calls, const column_layout& col,
                                         int row_y) {
    // A row is recognised by the exact position of its text, and the first match wins. An empty
    // result means that no undone thing starts there; one drawn in another colour is not found
    // either.
    for (const call& k : calls) {
        if (k.type == call::kind::text && k.a == point{col.x + 10, row_y} &&
            k.c == colors::not_done_text) {
            return k.text;
        }
    }
    return std::nullopt;
}

// First reads from the drawing what a row shows, then acts on that row in new boards and checks
// that this very thing changed. Drawing and hit-testing are thus held to the same offset, without
// the test working out the index itself.
TEST(Scrolling, BackspaceAndCheckboxActOnTheThingDrawnUnderThePointer) {
    struct case_ {
        const char* what;
        std::vector<int> lengths;
        std::vector<std::size_t> firsts;
    };
    // Eleven rows fit, so the largest offset is the length minus 11: 19 for 30 things, 29 for 40,
    // 1 for 12. Lengths and offsets run in parallel, one of each per column.
    const std::vector<case_> cases{
        {"one column at its top", {30}, {0}},
        {"one column one row down", {30}, {1}},
        {"one column at its end", {30}, {19}},
        {"three columns, each scrolled its own way", {30, 12, 40}, {7, 1, 29}},
        {"four columns, one that fits among them", {25, 3, 60, 25}, {14, 0, 33, 5}},
        {"eight columns: checkboxes reach into the next",
         {20, 20, 20, 20, 20, 20, 20, 20},
         {0, 9, 1, 8, 2, 7, 3, 6}},
    };
    for (const case_& c : cases) {
        const std::size_t n = c.lengths.size();
        for (std::size_t i = 0; i < n; ++i) {
            const column_layout col = column_at(i, n);
            // The top row, one in the middle, and the last of the eleven.
            for (const std::size_t shown : {0u, 4u, 10u}) {
                // Skips rows below the end of a short column: with 3 things at offset 0, row 0 is
                // tried and rows 4 and 10 are not.
                if (c.firsts[i] + shown >= static_cast<std::size_t>(c.lengths[i])) {
                    continue;
                }
                const int y = row_top(shown);
                // What this row of this column shows before anything acts.
                scrolled_board look(board_of(c.lengths));
                // The look, the click and the deletion each get their own board with the same
                // offsets, because an action would change what the next one finds.
                look.scroll_to(c.firsts);
                const auto drawn = text_drawn_at(look.frame(), col, y);
                // Stops here if the row is empty, as the text is dereferenced below.
                ASSERT_TRUE(drawn.has_value()) << c.what << ", column " << i << ", row " << shown;

                const rect box = checkbox_rect(col, y);
                scrolled_board clicked(board_of(c.lengths));
                clicked.scroll_to(c.firsts);
                // Aims inside the drawn box itself, not at the column. With eight columns the box
                // reaches into the neighbour, and the click must still count for the column that
                // owns it.
                clicked.frame({testing::click()}, {box.x + 7, box.y + 7});
                scrolled_board deleted(board_of(c.lengths));
                deleted.scroll_to(c.firsts);
                // Near the left edge of the column and halfway down the row, which is 50 pixels
                // high (550 for eleven rows).
                deleted.frame({testing::key(key_id::backspace)}, {col.x + 2, y + 25});

                // An untouched copy to compare against. A click moves nothing, so its indices
                // still match those of the clicked board; a deletion shifts the later things, so
                // that board is checked by text and by count.
                const todo::board before = board_of(c.lengths);
                for (std::size_t g = 0; g < n; ++g) {
                    for (std::size_t j = 0; j < before[g].things.size(); ++j) {
                        const bool is_drawn = before[g].things[j].text == *drawn;
                        // Checks the things of all groups, so a second flip elsewhere fails as
                        // well as a missing one.
                        EXPECT_EQ(clicked.groups[g].things[j].done, is_drawn)
                            << c.what << ": click on column " << i << ", row " << shown
                            << " showing " << *drawn << "; group " << g << " thing " << j;
                    }
                    const auto& left = deleted.groups[g].things;
                    const bool gone = std::none_of(
                        left.begin(), left.end(), [&](const thing& t) { return t.text == *drawn; });
                    // Only the column under the pointer loses a thing, and just one.
                    EXPECT_EQ(left.size(), before[g].things.size() - (g == i ? 1 : 0))
                        << c.what << ": Backspace over column " << i << ", row " << shown;
                    if (g == i) {
                        EXPECT_TRUE(gone) << c.what << ": Backspace over " << *drawn;
                    }
                }
            }
        }
    }
}

TEST(Scrolling, TheWheelMovesTheColumnUnderThePointerWithinItsLimits) {
    struct case_ {
        const char* what;
        int things;
        // Separate frames matter for the fractions: what is left of a turn has to survive until
        // the next frame.
        std::vector<float> turns; // one frame each
        std::size_t first;
    };
    // Three turns of 0.4 make 1.2, one row with 0.2 left; a further 0.9 makes 1.1 and gives the
    // second row. After 3, turning back 0.5 and then 0.6 makes 1.1, so one row back to 2; rounding
    // the total of 1.9 down would give 1. Turning 100 stops at 19 and the excess is not kept, so
    // one notch up shows at once as 18.
    const std::vector<case_> cases{
        {"three notches down", 30, {1, 1, 1}, 3},
        {"down then up", 30, {1, 1, 1, -1}, 2},
        {"up at the top stays", 30, {-1, -5}, 0},
        {"far down stops at the last thing on the last row", 30, {100}, 19},
        {"past the end, then one up", 30, {100, -1}, 18},
        {"twelve things scroll by one row", 12, {1, 1, 1}, 1},
        {"eleven things fit and never scroll", 11, {1, 5}, 0},
        {"no things", 0, {1}, 0},
        {"a touchpad's fractions add up to rows", 30, {0.4f, 0.4f, 0.4f}, 1},
        {"and on to the next row", 30, {0.4f, 0.4f, 0.4f, 0.9f}, 2},
        {"fractions that turn back", 30, {3, -0.5f, -0.6f}, 2},
        {"a fraction pushing past the top is dropped", 30, {-0.7f, 0.5f}, 0},
        {"a fraction pushing past the end is dropped", 30, {50, 0.7f, -0.5f}, 19},
    };
    for (const case_& c : cases) {
        // The second column is long enough to scroll in each case, so its staying at 0 is a real
        // check.
        scrolled_board b(board_of({c.things, 30}));
        for (const float turn : c.turns) {
            // With two columns in a window 800 wide, x 200 lies in the first.
            b.frame({wheel(turn)}, {200, 300});
        }
        EXPECT_EQ(b.first(0), c.first) << c.what;
        EXPECT_EQ(b.first(1), 0u) << c.what << ": the other column stays";
    }

    // Several turns in one frame all count; the pointer's column takes them,
    // also over its header.
    scrolled_board two(board_of({30, 30}));
    // The turns sum within the frame to three rows; y 20 is above the first row, which starts at
    // 50.
    two.frame({wheel(1), wheel(1), wheel(1)}, {600, 20});
    EXPECT_EQ(two.first(0), 0u);
    EXPECT_EQ(two.first(1), 3u);

    // Between columns and outside the window nothing scrolls.
    for (const point at : {point{532, 300}, point{799, 300}, point{-1, 300}, point{800, 300}}) {
        scrolled_board three(board_of({30, 30, 30}));
        three.frame({wheel(2)}, at);
        for (std::size_t i = 0; i < 3; ++i) {
            // All three columns have room to scroll, so a turn taken by the wrong one would show
            // as 2.
            EXPECT_EQ(three.first(i), 0u) << "pointer at x " << at.x;
        }
    }
}

TEST(Scrolling, TheWheelIsNotAClick) {
    // Over a checkbox and over an add button: nothing flips, no typing.
    scrolled_board b(board_of({30}));
    const rect box = checkbox_rect(column_at(0, 1), row_top(2));
    // The first turn goes down and the second goes back up, so both have a row to move while the
    // pointer is over something clickable.
    b.frame({wheel(1)}, {box.x + 5, box.y + 5});
    const rect add = add_button_rect(column_at(0, 1));
    b.frame({wheel(-1)}, {add.x + 5, add.y + 5});
    for (const thing& t : b.groups[0].things) {
        EXPECT_FALSE(t.done) << t.text;
    }
    EXPECT_EQ(b.entry.stage, entry_stage::off);
}

// Sets the entry to finished directly, skipping the typing, so that a single board frame has to
// append the thing, scroll to it and draw it.
TEST(Scrolling, ACommitBringsTheNewThingIntoSightOnTheLastRow) {
    struct case_ {
        const char* what;
        int things;
        std::size_t first_before;
        std::size_t first_after;
        std::size_t new_row; // the row as shown where the new thing is drawn
    };
    // The new offset follows from the length after the commit, not from the old offset: 11 things
    // become 12 and need offset 1, and 30 become 31 and need 20, wherever the column stood before.
    // Up to 11 things the offset stays 0 and the new row is the old length.
    const std::vector<case_> cases{
        {"a column that still fits", 5, 0, 0, 5},
        {"the eleventh thing fills the last row", 10, 0, 0, 10},
        {"the twelfth scrolls the column by one", 11, 0, 1, 10},
        {"a column scrolled to its middle", 30, 7, 20, 10},
        {"a column at its top", 30, 0, 20, 10},
        {"a column at its end", 30, 19, 20, 10},
    };
    for (const case_& c : cases) {
        scrolled_board b(board_of({c.things, 30}));
        // The second column stands at 4 and must stay there, as the commit belongs to the first.
        b.scroll_to({c.first_before, 4});
        b.entry = {entry_stage::finished, "new", "g0"};
        const auto calls = b.frame();
        EXPECT_EQ(b.first(0), c.first_after) << c.what;
        EXPECT_EQ(b.first(1), 4u) << c.what;
        // Looks in the calls of the committing frame itself: the new thing may not wait for the
        // next one to appear.
        EXPECT_EQ(text_drawn_at(calls, column_at(0, 2), row_top(c.new_row)),
                  std::optional<std::string>("new"))
            << c.what;
    }
}

TEST(Scrolling, ADeletionThatWouldLeaveEmptyRowsScrollsTheColumnBack) {
    struct case_ {
        const char* what;
        int things;
        std::size_t first_before;
        std::size_t first_after;
    };
    // Deleting one of 30 leaves 29, whose largest offset is 18, so only 19 has to give way. With
    // 12 things the rest fit, and the offset returns to 0.
    const std::vector<case_> cases{
        {"at its end: back by one", 30, 19, 18},
        {"in its middle: stays", 30, 7, 7},
        {"one row from the end: stays", 30, 18, 18},
        {"twelve things, one row down: back to the top", 12, 1, 0},
    };
    for (const case_& c : cases) {
        scrolled_board b(board_of({c.things}));
        b.scroll_to({c.first_before});
        const int y = row_top(3);
        b.frame({testing::key(key_id::backspace)}, {300, y + 10});
        // Without a deletion the offsets below would say nothing, so the case stops here.
        ASSERT_EQ(b.groups[0].things.size(), static_cast<std::size_t>(c.things - 1)) << c.what;
        EXPECT_EQ(b.first(0), c.first_after) << c.what;
        // The next frame fills every row of the window again.
        const auto calls = b.frame();
        // Row 10 is the last in the window; a thing drawn there means that no empty rows are left
        // at the bottom.
        EXPECT_TRUE(text_drawn_at(calls, column_at(0, 1), row_top(10)).has_value()) << c.what;
    }
}

TEST(Scrolling, AColumnShrunkByAnotherWayIsFittedBeforeItIsDrawn) {
    scrolled_board b(board_of({30}));
    b.scroll_to({19});
    // Shortens the list behind the view's back, with no event that could adjust the offset. The
    // frame must lower it from 19 to 15 - 11 = 4 before drawing, or the first row would point past
    // the last thing.
    b.groups[0].things.resize(15);
    const auto calls = b.frame();
    EXPECT_EQ(b.first(0), 4u);
    EXPECT_EQ(text_drawn_at(calls, column_at(0, 1), row_top(0)),
              std::optional<std::string>("t0.4"));
}

TEST(ScrollCue, AColumnWithRowsOutOfSightShowsABarForThem) {
    struct case_ {
        const char* what;
        int things;
        std::size_t first;
        rect bar; // in a column of one group
    };
    // The bar stands for the rows shown: 550 pixels for the whole list, its
    // top as far down as the rows above are of the rows that can be above.
    const std::vector<case_> cases{
        {"twelve things at the top", 12, 0, {788, 50, 6, 504}},
        {"twelve things, scrolled", 12, 1, {788, 96, 6, 504}},
        {"22 things, half way", 22, 5, {788, 50 + 275 * 5 / 11, 6, 275}},
        {"2,000 things: never shorter than 8 pixels", 2000, 0, {788, 50, 6, 8}},
        {"2,000 things, at the end", 2000, 1989, {788, 592, 6, 8}},
        {"50,000 things in the middle", 50000, 24994, {788, 50 + 542 * 24994 / 49989, 6, 8}},
    };
    // With 12 things the bar is 550 * 11 / 12 = 504 high, rounded down, which leaves 46 pixels to
    // travel: scrolled by one it starts at 50 + 46 = 96. With 22 things it is 275 high and starts
    // at 50 + 125 = 175. For 2,000 things the share would be 3 pixels, so the minimum of 8
    // applies, and the travel is then 550 - 8 = 542.
    for (const case_& c : cases) {
        EXPECT_EQ(scroll_cue_rect(column_at(0, 1), c.things, c.first), c.bar) << c.what;
        scrolled_board b(board_of({c.things}));
        b.scroll_to({c.first});
        const auto calls = b.frame();
        // Checks the drawing as well as the calculation, and that the bar is drawn once only.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), testing::fill(c.bar, scroll_cue_color)), 1)
            << c.what;
    }
    // In narrower columns the bar keeps inside the right edge.
    EXPECT_EQ(scroll_cue_rect(column_at(2, 4), 30, 0).x, 400 + 200 - 12);
}

TEST(ScrollCue, AColumnThatShowsAllItsThingsHasNone) {
    // 11 is the limit case: one more thing and the column would need a bar.
    for (const int things : {0, 1, 10, 11}) {
        scrolled_board b(board_of({things, 30}));
        const auto calls = b.frame();
        // Counts by colour rather than by place, so a bar drawn anywhere in the short column would
        // be noticed.
        const auto cues = std::count_if(calls.begin(), calls.end(),
                                        [](const call& k) { return k.c == scroll_cue_color; });
        EXPECT_EQ(cues, 1) << things << " things beside a column of 30: only that one has a cue";
        // Height 0 is how the calculation says that there is no bar.
        EXPECT_EQ(scroll_cue_rect(column_at(0, 2), things, 0).h, 0);
    }
}

} // namespace
} // namespace todo
