// The making frame: a table of one frame's events and the text and mode
// they leave behind.
#include "making.hpp"
#include "recording_canvas.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace todo {
namespace {

using namespace todo::testing;

// One row of the table: the state before, the events of a single frame, and what must hold after
// it. The label goes into each failure message, because a row has no other name in the output.
struct making_case {
    const char* what;
    std::string text_before;
    std::vector<event> events;
    std::string text_after;
    bool still_making;
};

// Each row gets its own state and one call of making_frame, so a row can't lean on what an earlier
// one left. Events within a row do build on each other, in list order.
TEST(MakingFrame, EditsTheTextKeyByKey) {
    const event bs = key(key_id::backspace);
    // Return carries a typed "\r" as well. That text must not reach the thing: "milk" followed by
    // this event has to stay "milk".
    const event ret = key(key_id::return_key, "\r");
    // Texts are UTF-8, and Backspace counts code points, not bytes: the two bytes of "\xc3\xa9" go
    // together, as do the four after the "x". An accent stored as its own code point goes alone
    // and leaves its "e". In the row with keys after Return, "mil" becomes "milk", then "milks",
    // then "milk" again, while the mode stays ended.
    const std::vector<making_case> cases{
        {"letters append", "", {typed("m"), typed("i"), typed("l"), typed("k")}, "milk", true},
        {"the plain space is printable", "a", {typed(" ")}, "a ", true},
        {"backspace on an empty text", "", {bs}, "", true},
        {"backspace removes one code point", "caf\xc3\xa9", {bs}, "caf", true},
        {"a character of several code points loses only its last", "e\xcc\x81", {bs}, "e", true},
        {"an astral character is one code point", "x\xf0\x9f\x8d\x8e", {bs}, "x", true},
        {"several printable characters append together",
         "",
         {typed("ab\xc3\xa7")},
         "ab\xc3\xa7",
         true},
        {"one unprintable character refuses the whole text", "", {typed("ab\t")}, "", true},
        {"empty typed text changes nothing", "x", {typed("")}, "x", true},
        {"tab", "x", {typed("\t")}, "x", true},
        {"escape", "x", {typed("\x1b")}, "x", true},
        {"delete", "x", {typed("\x7f")}, "x", true},
        {"no-break space", "x", {typed("\xc2\xa0")}, "x", true},
        {"zero-width space (a format character)", "x", {typed("\xe2\x80\x8b")}, "x", true},
        {"private use", "x", {typed("\xee\x80\x80")}, "x", true},
        {"unassigned code point", "x", {typed("\xcd\xb8")}, "x", true},
        {"line separator", "x", {typed("\xe2\x80\xa8")}, "x", true},
        {"a combining mark is printable", "e", {typed("\xcc\x81")}, "e\xcc\x81", true},
        {"return ends making mode", "milk", {ret}, "milk", false},
        {"return with an empty text", "", {ret}, "", false},
        {"keys after return still edit the text",
         "mil",
         {ret, typed("k"), typed("s"), bs},
         "milk",
         false},
        {"keypad enter is not return", "x", {key(key_id::other, "\r")}, "x", true},
        {"keypad enter typing nothing", "x", {key(key_id::other)}, "x", true},
        {"clicks and quits do nothing here", "x", {click(), quit()}, "x", true},
        {"backspace's own typed text is ignored", "ab", {key(key_id::backspace, "\b")}, "a", true},
        {"a held key types once per repeat",
         "",
         {typed("a"), repeated(key_id::other, "a")},
         "aa",
         true},
        {"a held backspace erases once per repeat",
         "abc",
         {key(key_id::backspace), repeated(key_id::backspace)},
         "a",
         true},
    };
    for (const auto& c : cases) {
        recording_canvas canvas;
        making_state making{true, c.text_before, std::string("group")};
        making_frame(canvas, c.events, making);
        EXPECT_EQ(making.text, c.text_after) << c.what;
        EXPECT_EQ(making.active, c.still_making) << c.what;
        // Return ends the mode but keeps the group, so the finished text still has its destination
        // after the frame.
        EXPECT_EQ(making.target_group, std::optional<std::string>("group")) << c.what;
    }
}

TEST(MakingFrame, DrawsOnlyTheTextInWhiteAtTheTopLeft) {
    recording_canvas canvas;
    making_state making{true, "a long text that runs well past the right edge of the window",
                        std::string("g")};
    // The "!" arrives in the same frame that must draw it, so events have to be applied before the
    // text is drawn.
    making_frame(canvas, {click(), typed("!")}, making);
    // An assertion, since the next line reads the first call and would index an empty vector if
    // nothing was drawn.
    ASSERT_EQ(canvas.calls.size(), 1u);
    // The text is passed whole, with the window as its clip, rather than cut to a width
    // beforehand.
    EXPECT_EQ(canvas.calls[0], text("a long text that runs well past the right edge of the window!",
                                    {10, 10}, {255, 255, 255}, {0, 0, 800, 600}));
}

} // namespace
} // namespace todo
