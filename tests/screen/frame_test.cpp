// The frame loop without a window: what each frame's events make of the
// frame input, which frame kind runs, and the road through both kinds.
#include "board_frame.hpp"
#include "frame.hpp"
#include "recording_canvas.hpp"
#include "undo_keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    EXPECT_EQ(s.state.entry.stage, entry_stage::finished);
    EXPECT_TRUE(s.board[0].things.empty()) << "appended only by the next board frame";
    // The last typing frame still drew the text, then the prompt.
    ASSERT_GE(s.canvas.calls.size(), 3u);
    EXPECT_EQ(s.canvas.calls[s.canvas.calls.size() - 3],
              text("milk", {10, 10}, {255, 255, 255}, {0, 0, 800, 600}));

    s.source.pointer_at = {-1, -1};
    s.frames(2);
    EXPECT_EQ(s.kinds.back(), frame_kind::board);
    ASSERT_EQ(s.board[0].things.size(), 1u);
    EXPECT_EQ(s.board[0].things[0], (thing{"milk", false, {}}));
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

} // namespace
} // namespace todo
