// The board from the keyboard: key sequences and the focus they end on,
// what Space, Return and Delete do to the board, the ring as drawn, and the
// road from an add button through typing back to it.
#include "board_frame.hpp"
#include "frame.hpp"
#include "recording_canvas.hpp"
#include "viewed_board.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace todo {
namespace {

using testing::call;
using testing::click;
using testing::key;
using testing::repeated;
// A row value that means the add button instead of an index into the things, so {true, 0, add} and
// {true, 0, 0} are different stops in the same column.
constexpr std::size_t add = keyboard_focus::add_button;

// g0 with two things, g1 with none, g2 with thirteen (more than fit) and
// g3 with five. In reading order: g0's add button, t0.0, t0.1, g1's add
// button, g2's, t2.0 to t2.12, g3's, t3.0 to t3.4: 24 stops.
board sample_board() {
    board::builder built;
    // The tests lean on these lengths. Eleven rows are in sight at once, so thirteen things leave
    // a largest scroll of 2, and the five of g3 give a far row of g2 no partner to its right.
    const int lengths[] = {2, 0, 13, 5};
    for (int i = 0; i < 4; ++i) {
        std::vector<thing> things;
        for (int j = 0; j < lengths[i]; ++j) {
            // The text names the column and the place at the start, such as "t0.1", so after a
            // delete the remaining texts tell which thing went.
            things.push_back({"t" + std::to_string(i) + "." + std::to_string(j), false, {}});
        }
        built.add("g" + std::to_string(i), things);
    }
    return built.take();
}

// A fresh viewed board over the sample columns. Each case builds its own, so it starts with the
// focus on g0's add button and the ring hidden, whatever the case before did.
struct keyed_board : testing::viewed_board {
    keyed_board() { groups = sample_board(); }
};

const event tab = key(key_id::tab);
const event back_tab = key(key_id::back_tab);
const event up = key(key_id::up);
const event down = key(key_id::down);
const event left = key(key_id::left);
const event right = key(key_id::right);

// The same press n times over. n must not be negative: the cast would turn it into a huge count.
std::vector<event> times(int n, const event& e) {
    return std::vector<event>(static_cast<std::size_t>(n), e);
}

// Joins two key sequences in order: times(3, tab) + times(2, back_tab) is five presses. An operand
// cannot be a bare brace list, which is why the cases spell out std::vector<event>{right}.
std::vector<event> operator+(std::vector<event> a, const std::vector<event>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each case sends its keys within one frame, so every key must start from the focus the key before
// it left. The first navigation key only shows the ring, so n Tabs make n - 1 moves: 24 Tabs take
// 23 steps from the first stop to the last of the 24, t3.4, and the 25th wraps.
TEST(KeyboardFocus, KeySequencesEndOnTheirFocus) {
    struct case_ {
        const char* what;
        std::vector<event> keys;
        keyboard_focus focus;
    };
    // For the moves between columns, count the showing key too. In the far row case Tab and two
    // Rights reach g2's add button and eleven Downs reach row 10; g3 has rows 0 to 4 only, so
    // Right ends on 4.
    const std::vector<case_> cases{
        {"no key: no ring", {}, {false, 0, add}},
        {"the first Tab only shows the ring", {tab}, {true, 0, add}},
        {"so does the first arrow", {down}, {true, 0, add}},
        {"Tab walks into the first column's things", {tab, tab}, {true, 0, 0}},
        {"past the last thing to the next add button", times(4, tab), {true, 1, add}},
        {"an empty column has its add button only", times(5, tab), {true, 2, add}},
        {"and on into the third", times(6, tab), {true, 2, 0}},
        {"Tab reaches the last thing", times(24, tab), {true, 3, 4}},
        {"and wraps to the first add button", times(25, tab), {true, 0, add}},
        {"Shift+Tab from the first add button wraps to the last thing",
         {tab, back_tab},
         {true, 3, 4}},
        {"Shift+Tab from a thing goes up, then to its add button",
         times(3, tab) + times(2, back_tab),
         {true, 0, add}},
        {"Shift+Tab from an add button goes to the previous column's last thing",
         times(5, tab) + times(2, back_tab),
         {true, 0, 1}},
        {"Down stops at the last thing", times(5, down), {true, 0, 1}},
        {"Up goes back to the add button and stops there",
         times(3, down) + times(4, up),
         {true, 0, add}},
        {"Right from a thing into an empty column: its add button",
         times(3, down) + std::vector<event>{right},
         {true, 1, add}},
        {"Right from an add button to the next one", {right, right, right}, {true, 2, add}},
        {"Right stops at the last column", times(6, right), {true, 3, add}},
        {"Left stops at the first column", {left, left}, {true, 0, add}},
        {"Right to the same row",
         std::vector<event>{tab, right, right} + times(4, down) + std::vector<event>{right},
         {true, 3, 3}},
        {"Right from a far row to the last thing of a shorter column",
         std::vector<event>{tab, right, right} + times(11, down) + std::vector<event>{right},
         {true, 3, 4}},
        {"Left to the same row",
         std::vector<event>{tab, right, right, right} + times(3, down) + std::vector<event>{left},
         {true, 2, 2}},
        {"Left into an empty column: its add button",
         {tab, right, right, down, left},
         {true, 1, add}},
        {"a click hides the ring and keeps the focus", {tab, tab, click()}, {false, 0, 0}},
        {"the next navigation key shows it again where it was",
         {tab, tab, click(), down},
         {true, 0, 0}},
        {"a held arrow walks on", {down, down, repeated(key_id::down)}, {true, 0, 1}},
        {"other keys move nothing",
         {tab, key(key_id::other, "a"), key(key_id::backspace)},
         {true, 0, add}},
    };
    for (const case_& c : cases) {
        keyed_board b;
        b.frame(c.keys);
        EXPECT_EQ(b.view.focus, c.focus)
            << c.what << ": ended on group " << b.view.focus.group << ", row "
            << static_cast<long long>(b.view.focus.row) << ", shown " << b.view.focus.shown;
    }
}

// Checks the board, the focus and the typing state together after one frame of keys. Where Delete
// comes twice, the second acts on the focus the first one left: t0.0 goes, t0.1 moves up to row 0
// and goes next, and the empty column leaves only its add button.
TEST(KeyboardFocus, KeysActOnTheFocusedThing) {
    struct case_ {
        const char* what;
        std::vector<event> keys;
        // What g0 must hold afterwards, in order. A missing text means the thing was deleted, and
        // an empty list means the column was emptied.
        std::vector<std::string> g0; // "t"/"T" not done/done, as in the sample board
        keyboard_focus focus;
        bool typing;
    };
    const event space = key(key_id::space, " ");
    const event ret = key(key_id::return_key);
    const event del = key(key_id::delete_key);
    const std::vector<case_> cases{
        {"Space ticks", {tab, tab, space}, {"T0.0", "t0.1"}, {true, 0, 0}, false},
        {"Return ticks", {down, down, down, ret}, {"t0.0", "T0.1"}, {true, 0, 1}, false},
        {"Space again unticks", {tab, tab, space, space}, {"t0.0", "t0.1"}, {true, 0, 0}, false},
        {"a held Space ticks once",
         {tab, tab, space, repeated(key_id::space, " ")},
         {"T0.0", "t0.1"},
         {true, 0, 0},
         false},
        {"without the ring Space, Return and Delete do nothing",
         {space, ret, del},
         {"t0.0", "t0.1"},
         {false, 0, add},
         false},
        {"nor after a click",
         {tab, tab, click(), space, del},
         {"t0.0", "t0.1"},
         {false, 0, 0},
         false},
        {"Delete: the focus goes to the next thing",
         {tab, tab, del},
         {"t0.1"},
         {true, 0, 0},
         false},
        {"Delete of the last: to the one before",
         {down, down, down, del},
         {"t0.0"},
         {true, 0, 0},
         false},
        {"Delete of the only one: to the add button",
         {down, down, del, del},
         {},
         {true, 0, add},
         false},
        {"Delete on an add button does nothing",
         {tab, del},
         {"t0.0", "t0.1"},
         {true, 0, add},
         false},
        {"Return on an add button starts typing",
         {tab, ret},
         {"t0.0", "t0.1"},
         {true, 0, add},
         true},
        {"so does Space", {tab, space}, {"t0.0", "t0.1"}, {true, 0, add}, true},
    };
    for (const case_& c : cases) {
        keyed_board b;
        b.frame(c.keys);
        std::vector<std::string> g0;
        for (const thing& t : b.groups[0].things) {
            // Swaps the leading "t" for "T" on done things, so one string carries both identity
            // and state. This relies on the texts not being empty, as substr(1) throws on an empty
            // string.
            g0.push_back(t.done ? "T" + t.text.substr(1) : t.text);
        }
        EXPECT_EQ(g0, c.g0) << c.what;
        EXPECT_EQ(b.view.focus, c.focus) << c.what;
        EXPECT_EQ(b.entry.stage == entry_stage::typing, c.typing) << c.what;
        if (c.typing) {
            // Checked only while typing. Every case that starts typing does so from the first
            // column's add button, hence the fixed name.
            EXPECT_EQ(b.entry.group, "g0") << c.what;
        }
        EXPECT_EQ(b.groups[2].things.size(), 13u) << c.what << ": other columns untouched";
    }
}

// One board is carried through all the steps, so each scroll position depends on the frames before
// it. The ring is expected as the last call of the frame, drawn over the rest.
TEST(KeyboardFocus, TheFocusedRowIsKeptInSightAndRinged) {
    keyed_board b;
    const column_layout col = column_at(2, 4);
    // Down the thirteen things of the third column: the column scrolls as
    // little as keeps the focused row in sight, so it ends on the last row.
    auto calls = b.frame(std::vector<event>{tab, right, right} + times(13, down));
    EXPECT_EQ(b.view.focus, (keyboard_focus{true, 2, 12}));
    // Row 12 must be in sight and eleven rows fit, so the first shown is 12 - 10 = 2, and the ring
    // lies at screen row 10.
    EXPECT_EQ(first_shown(b.view.scroll, 2), 2u);
    EXPECT_EQ(calls.back(), testing::outline(row_rect(col, row_top(10)), focus_ring_color));
    // Up to the fourth thing: it stands on the first row.
    calls = b.frame(times(9, up));
    EXPECT_EQ(b.view.focus.row, 3u);
    // Nine Ups lead from row 12 to row 3, which is still in sight, so the scroll stays at 2 and
    // the ring lies at screen row 3 - 2 = 1.
    EXPECT_EQ(first_shown(b.view.scroll, 2), 2u);
    EXPECT_EQ(calls.back(), testing::outline(row_rect(col, row_top(1)), focus_ring_color));
    calls = b.frame(times(2, up));
    // Row 1 lies above the first row shown, so the column scrolls back by just one and the ring is
    // at screen row 0.
    EXPECT_EQ(first_shown(b.view.scroll, 2), 1u);
    EXPECT_EQ(calls.back(), testing::outline(row_rect(col, row_top(0)), focus_ring_color));
    // On the add button: a ring round it, 2 pixels clear of it.
    calls = b.frame(times(2, up));
    // The ring's rectangle is the button's grown by 6 on each side, so its width and height grow
    // by 12.
    const rect button = add_button_rect(col);
    EXPECT_EQ(calls.back(),
              testing::outline({button.x - 6, button.y - 6, button.w + 12, button.h + 12},
                               focus_ring_color));
    // The wheel may scroll the focused row away: then no ring is drawn.
    b.frame(times(2, down));
    // The pointer is over the third column. Ten notches are cut to the largest scroll, 13 - 11 =
    // 2, which leaves row 1 out of sight. The focus itself must not move, and the scroll must not
    // be pulled back to it.
    calls = b.frame({testing::wheel(10)}, {500, 300});
    EXPECT_EQ(first_shown(b.view.scroll, 2), 2u);
    EXPECT_EQ(b.view.focus.row, 1u);
    // Counts by colour, not by position, so a ring drawn anywhere in the frame would fail the
    // test.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const call& k) { return k.c == focus_ring_color; }),
              0);
}

TEST(KeyboardFocus, WithoutANavigationKeyTheFrameDrawsNoRing) {
    keyed_board b;
    // None of these is a navigation key. Space and Return act only on a focus that is shown, so
    // they must not bring up the ring themselves.
    const auto calls = b.frame({key(key_id::space), key(key_id::return_key), click()});
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const call& k) { return k.c == focus_ring_color; }),
              0);
}

