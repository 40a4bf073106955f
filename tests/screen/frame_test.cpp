// The frame loop without a window: what each frame's events make of the
// frame input, which frame kind runs, and the road through both kinds.
#include "board_frame.hpp"
#include "frame.hpp"
#include "recording_canvas.hpp"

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
    // The last typing frame still drew the text, and nothing else.
    EXPECT_EQ(s.canvas.calls.back(), text("milk", {10, 10}, {255, 255, 255}, {0, 0, 800, 600}));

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
            EXPECT_EQ(s.canvas.calls.back(),
                      text(std::string(field.text), field.at, field.ink, {0, 0, 800, 600}));
        }
        s.source.pointer_at = {-1, -1};
    }
    EXPECT_EQ(on, (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(texts, (std::vector<std::string>{"", "m"}));
}

} // namespace
} // namespace todo
