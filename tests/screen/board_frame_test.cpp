// Whole board frames on a recording canvas: the drawing calls in their
// order, and every action hit-tested at its own step.
#include "board_frame.hpp"
#include "recording_canvas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <string>
#include <vector>

namespace todo {
namespace {

using testing::call;
using testing::recording_canvas;
namespace colors = board_colors;

// The third member starts out empty, so two items with the same text and done flag compare equal.
// The tests rely on this when they check a thing with EXPECT_EQ.
thing item(std::string text, bool done = false) {
    return {std::move(text), done, {}};
}

// Groups are added in list order, and that order decides the column: with four entries the third
// one starts at x = 400. Names may be empty, and so may the list of things.
board board_of(std::vector<std::pair<std::string, std::vector<thing>>> groups) {
    board::builder built;
    for (auto& [name, things] : groups) {
        built.add(name, things);
    }
    return built.take();
}

// n groups "g0".."g{n-1}", each with `rows` things "t<i>.<j>".
board numbered_board(int n, int rows) {
    // Every text is unique and carries its starting position, so "t1.0" found anywhere after a
    // frame shows which thing survived or moved. With rows = 0 the groups have no things, which
    // leaves only headers and add buttons to hit.
    board::builder built;
    for (int i = 0; i < n; ++i) {
        std::vector<thing> things;
        for (int j = 0; j < rows; ++j) {
            things.push_back(item("t" + std::to_string(i) + "." + std::to_string(j)));
        }
        built.add("g" + std::to_string(i), things);
    }
    return built.take();
}

struct frame_result {
    std::vector<call> calls;
    text_entry entry;
};

// Runs exactly one frame. The board is taken by reference, so deletions, flips and commits show in
// the caller's board. The entry is a copy, so its new state is visible only in the returned result
// and must be passed in again to carry on to a next frame.
frame_result run(todo::board& board, point pointer, bool click, key_id key, text_entry entry = {}) {
    recording_canvas canvas;
    frame_input input;
    input.pointer = pointer;
    input.global_click = click;
    input.global_key = key;
    board_frame(canvas, board, input, entry);
    return {canvas.calls, entry};
}

// The group a new thing is being typed for, if one is.
std::optional<std::string> typing_for(const text_entry& entry) {
    // The stage decides, not the group string, because a group's name can itself be empty. A
    // finished or switched-off entry gives nullopt even if its group is still filled in.
    if (entry.stage != entry_stage::typing) {
        return std::nullopt;
    }
    return entry.group;
}

// A thing finished with Return for `group`, not yet appended.
text_entry finished(std::string text, std::string group) {
    return {entry_stage::finished, std::move(text), std::move(group)};
}

// ---------------------------------------------------------------- layout

TEST(BoardLayout, ColumnsDivideTheWindowInWholePixels) {
    struct case_ {
        int n;
        std::vector<int> xs;
        int width;
    };
    // Both values are truncated separately: for three groups the width is 800 / 3 = 266, but the
    // third column starts at 2 * 800 / 3 = 533, not at 2 * 266 = 532. The leftover pixels become
    // gaps between columns, here x = 532 and x = 799, which the hit tests below probe.
    const std::vector<case_> cases{
        {1, {0}, 800},
        {3, {0, 266, 533}, 266},
        {4, {0, 200, 400, 600}, 200},
        {7, {0, 114, 228, 342, 457, 571, 685}, 114},
        {8, {0, 100, 200, 300, 400, 500, 600, 700}, 100},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < c.n; ++i) {
            const column_layout col = column_at(i, c.n);
            EXPECT_EQ(col.x, c.xs[i]) << c.n << " groups, column " << i;
            EXPECT_EQ(col.width, c.width) << c.n << " groups";
        }
    }
}

TEST(BoardLayout, ManyGroupsMultiplyBeforeDividing) {
    // 3000 groups: i * 800 / n, never (800 / n) * i, which would be 0.
    EXPECT_EQ(column_at(2999, 3000).x, 799);
    // 1500 * 800 / 3000 is exactly 400, so the middle column still lands mid-window although each
    // column is 0 pixels wide.
    EXPECT_EQ(column_at(1500, 3000).x, 400);
    EXPECT_EQ(column_at(0, 3000).width, 0);
}

TEST(BoardFrame, EmptyBoardDrawsNothingAndComputesNoLayout) {
    todo::board board;
    // A click, Backspace and a finished entry arrive together, so any step that ran without a
    // group would show up. The layout divides by the number of groups, so with none it must not be
    // computed at all.
    const auto result = run(board, {10, 10}, true, key_id::backspace, finished("x", ""));
    EXPECT_TRUE(result.calls.empty());
    // A finished entry is used up only when its group is reached. With no groups it stays pending,
    // even though its group name is empty.
    EXPECT_EQ(result.entry.stage, entry_stage::finished);
    EXPECT_EQ(result.entry.group, "");
}

// ------------------------------------------------------------ draw order

TEST(BoardFrame, OneGroupDrawsItsColumnInOrder) {
    auto board = board_of({{"Work", {item("mail"), item("plan the week", true), item("")}}});
    // The point (-1, -1) lies above and to the left of everything drawn, so no action can fire and
    // the calls show plain drawing. Other tests use it for the same purpose.
    const auto calls = run(board, {-1, -1}, false, key_id::none).calls;
    using testing::fill, testing::outline, testing::line, testing::text;
    const std::vector<call> expected{
        fill({760, 10, 30, 30}, colors::add_button),
        outline({0, 0, 800, 600}, colors::frame_line),
        outline({0, 0, 800, 50}, colors::frame_line),
        text("Work", {10, 10}, colors::label, {0, 0, 800, 50}),
        line({400, 50}, {400, 600}, colors::frame_line),
        outline({0, 50, 800, 50}, colors::frame_line),
        text("mail", {10, 50}, colors::not_done_text, {0, 50, 800, 50}),
        line({400, 50}, {400, 600}, colors::frame_line),
        outline({0, 100, 800, 50}, colors::frame_line),
        text("plan ...", {110, 100}, colors::done_text, {0, 100, 800, 50}),
        line({400, 50}, {400, 600}, colors::frame_line),
        outline({0, 150, 800, 50}, colors::frame_line),
        text("", {10, 150}, colors::not_done_text, {0, 150, 800, 50}),
        // Pass 2: checkboxes over everything of pass 1.
        fill({93, 68, 14, 14}, colors::checkbox),
        fill({93, 118, 14, 14}, colors::checkbox),
        fill({93, 168, 14, 14}, colors::checkbox),
    };
    // Comparing whole vectors fixes the order and the number of calls as well as their arguments.
    // An extra, missing or swapped call fails, which matters because later calls paint over
    // earlier ones.
    EXPECT_EQ(calls, expected);
}

TEST(BoardFrame, FourGroupsDrawAllColumnsBeforeAnyCheckbox) {
    // Covers a done and a not-done row, a group without things, names that need shortening and an
    // empty name. Columns are 200 wide, so the divider at half the width (100) happens to run
    // through the middle of the checkbox (93 to 106). The checkbox offset itself is a fixed 93, as
    // the 800-wide column in the test above shows.
    auto board = board_of({{"Work", {item("a"), item("b", true)}},
                           {"Home", {}},
                           {"A rather long name", {item("123456789")}},
                           {"", {item("x", true)}}});
    const auto calls = run(board, {-1, -1}, false, key_id::none).calls;
    using testing::fill, testing::outline, testing::line, testing::text;
    const std::vector<call> expected{
        fill({160, 10, 30, 30}, colors::add_button),
        outline({0, 0, 200, 600}, colors::frame_line),
        outline({0, 0, 200, 50}, colors::frame_line),
        text("Work", {10, 10}, colors::label, {0, 0, 200, 50}),
        line({100, 50}, {100, 600}, colors::frame_line),
        outline({0, 50, 200, 50}, colors::frame_line),
        text("a", {10, 50}, colors::not_done_text, {0, 50, 200, 50}),
        line({100, 50}, {100, 600}, colors::frame_line),
        outline({0, 100, 200, 50}, colors::frame_line),
        text("b", {110, 100}, colors::done_text, {0, 100, 200, 50}),
        // A group without things: no divider, no rows.
        fill({360, 10, 30, 30}, colors::add_button),
        outline({200, 0, 200, 600}, colors::frame_line),
        outline({200, 0, 200, 50}, colors::frame_line),
        text("Home", {210, 10}, colors::label, {200, 0, 200, 50}),
        fill({560, 10, 30, 30}, colors::add_button),
        outline({400, 0, 200, 600}, colors::frame_line),
        outline({400, 0, 200, 50}, colors::frame_line),
        text("A rather l...", {410, 10}, colors::label, {400, 0, 200, 50}),
        line({500, 50}, {500, 600}, colors::frame_line),
        outline({400, 50, 200, 50}, colors::frame_line),
        text("12345...", {410, 50}, colors::not_done_text, {400, 50, 200, 50}),
        fill({760, 10, 30, 30}, colors::add_button),
        outline({600, 0, 200, 600}, colors::frame_line),
        outline({600, 0, 200, 50}, colors::frame_line),
        text("", {610, 10}, colors::label, {600, 0, 200, 50}),
        line({700, 50}, {700, 600}, colors::frame_line),
        outline({600, 50, 200, 50}, colors::frame_line),
        text("x", {710, 50}, colors::done_text, {600, 50, 200, 50}),
        fill({93, 68, 14, 14}, colors::checkbox),
        fill({93, 118, 14, 14}, colors::checkbox),
        fill({493, 68, 14, 14}, colors::checkbox),
        fill({693, 68, 14, 14}, colors::checkbox),
    };
    EXPECT_EQ(calls, expected);
}

TEST(BoardFrame, SevenGroupsPlaceDoneTextsOfTheLastColumnAt795) {
    auto board = numbered_board(7, 1);
    // Done texts start 110 pixels into their column whatever its width, so here at 685 + 110 =
    // 795. The column covers 685 to 798, which leaves only four pixels of it for the text.
    board[6].things[0].done = true;
    const auto calls = run(board, {-1, -1}, false, key_id::none).calls;
    // Looks for this single call instead of comparing the whole frame, so the test depends on
    // nothing else that seven columns draw.
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                        testing::text("t6.0", {795, 50}, colors::done_text, {685, 50, 114, 50})),
              calls.end());
}

