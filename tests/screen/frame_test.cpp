// The frame loop without a window: what each frame's events make of the
// frame input, which frame kind runs, and the road through both kinds.
#include "board_frame.hpp"
#include "frame.hpp"
#include "recording_canvas.hpp"
#include "undo_keys.hpp"
#include "viewed_board.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

// The heap allocations of this test program, counted for the frames at rest
// below. Global by necessity: the replaced operator new takes no context.
// Kept out of line: inlined, the compiler would see free() take what the
// standard operator new gave, and warn of a mismatch.
namespace {
std::size_t allocations_made = 0;
} // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
    ++allocations_made;
    if (void* p = std::malloc(size != 0 ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace todo {
namespace {

using namespace todo::testing;

struct walk_case {
    const char* what;
    std::vector<event> events;
    bool running;
    bool global_click;
    key_id global_key;
};

TEST(FrameLoop, EventsSetRunningClickAndKey) {
    const std::vector<walk_case> cases{
        {"nothing happens", {}, true, false, key_id::none},
        {"click and quit in one frame", {click(), quit()}, false, true, key_id::none},
        {"quit before a key: the walk goes on",
         {quit(), key(key_id::backspace)},
         false,
         false,
         key_id::backspace},
        {"the last key of the frame wins",
         {key(key_id::backspace), typed("a")},
         true,
         false,
         key_id::other},
        {"backspace last", {typed("a"), key(key_id::backspace)}, true, false, key_id::backspace},
        {"shift+backspace is backspace",
         {key(key_id::backspace, "")},
         true,
         false,
         key_id::backspace},
        {"keypad enter is another key", {key(key_id::other, "\r")}, true, false, key_id::other},
        {"a held key's repeats are not presses",
         {repeated(key_id::backspace)},
         true,
         false,
         key_id::none},
        {"a press then its repeats: the press counts",
         {key(key_id::backspace), repeated(key_id::backspace), repeated(key_id::backspace)},
         true,
         false,
         key_id::backspace},
        {"a repeat does not hide an earlier press of another key",
         {key(key_id::backspace), repeated(key_id::other, "a")},
         true,
         false,
         key_id::backspace},
    };
    for (const auto& c : cases) {
        bool running = true;
        frame_input input;
        walk_events(c.events, running, input);
        EXPECT_EQ(running, c.running) << c.what;
        EXPECT_EQ(input.global_click, c.global_click) << c.what;
        EXPECT_EQ(input.global_key, c.global_key) << c.what;
    }
}

// A whole program run over scripted polls, without a window.
struct session {
    recording_canvas canvas;
    scripted_events source;
    board_state state;
    todo::board& board = state.board;
    std::vector<frame_kind> kinds;

    void frames(std::size_t count) {
        for (std::size_t k = 0; k < count && state.running; ++k) {
            canvas.calls.clear();
            kinds.push_back(run_frame(state, canvas, source));
        }
    }
};

TEST(FrameLoop, EachFrameStartsFromAClearedWindowAndFreshInput) {
    session s;
    s.board = todo::board({{"g", {thing{"a", false, {}}}}});
    s.source.pointer_at = {100, 75};
    s.source.polls = {{click()}, {}};
    s.frames(1);
    EXPECT_TRUE(s.board[0].things[0].done);
    EXPECT_EQ(s.canvas.calls.front().type, call::kind::clear);
    EXPECT_EQ(s.canvas.calls.front().c, (color{0, 0, 0}));
    // No click in the second frame: nothing carries over.
    s.frames(1);
    EXPECT_FALSE(s.state.input.global_click);
    EXPECT_TRUE(s.board[0].things[0].done);
}

TEST(FrameLoop, QuitWithAClickStillActsOnTheClickAndEndsTheLoop) {
    session s;
    s.board = todo::board({{"g", {thing{"a", false, {}}}}});
    s.source.pointer_at = {100, 75};
    s.source.polls = {{click(), quit()}, {}};
    s.frames(5);
    EXPECT_EQ(s.kinds.size(), 1u);
    EXPECT_FALSE(s.state.running);
    EXPECT_TRUE(s.board[0].things[0].done);
}

TEST(FrameLoop, TheRoadFromAddButtonToANewRow) {
    session s;
    s.board = todo::board({{"Shop", {}}});
    const rect add = add_button_rect(column_at(0, 1));
    s.source.pointer_at = {add.x + 1, add.y + 1};
    s.source.polls = {
        // Keys in the frame of the click are not typed into the new text.
        {click(), typed("z")},
        {typed("m"), typed("i"), typed("l"), typed("x")},
        {key(key_id::backspace), typed("k"), key(key_id::return_key, "\r")},
        {},
        {},
    };
    s.frames(3);
    EXPECT_EQ(s.kinds,
              (std::vector<frame_kind>{frame_kind::board, frame_kind::typing, frame_kind::typing}));
    // The frame of Return changed the typing state, so it was drawn again:
    // as a board frame, which appended the thing and shows it.
    EXPECT_EQ(s.state.entry.stage, entry_stage::off);
    ASSERT_EQ(s.board[0].things.size(), 1u);
    EXPECT_EQ(s.board[0].things[0], (thing{"milk", false, {}}));
    EXPECT_EQ(s.canvas.calls.back(), fill({93, 68, 14, 14}, board_colors::checkbox));

    s.source.pointer_at = {-1, -1};
    s.frames(2);
    EXPECT_EQ(s.kinds.back(), frame_kind::board);
    ASSERT_EQ(s.board[0].things.size(), 1u);
}

TEST(FrameLoop, QuitInMakingModeAbandonsTheThing) {
    for (bool with_return : {false, true}) {
        session s;
        s.board = todo::board({{"Shop", {}}});
        const rect add = add_button_rect(column_at(0, 1));
        s.source.pointer_at = {add.x + 1, add.y + 1};
        std::vector<event> last{typed("e"), quit()};
        if (with_return) {
            last.insert(last.begin() + 1, key(key_id::return_key));
        }
        s.source.polls = {{click()}, last, {}};
        s.frames(5);
        EXPECT_EQ(s.kinds, (std::vector<frame_kind>{frame_kind::board, frame_kind::typing}));
        EXPECT_FALSE(s.state.running);
        EXPECT_TRUE(s.board[0].things.empty()) << "return in the last frame: " << with_return;
    }
}

std::size_t clears(const std::vector<call>& calls) {
    return static_cast<std::size_t>(std::count_if(
        calls.begin(), calls.end(), [](const call& k) { return k.type == call::kind::clear; }));
}

// What the frame shows: the calls from its last clear on.
std::vector<call> shown_calls(const std::vector<call>& calls) {
    auto last_clear = std::find_if(calls.rbegin(), calls.rend(),
                                   [](const call& k) { return k.type == call::kind::clear; });
    return {last_clear.base() - 1, calls.end()};
}

bool shows(const std::vector<call>& calls, const call& wanted) {
    const std::vector<call> picture = shown_calls(calls);
    return std::find(picture.begin(), picture.end(), wanted) != picture.end();
}

TEST(FrameLoop, AFrameWhoseInputChangedWhatItShowsIsDrawnAgainBeforeItIsShown) {
    const rect add = add_button_rect(column_at(0, 1));
    const call red_a = text("a", {10, 50}, board_colors::not_done_text, {0, 50, 800, 50});
    const call green_a = text("a", {110, 50}, board_colors::done_text, {0, 50, 800, 50});
    const call typed_text = text("", {10, 10}, {255, 255, 255}, {0, 0, 800, 600});
    struct case_ {
        const char* what;
        point pointer;
        std::vector<event> events;
        std::size_t drawings;
        std::optional<call> shown;     // a call of the picture shown
        std::optional<call> not_shown; // a call the picture shown lacks
        bool board_changed;            // the thing was flipped or deleted
    };
    const std::vector<case_> cases{
        {"nothing changed: drawn once", {300, 300}, {click()}, 1, red_a, green_a, false},
        {"a key off every row: drawn once",
         {300, 300},
         {key(key_id::backspace)},
         1,
         red_a,
         std::nullopt,
         false},
        {"a checkbox click shows the thing done", {100, 75}, {click()}, 2, green_a, red_a, true},
        {"Backspace over the row shows it gone",
         {300, 75},
         {key(key_id::backspace)},
         2,
         std::nullopt,
         red_a,
         true},
        {"a click on the add button shows the typing frame",
         {add.x + 1, add.y + 1},
         {click()},
         2,
         typed_text,
         red_a,
         false},
    };
    for (const auto& c : cases) {
        session s;
        s.board = todo::board({{"g", {thing{"a", false, {}}}}});
        s.source.pointer_at = c.pointer;
        s.source.polls = {c.events};
        s.frames(1);
        EXPECT_EQ(clears(s.canvas.calls), c.drawings) << c.what;
        EXPECT_EQ(s.kinds.back(), frame_kind::board) << c.what;
        if (c.shown) {
            EXPECT_TRUE(shows(s.canvas.calls, *c.shown)) << c.what;
        }
        if (c.not_shown) {
            EXPECT_FALSE(shows(s.canvas.calls, *c.not_shown)) << c.what;
        }
        EXPECT_EQ(s.board.changes() != 0, c.board_changed) << c.what;
    }
}

TEST(FrameLoop, TheSecondDrawingTakesNoInputAgain) {
    // A click that flips the thing flips it once: the second drawing sees
    // neither the click nor the key, so it neither flips it back nor types.
    session s;
    s.board = todo::board({{"g", {thing{"a", false, {}}, thing{"b", false, {}}}}});
    s.source.pointer_at = {100, 75};
    s.source.polls = {{click(), key(key_id::backspace)}};
    s.frames(1);
    EXPECT_EQ(clears(s.canvas.calls), 2u);
    // Backspace deleted "a"; the click then flipped "b", now in that row.
    ASSERT_EQ(s.board[0].things.size(), 1u);
    EXPECT_EQ(s.board[0].things[0], (thing{"b", true, {}}));
    EXPECT_FALSE(s.state.input.global_click);
    EXPECT_TRUE(s.state.input.events.empty());
}

TEST(FrameLoop, TheTextFieldIsOnOnlyWhileTyping) {
    session s;
    s.board = todo::board({{"Shop", {}}});
    const rect add = add_button_rect(column_at(0, 1));
    s.source.pointer_at = {add.x + 1, add.y + 1};
    s.source.polls = {{click()}, {typed("m")}, {key(key_id::return_key)}, {}};
    std::vector<bool> on;
    std::vector<std::string> texts;
    for (int k = 0; k < 4; ++k) {
        s.frames(1);
        const text_field field = text_field_of(s.state.entry);
        on.push_back(field.on);
        if (field.on) {
            texts.emplace_back(field.text);
        }
        if (field.on && s.kinds.back() == frame_kind::typing) {
            // Where and how the frame drew it, for the input method's window.
            ASSERT_GE(s.canvas.calls.size(), 3u);
            EXPECT_EQ(s.canvas.calls[s.canvas.calls.size() - 3],
                      text(std::string(field.text), field.at, field.ink, {0, 0, 800, 600}));
        }
        s.source.pointer_at = {-1, -1};
    }
    EXPECT_EQ(on, (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(texts, (std::vector<std::string>{"", "m"}));
}

TEST(FrameLoop, CtrlZUndoesAndCtrlShiftZOrCtrlYRedoes) {
    const thing milk{"milk", false, {}};
    const thing eggs{"eggs", true, {}};
    struct case_ {
        const char* what;
        std::vector<event> keys; // one frame each, the pointer on row 0
        std::vector<thing> expected;
    };
    const event undo = with_modifiers(key_id::letter_z, ctrl_held);
    const event redo_z = with_modifiers(key_id::letter_z, ctrl_held | shift_held);
    const event redo_y = with_modifiers(key_id::letter_y, ctrl_held);
    const event backspace_with_ctrl = with_modifiers(key_id::backspace, ctrl_held);
    const std::vector<case_> cases{
        {"a delete undone", {key(key_id::backspace), undo}, {milk, eggs}},
        {"undone, redone with Ctrl+Shift+Z", {key(key_id::backspace), undo, redo_z}, {eggs}},
        {"undone, redone with Ctrl+Y", {key(key_id::backspace), undo, redo_y}, {eggs}},
        {"Ctrl with Backspace still deletes", {backspace_with_ctrl}, {eggs}},
        {"Z or Y without Ctrl is no shortcut",
         {key(key_id::backspace), key(key_id::letter_z, "z"), key(key_id::letter_y, "y")},
         {eggs}},
        {"two deletes, two undos",
         {key(key_id::backspace), key(key_id::backspace), undo, undo},
         {milk, eggs}},
        // The keyboard's edits are edits like the pointer's: Tab shows the
        // focus on the add button, Down moves it to the first thing.
        {"Delete on the focused thing, undone",
         {key(key_id::tab), key(key_id::down), key(key_id::delete_key), undo},
         {milk, eggs}},
        {"Space on the focused thing ticks it",
         {key(key_id::tab), key(key_id::down), key(key_id::space, " ")},
         {thing{"milk", true, {}}, eggs}},
        {"a tick by Space undone",
         {key(key_id::tab), key(key_id::down), key(key_id::space, " "), undo},
         {milk, eggs}},
    };
    for (const auto& c : cases) {
        session s;
        s.board = board({{"Shop", {milk, eggs}}});
        s.source.pointer_at = {300, 60};
        for (const event& k : c.keys) {
            s.source.polls.push_back({k});
        }
        s.frames(c.keys.size());
        EXPECT_EQ(s.board[0].things, c.expected) << c.what;
    }
}

TEST(FrameLoop, ADeleteIsNamedAtTheBottomForFourSecondsOrUntilUndone) {
    session s;
    s.board = board({{"Shop", {thing{"a long thing to buy", false, {}}}}});
    s.source.pointer_at = {300, 60};
    s.source.polls = {
        {key(key_id::backspace)}, {}, {}, {with_modifiers(key_id::letter_z, ctrl_held)}};
    const call bar = fill(notice_area, notice_background);
    const call words = text("Deleted \"a long th...\": Ctrl+Z brings it back", notice_text_position,
                            notice_text_color, notice_area);
    s.source.time_ms = 10'000;
    s.frames(1);
    ASSERT_GE(s.canvas.calls.size(), 2u);
    EXPECT_EQ(s.canvas.calls[s.canvas.calls.size() - 2], bar) << "drawn over the board, last";
    EXPECT_EQ(s.canvas.calls.back(), words);

    s.source.time_ms = 10'000 + notice_ms - 1;
    s.frames(1);
    EXPECT_EQ(s.canvas.calls.back(), words) << "still shown just before four seconds";
    s.source.time_ms = 10'000 + notice_ms;
    s.frames(1);
    EXPECT_NE(s.canvas.calls.back(), words) << "gone after four seconds";

    // Deleted again, then undone at once: the notice goes with the undo.
    s.source.polls.push_back({key(key_id::backspace)});
    s.source.polls.push_back({with_modifiers(key_id::letter_z, ctrl_held)});
    s.frames(2); // the undo of the first delete, then the delete again
    EXPECT_EQ(s.canvas.calls.back(), words);
    s.frames(1);
    EXPECT_NE(s.canvas.calls.back(), words);
    EXPECT_EQ(s.board[0].things.size(), 1u);
}

// Draws nothing: the frame's own work, without a canvas's.
class null_canvas final : public canvas {
  public:
    void clear(color) override {}
    void fill_rect(rect, color) override {}
    void outline_rect(rect, color) override {}
    void line(point, point, color) override {}
    void text(std::string_view, point, color, rect) override {}
};

TEST(FrameLoop, AFrameAtRestAllocatesNothing) {
    // Long texts and names (past any string's inner buffer), a column
    // scrolled, the focus shown, and the pointer over a row: what each
    // frame notes to tell whether it must draw again is all there.
    std::vector<thing> things;
    for (int i = 0; i < 30; ++i) {
        things.push_back(thing{"a thing with a rather long text " + std::to_string(i), false, {}});
    }
    board_state state;
    state.board = todo::board({{"A group with a long name", things}, {"Home", things}, {"", {}}});
    null_canvas canvas;
    scripted_events source;
    source.pointer_at = {100, 125};
    source.polls = {{wheel(3)}, {key(key_id::tab)}};
    for (int k = 0; k < 5; ++k) {
        run_frame(state, canvas, source);
    }
    ASSERT_EQ(first_shown(state.view.scroll, 0), 3u);
    ASSERT_TRUE(state.view.focus.shown);
    const std::size_t before = allocations_made;
    for (int k = 0; k < 100; ++k) {
        run_frame(state, canvas, source);
    }
    EXPECT_EQ(allocations_made - before, 0u);
}

} // namespace
} // namespace todo
