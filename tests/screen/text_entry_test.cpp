// The text entry: a table of one typing frame's events and the text and
// stage they leave behind; the one commit, from the board frame's turn and
// before an end without another frame.
#include "recording_canvas.hpp"
#include "text_entry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace todo {
namespace {

using namespace todo::testing;

// A row gives the text before, one frame's events and the outcome. still_typing is a plain flag
// because a typing frame can end in only two stages here, typing or finished.
struct typing_case {
    const char* what;
    std::string text_before;
    std::vector<event> events;
    std::string text_after;
    bool still_typing;
};

// The frame only edits the text and moves the stage on; appending the thing to a board is left to
// the commit tested further down.
TEST(TypingFrame, EditsTheTextKeyByKey) {
    const event bs = key(key_id::backspace);
    const event ret = key(key_id::return_key, "\r");
    // Typed text is taken whole or not at all: "ab\t" adds nothing, not "ab". Return is told by
    // its key and not by its character, so a "\r" from another key leaves the stage at typing and
    // the text as it was.
    const std::vector<typing_case> cases{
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
        {"return finishes the thing", "milk", {ret}, "milk", false},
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
        // A new entry for each row, so that a Return in one can't leave the next one finished.
        text_entry entry{entry_stage::typing, c.text_before, "group"};
        typing_frame(canvas, c.events, entry);
        EXPECT_EQ(entry.text, c.text_after) << c.what;
        // Return leads to finished, not to off: the text must wait there until a commit takes it.
        EXPECT_EQ(entry.stage, c.still_typing ? entry_stage::typing : entry_stage::finished)
            << c.what;
        // The commit finds its group by this name, so no key may alter it.
        EXPECT_EQ(entry.group, "group") << c.what;
    }
}

TEST(TypingFrame, DrawsOnlyTheTextInWhiteAtTheTopLeft) {
    recording_canvas canvas;
    text_entry entry{entry_stage::typing,
                     "a long text that runs well past the right edge of the window", "g"};
    // The click draws nothing and the typed character shows in the same frame, so exactly one call
    // is expected.
    typing_frame(canvas, {click(), typed("!")}, entry);
    ASSERT_EQ(canvas.calls.size(), 1u);
    EXPECT_EQ(canvas.calls[0], text("a long text that runs well past the right edge of the window!",
                                    {10, 10}, {255, 255, 255}, {0, 0, 800, 600}));
}

TEST(TextEntry, StartingDropsWhateverWasThereAndTypesAfresh) {
    // Starting must work from each of the three stages, also from finished, where a text still
    // waiting for its commit is dropped.
    for (const entry_stage before :
         {entry_stage::off, entry_stage::typing, entry_stage::finished}) {
        text_entry entry{before, "old", "a"};
        // The old text and the old group both have to go; a leftover "old" would become the start
        // of the new thing.
        start_typing(entry, "b");
        EXPECT_EQ(entry.stage, entry_stage::typing);
        EXPECT_EQ(entry.text, "");
        EXPECT_EQ(entry.group, "b");
    }
}

// A commit needs two things at once: the stage finished, and a group at the given index whose name
// is the entry's. If either is missing, both board and entry stay as they are.
TEST(TextEntry, CommitAppendsOnlyAFinishedThingAndOnlyToItsGroupOnce) {
    struct case_ {
        const char* what;
        text_entry entry;
        std::size_t group_index;
        std::vector<std::vector<thing>> after;
    };
    const thing milk{"milk", false, {}};
    // Index 0 is Home and index 1 is Shop. Offered at Home, the thing for Shop is refused but
    // stays finished, so Shop can still take it on its own turn. An empty group name is a name
    // like any other and does not stand for whichever group is asked.
    const std::vector<case_> cases{
        {"finished, at its group", {entry_stage::finished, "milk", "Shop"}, 1, {{}, {milk}}},
        {"finished, at another group", {entry_stage::finished, "milk", "Shop"}, 0, {{}, {}}},
        {"finished for the empty name, at \"Shop\"",
         {entry_stage::finished, "milk", ""},
         1,
         {{}, {}}},
        {"still being typed", {entry_stage::typing, "milk", "Shop"}, 1, {{}, {}}},
        {"off", {entry_stage::off, "milk", "Shop"}, 1, {{}, {}}},
    };
    for (const auto& c : cases) {
        board board({{"Home", {}}, {"Shop", {}}});
        // A copy, because commit changes the entry and the stage from before is needed for the
        // last check.
        text_entry entry = c.entry;
        commit(entry, board, c.group_index);
        // The second call must find the stage off and add nothing; otherwise each later frame
        // would append the thing again.
        commit(entry, board, c.group_index);
        EXPECT_EQ(board[0].things, c.after[0]) << c.what;
        EXPECT_EQ(board[1].things, c.after[1]) << c.what;
        // No case expects anything in Home, so a thing in Shop is the sign that the commit took
        // place. Only then does the stage go to off.
        const bool appended = !c.after[1].empty();
        EXPECT_EQ(entry.stage, appended ? entry_stage::off : c.entry.stage) << c.what;
    }
}

// The last chance for a thing finished in the final frame, when no board frame follows to append
// it. A text still being typed is not saved, even if it isn't empty.
TEST(TextEntry, BeforeEndingAFinishedThingIsCommittedAndATypedOneAbandoned) {
    struct case_ {
        const char* what;
        text_entry entry;
        std::vector<thing> expected;
    };
    const std::vector<case_> cases{
        {"nothing pending", {}, {}},
        {"finished with Return, not yet appended",
         {entry_stage::finished, "milk", "Shop"},
         {thing{"milk", false, {}}}},
        {"still being typed", {entry_stage::typing, "mil", "Shop"}, {}},
        {"finished for a group the board does not have", {entry_stage::finished, "x", "Gone"}, {}},
    };
    for (const auto& c : cases) {
        board board({{"Shop", {}}});
        text_entry entry = c.entry;
        // Takes no index, unlike commit, so the group has to be found by name. If the board has no
        // such group, nothing is appended and no group is created for it.
        commit_before_ending(entry, board);
        EXPECT_EQ(board[0].things, c.expected) << c.what;
        // Twice changes nothing more: the thing is appended once.
        commit_before_ending(entry, board);
        EXPECT_EQ(board[0].things, c.expected) << c.what;
    }
}

} // namespace
} // namespace todo