TEST(BoardFrame, ShorteningCountsCodePoints) {
    struct case_ {
        std::string stored;
        std::string label;
        std::string row;
    };
    // Group names keep up to 13 code points, and longer ones become the first 10 plus "...". Thing
    // names keep up to 8, and longer ones become the first 5 plus "...". The first four rows sit
    // on either side of these limits. In the multi-byte rows a byte count would go wrong: eight
    // two-byte characters are 16 bytes yet must stay whole.
    const std::vector<case_> cases{
        {"1234567890123", "1234567890123", "12345..."},
        {"12345678901234", "1234567890...", "12345..."},
        {"12345678", "12345678", "12345678"},
        {"123456789", "123456789", "12345..."},
        // Each of these is one code point of two, three or four bytes.
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
        {"\xf0\x9f\x8d\x8e\xf0\x9f\x8d\x8e\xf0\x9f\x8d\x8e\xf0\x9f\x8d\x8e\xf0\x9f\x8d\x8e"
         "abcd",
         "\xf0\x9f\x8d\x8e\xf0\x9f\x8d\x8e\xf0\x9f\x8d\x8e\xf0\x9f\x8d\x8e\xf0\x9f\x8d\x8e"
         "abcd",
         "\xf0\x9f\x8d\x8e\xf0\x9f\x8d\x8e\xf0\x9f\x8d\x8e\xf0\x9f\x8d\x8e\xf0\x9f\x8d\x8e..."},
        {"\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"
         "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac",
         "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"
         "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac...",
         "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac..."},
    };
    for (const auto& c : cases) {
        // The same stored text goes through both functions, since the limits differ: "123456789"
        // fits as a group name but is cut to "12345..." as a thing.
        EXPECT_EQ(show_group_name(c.stored), c.label) << c.stored;
        EXPECT_EQ(show_thing_name(c.stored), c.row) << c.stored;
    }
}