TEST(KeyboardFocus, ABackspaceUnderThePointerTakesTheFocusedThingAndTheFocusFollows) {
    keyed_board b;
    b.frame({down, down, down}); // g0's second, last thing
    // Backspace keeps its rule: the thing under the pointer.
    const column_layout col = column_at(0, 4);
    // The pointer is on screen row 1, the same thing that holds the focus. Once it is gone the
    // column has one thing left, so row 1 no longer exists and the focus must fall back to row 0.
    b.frame({key(key_id::backspace)}, {col.x + 20, row_top(1) + 20});
    ASSERT_EQ(b.groups[0].things.size(), 1u);
    EXPECT_EQ(b.view.focus, (keyboard_focus{true, 0, 0}));
}

// The loop from an add button through typing and back to the board.
TEST(KeyboardFocus, AfterTypingTheFocusIsBackOnTheAddButton) {
    testing::recording_canvas canvas;
    testing::scripted_events source;
    board_state state;
    state.board = sample_board();
    // One list per frame. The first walks to g2's add button and opens typing; the second and
    // third are taken by typing frames; the last is empty, so it shows the board at rest.
    source.polls = {
        {tab, right, right, key(key_id::return_key)},
        // Space, a key of the board's now, still types a space here.
        {testing::typed("m"), testing::typed("i"), key(key_id::space, " "), testing::typed("l"),
         testing::typed("k")},
        {key(key_id::return_key)},
        {},
    };
    std::vector<frame_kind> kinds;
    for (int k = 0; k < 4; ++k) {
        // Cleared before each frame, so after the loop the canvas holds the calls of the fourth
        // frame alone.
        canvas.calls.clear();
        kinds.push_back(run_frame(state, canvas, source));
    }
    // A frame is named by the kind that took its input: the frame of the first Return counts as
    // board and the one that ends the typing counts as typing.
    EXPECT_EQ(kinds, (std::vector<frame_kind>{frame_kind::board, frame_kind::typing,
                                              frame_kind::typing, frame_kind::board}));
    ASSERT_EQ(state.board[2].things.size(), 14u);
    // The space between "mi" and "lk" shows that the key went into the text and did not act on the
    // focused add button.
    EXPECT_EQ(state.board[2].things.back().text, "mi lk");
    EXPECT_EQ(state.view.focus, (keyboard_focus{true, 2, add}));
    // The new thing stands on the last row, and the ring is round the button.
    EXPECT_EQ(first_shown(state.view.scroll, 2), 3u);
    // With fourteen things the largest scroll is 14 - 11 = 3. The column stays there although the
    // focus is on the button, because the button is no row that has to be scrolled into sight.
    const rect button = add_button_rect(column_at(2, 4));
    EXPECT_EQ(canvas.calls.back(),
              testing::outline({button.x - 6, button.y - 6, button.w + 12, button.h + 12},
                               focus_ring_color));
}

} // namespace
} // namespace todo
