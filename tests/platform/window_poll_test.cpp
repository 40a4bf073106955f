// The window's poll as the frame sees it: SDL's events turned into the
// frame's, and a screen reader's stand-in click taken only in a poll in
// which the user pressed nothing. SDL's event queue alone, no display.
#include "window.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace todo {
namespace {

class WindowPoll : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }

    static void push_press() {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = SDL_PRESSED;
        SDL_PushEvent(&e);
    }
    static void push_key(SDL_Keycode key) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = key;
        SDL_PushEvent(&e);
    }

    frame_input poll() {
        frame_input input;
        win_.poll(input);
        return input;
    }

    window win_{800, 600, "To Do"}; // never opened: its poll needs only SDL's queue
};

std::vector<event::kind> kinds(const frame_input& input) {
    std::vector<event::kind> out;
    for (const event& e : input.events) {
        out.push_back(e.type);
    }
    return out;
}

TEST_F(WindowPoll, AStandInClickIsTakenOnlyInAPollWithoutAPressOfTheUsers) {
    using k = event::kind;
    const point control{412, 87};
    struct poll_case {
        const char* what;
        void (*users_input)();
        std::vector<k> events;
        bool taken;
    };
    const poll_case cases[] = {
        {"nothing of the user's: the stand-in is the poll's click", [] {}, {k::mouse_button}, true},
        {"the user's click: only that click, the pointer stays the user's",
         push_press,
         {k::mouse_button},
         false},
        {"the user's key: the key alone", [] { push_key(SDLK_BACKSPACE); }, {k::key_press}, false},
    };
    for (const poll_case& c : cases) {
        SCOPED_TRACE(c.what);
        c.users_input();
        win_.stand_in_click(control);
        const frame_input first = poll();
        EXPECT_EQ(kinds(first), c.events);
        EXPECT_EQ(win_.stand_in_click_taken(), c.taken);
        EXPECT_EQ(first.pointer == control, c.taken);
        // Taken or not, the stand-in is gone: the next poll of a quiet
        // queue gives nothing, and a click not taken is handed again by
        // whoever aims it.
        EXPECT_TRUE(poll().events.empty());
        EXPECT_FALSE(win_.stand_in_click_taken());
    }
}

TEST_F(WindowPoll, AStandInClickWakesTheWaitAtOnce) {
    win_.stand_in_click({10, 10});
    // Without the stand-in the wait would sleep until the time given.
    const auto start = loop_clock::now();
    EXPECT_TRUE(win_.wait_for_input(start + std::chrono::seconds(5)));
    EXPECT_LT(loop_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(kinds(poll()), std::vector<event::kind>{event::kind::mouse_button});
}

} // namespace
} // namespace todo