TEST(BoardFrame, ShorteningLeavesTheStoredTextsAlone) {
    // Both texts are over their limits, so the frame really does shorten them while drawing. With
    // short texts the comparison below would prove nothing.
    auto board = board_of({{"A group name that is long", {item("a long thing to do")}}});
    const todo::board before = board;
    run(board, {-1, -1}, false, key_id::none);
    EXPECT_EQ(board, before);
}

// ----------------------------------------------------------- hit-testing

struct hit_case {
    // Printed when a check fails, since the cases share one loop and the line number alone would
    // not tell them apart.
    const char* what;
    int groups;
    int rows;
    point pointer;
    bool click;
    key_id key;
    // Expected: texts of the things left in each group and which are done,
    // written as "t<i>.<j>" for not done and "T<i>.<j>" for done.
    std::vector<std::vector<std::string>> after;
    std::optional<std::string> typing_for; // the group a new thing is typed for
};

std::vector<std::vector<std::string>> summary(const todo::board& board) {
    std::vector<std::vector<std::string>> out;
    for (const group& g : board) {
        std::vector<std::string> things;
        for (const thing& t : g.things) {
            // Swaps the first letter for "T", which is only meaningful for texts that begin with
            // "t". A done thing with an empty text must not reach this, because substr(1) throws
            // on an empty string. Things that are not done pass through unchanged, so texts such
            // as "new" are fine.
            things.push_back(t.done ? "T" + t.text.substr(1) : t.text);
        }
        out.push_back(things);
    }
    return out;
}

TEST(BoardFrame, HitTestingFollowsTheGeometry) {
    const key_id bs = key_id::backspace;
    const key_id none = key_id::none;
    // Rectangles include their left and top edge and exclude the right and bottom one. A first-row
    // checkbox at (93, 68) of size 14 therefore takes clicks up to (106, 81) but not at x = 107.
    // Row j covers y from 50 + 50 * j to 99 + 50 * j, so y = 120 is the second row, and y = 160 is
    // below the last of two rows. Cases come in pairs just inside and just outside an edge where
    // possible.
    const std::vector<hit_case> cases{
        {"checkbox of one group's first row",
         1,
         2,
         {93, 68},
         true,
         none,
         {{"T0.0", "t0.1"}},
         std::nullopt},
        {"checkbox's far corner", 1, 2, {106, 81}, true, none, {{"T0.0", "t0.1"}}, std::nullopt},
        {"just past the checkbox", 1, 2, {107, 81}, true, none, {{"t0.0", "t0.1"}}, std::nullopt},
        {"pointer in a checkbox without a click",
         1,
         2,
         {100, 75},
         false,
         none,
         {{"t0.0", "t0.1"}},
         std::nullopt},
        {"backspace over the second row",
         1,
         3,
         {400, 120},
         false,
         bs,
         {{"t0.0", "t0.2"}},
         std::nullopt},
        {"backspace over the header", 1, 2, {400, 20}, false, bs, {{"t0.0", "t0.1"}}, std::nullopt},
        {"backspace below the last row",
         1,
         2,
         {400, 160},
         false,
         bs,
         {{"t0.0", "t0.1"}},
         std::nullopt},
        {"three groups: x=532 lies in no column",
         3,
         1,
         {532, 60},
         false,
         bs,
         {{"t0.0"}, {"t1.0"}, {"t2.0"}},
         std::nullopt},
        {"three groups: x=799 lies in no column",
         3,
         1,
         {799, 60},
         false,
         bs,
         {{"t0.0"}, {"t1.0"}, {"t2.0"}},
         std::nullopt},
        {"three groups: x=531 is the second column",
         3,
         1,
         {531, 60},
         false,
         bs,
         {{"t0.0"}, {}, {"t2.0"}},
         std::nullopt},
        {"seven groups: x=456 lies in no column",
         7,
         1,
         {456, 60},
         false,
         bs,
         {{"t0.0"}, {"t1.0"}, {"t2.0"}, {"t3.0"}, {"t4.0"}, {"t5.0"}, {"t6.0"}},
         std::nullopt},
        {"seven groups: x=457 is the fifth column",
         7,
         1,
         {457, 60},
         false,
         bs,
         {{"t0.0"}, {"t1.0"}, {"t2.0"}, {"t3.0"}, {}, {"t5.0"}, {"t6.0"}},
         std::nullopt},
        {"eight groups: a click where a checkbox reaches into the next column flips its own "
         "column's thing",
         8,
         1,
         {103, 70},
         true,
         none,
         {{"T0.0"}, {"t1.0"}, {"t2.0"}, {"t3.0"}, {"t4.0"}, {"t5.0"}, {"t6.0"}, {"t7.0"}},
         std::nullopt},
        {"eight groups: backspace there deletes the next column's thing",
         8,
         1,
         {103, 70},
         false,
         bs,
         {{"t0.0"}, {}, {"t2.0"}, {"t3.0"}, {"t4.0"}, {"t5.0"}, {"t6.0"}, {"t7.0"}},
         std::nullopt},
        {"rows below the window are hit-tested alike",
         1,
         13,
         {400, 50 + 50 * 12 + 1},
         false,
         bs,
         {{"t0.0", "t0.1", "t0.2", "t0.3", "t0.4", "t0.5", "t0.6", "t0.7", "t0.8", "t0.9", "t0.10",
           "t0.11"}},
         std::nullopt},
        {"add button of the second of four groups",
         4,
         0,
         {360, 10},
         true,
         none,
         {{}, {}, {}, {}},
         "g1"},
        {"add button's far corner", 4, 0, {389, 39}, true, none, {{}, {}, {}, {}}, "g1"},
        {"just outside the add button",
         4,
         0,
         {390, 39},
         true,
         none,
         {{}, {}, {}, {}},
         std::nullopt},
        {"add button without a click",
         4,
         0,
         {370, 20},
         false,
         none,
         {{}, {}, {}, {}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh board, because a frame may delete or flip things and would spoil
        // the next case.
        auto board = numbered_board(c.groups, c.rows);
        const auto result = run(board, c.pointer, c.click, c.key);
        // Board and entry are both checked in every case, so an action that fires in addition to
        // the expected one is caught too.
        EXPECT_EQ(summary(board), c.after) << c.what;
        EXPECT_EQ(typing_for(result.entry), c.typing_for) << c.what;
    }
}

TEST(BoardFrame, AddButtonsLeaveTheirColumnFrom21GroupsAndOverlapFrom27) {
    // 21 groups: CW = 38, so the first add button starts at x = -2.
    EXPECT_LT(add_button_rect(column_at(0, 21)).x, 0);
    // With 20 groups the width is 800 / 20 = 40, so the button starts exactly at x = 0. This is
    // the last count at which it stays inside its column.
    EXPECT_GE(add_button_rect(column_at(0, 20)).x, 0);
    // 27 groups: CW = 29; button i spans X+CW-40 .. X+CW-11, overlapping the
    // next one's. A click in the overlap starts typing for the later group.
    auto board = numbered_board(27, 0);
    const rect first = add_button_rect(column_at(0, 27));
    const rect second = add_button_rect(column_at(1, 27));
    // The first button covers x from -11 to 18 and the second starts at 29 + 29 - 40 = 18, so they
    // share a single pixel column. The click below uses that x. If the layout changed and the
    // overlap vanished, this stops the test before it could pass for the wrong reason.
    ASSERT_LT(second.x, first.x + first.w);
    const auto result = run(board, {second.x, 20}, true, key_id::none);
    EXPECT_EQ(typing_for(result.entry), std::optional<std::string>("g1"));
}

TEST(BoardFrame, BackspaceAndClickOnOneRowFlipTheThingThatMovedUp) {
    auto board = numbered_board(1, 3);
    // The point (100, 75) is inside both the first row and its checkbox. Pass 1 deletes "t0.0" and
    // "t0.1" moves up. Pass 2 then handles the click against the row's position, so it flips
    // "t0.1" and not the thing that was there when the frame began.
    run(board, {100, 75}, true, key_id::backspace);
    EXPECT_EQ(summary(board), (std::vector<std::vector<std::string>>{{"T0.1", "t0.2"}}));

    // The last row: deleted, its checkbox still drawn this frame, the click
    // flips nothing.
    auto last = numbered_board(1, 2);
    const auto calls = run(last, {100, 125}, true, key_id::backspace).calls;
    EXPECT_EQ(summary(last), (std::vector<std::vector<std::string>>{{"t0.0"}}));
    // The checkbox at y = 118 belongs to the second row, which no longer has a thing behind it.
    // The number of checkboxes drawn follows the rows from before the deletion, so pass 2 has to
    // check that a thing still exists before flipping it.
    EXPECT_EQ(calls.back(), testing::fill({93, 118, 14, 14}, colors::checkbox));
}

TEST(BoardFrame, AfterADeletionTheLoopDoesNotComeBackToThatRow) {
    // The thing that moves up into the row is not deleted in the same frame.
    auto board = numbered_board(1, 3);
    // After the deletion "t0.1" occupies y 50 to 99, still under the pointer at y = 60. If the
    // same row were examined again, one key press would empty the whole group from there down.
    run(board, {300, 60}, false, key_id::backspace);
    EXPECT_EQ(summary(board), (std::vector<std::vector<std::string>>{{"t0.1", "t0.2"}}));
}

TEST(BoardFrame, BackspaceDeletesTheRowUnderThePointerAmongEqualTexts) {
    auto board = board_of({{"g", {item("same"), item("other"), item("same", true)}}});
    // y = 160 falls in the third row, which covers 150 to 199. Deleting by text would remove the
    // first "same" instead, leaving "other" in front and the done "same" behind it.
    run(board, {300, 160}, false, key_id::backspace);
    ASSERT_EQ(board[0].things.size(), 2u);
    EXPECT_EQ(board[0].things[0], item("same"));
    EXPECT_EQ(board[0].things[1], item("other"));

    // The mirror case: the first of two equal texts is deleted. Only the done flag tells them
    // apart, so the survivor must be the done one.
    auto first = board_of({{"g", {item("same"), item("same", true)}}});
    run(first, {300, 60}, false, key_id::backspace);
    ASSERT_EQ(first[0].things.size(), 1u);
    EXPECT_TRUE(first[0].things[0].done);
}

TEST(BoardFrame, OnlyABackspaceKeyDeletes) {
    // global_key holds the frame's last key: Backspace before another key in
    // the same frame arrives here as that other key.
    for (key_id k : {key_id::none, key_id::other, key_id::return_key}) {
        // The pointer is over the row each time, so the key alone decides whether the thing stays.
        auto board = numbered_board(1, 1);
        run(board, {300, 60}, false, k);
        EXPECT_EQ(board[0].things.size(), 1u);
    }
}

// ---------------------------------------------------------------- commit

TEST(BoardFrame, CommitAppendsThePendingThingOnceAndDrawsIt) {
    auto board = numbered_board(2, 1);
    // The append happens before the rows of g1 are drawn, so the new thing appears in this very
    // frame, with no frame in between where it is missing. It lands at y = 100, below "t1.0", in
    // the column starting at x = 400.
    auto result = run(board, {-1, -1}, false, key_id::none, finished("new", "g1"));
    EXPECT_EQ(summary(board), (std::vector<std::vector<std::string>>{{"t0.0"}, {"t1.0", "new"}}));
    // Switching the entry off is what makes the commit happen once. If it stayed finished, each
    // following frame would append the text again.
    EXPECT_EQ(result.entry.stage, entry_stage::off);
    EXPECT_NE(
        std::find(result.calls.begin(), result.calls.end(),
                  testing::text("new", {410, 100}, colors::not_done_text, {400, 100, 400, 50})),
        result.calls.end());
    // The next frame appends nothing more.
    run(board, {-1, -1}, false, key_id::none, result.entry);
    EXPECT_EQ(board[1].things.size(), 2u);
}

TEST(BoardFrame, CommitGoesOnlyToTheGroupNamedEvenWhenItsNameIsEmpty) {
    auto board = board_of({{"a", {}}, {"", {}}});
    // The empty string is an ordinary group name here, not a sign for "no target". The first group
    // must not pick the entry up just because it is visited earlier.
    run(board, {-1, -1}, false, key_id::none, finished("x", ""));
    EXPECT_TRUE(board[0].things.empty());
    ASSERT_EQ(board[1].things.size(), 1u);
    EXPECT_EQ(board[1].things[0], item("x"));

    // With nothing finished, the empty-named group receives nothing.
    for (const entry_stage stage : {entry_stage::off, entry_stage::typing}) {
        // The entry's group matches the second group's name both times, so only the stage can hold
        // back the append. Code that compared names without looking at the stage would add "y"
        // here.
        run(board, {-1, -1}, false, key_id::none, {stage, "y", ""});
    }
    EXPECT_EQ(board[1].things.size(), 1u);
}

TEST(BoardFrame, ClickOnAnAddButtonRacesTheCommitByBoardOrder) {
    struct case_ {
        const char* what;
        // Index of the group whose add button is clicked, which is also the group that typing must
        // start for.
        int clicked_group;
        std::vector<std::vector<std::string>> after;
    };
    // Target g1 of three groups, pending text "new".
    const std::vector<case_> cases{
        {"an earlier group's button drops the entry", 0, {{}, {}, {}}},
        {"the target's own button comes after its commit", 1, {{}, {"new"}, {}}},
        {"a later group's button comes after the commit", 2, {{}, {"new"}, {}}},
    };
    // Groups are handled from left to right, and within a group the commit comes before its add
    // button. A click on g0's button replaces the entry before g1 is reached, so "new" is lost. A
    // click on the button of g1 or g2 comes after "new" has been appended.
    for (const auto& c : cases) {
        auto board = numbered_board(3, 0);
        // Takes the button's place from the layout functions, and the click goes 5 pixels inside
        // it. For g0 the width is 266, so the button starts at x = 226 and the click lands at
        // (231, 15).
        const rect button = add_button_rect(column_at(c.clicked_group, 3));
        const auto result =
            run(board, {button.x + 5, button.y + 5}, true, key_id::none, finished("new", "g1"));
        EXPECT_EQ(summary(board), c.after) << c.what;
        // Typing starts with an empty text in all three cases, whether "new" was appended or
        // dropped. Otherwise the old text would carry over into the next thing.
        EXPECT_EQ(result.entry.text, "") << c.what;
        EXPECT_EQ(typing_for(result.entry),
                  std::optional<std::string>("g" + std::to_string(c.clicked_group)))
            << c.what;
    }
}

} // namespace
} // namespace todo
