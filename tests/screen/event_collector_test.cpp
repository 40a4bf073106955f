// Pairing the platform's separate key and text reports into key presses
// that carry their text, and text that no key press claims.
#include "event_collector.hpp"
#include "recording_canvas.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace todo {
namespace {

using namespace todo::testing;

// One scripted sequence of reports and the whole event list it must leave behind. The script is
// handed the list as well as the collector, so a case can place events the collector does not make
// between the reports it does.
struct pairing_case {
    const char* what;
    std::function<void(event_collector&, std::vector<event>&)> reports;
    std::vector<event> expected;
};

TEST(EventCollector, PairsKeysWithTheirTextAndKeepsUnclaimedTextAsItsOwnPress) {
    const auto bs = key_id::backspace;
    const auto ret = key_id::return_key;
    const auto other = key_id::other;
    const std::vector<pairing_case> cases{
        {"a key and its text are one press",
         [&](event_collector& e, std::vector<event>&) {
             e.key_press(other, false);
             e.text("a");
         },
         {typed("a")}},
        {"text joins the latest key without text (shift, then the letter)",
         [&](event_collector& e, std::vector<event>&) {
             // Two presses wait here. The text goes to the second, so the first stays in the list
             // as a bare key: two events, not three.
             e.key_press(other, false);
             e.key_press(other, false);
             e.text("A");
         },
         {key(other), typed("A")}},
        {"an input method's commit arrives with no key press",
         [&](event_collector& e, std::vector<event>&) {
             e.text("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e");
         },
         {typed("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e")}},
        {"a second text after a paired one is a press of its own",
         [&](event_collector& e, std::vector<event>&) {
             e.key_press(other, false);
             e.text("c");
             // The press already holds "c", so this text has no press to join and is neither
             // appended to "c" nor dropped.
             e.text("\xc3\xa9");
         },
         {typed("c"), typed("\xc3\xa9")}},
        {"backspace never takes text: the commit after it is typed",
         [&](event_collector& e, std::vector<event>&) {
             e.key_press(bs, false);
             e.text("x");
         },
         {key(bs), typed("x")}},
        {"return never takes text either",
         [&](event_collector& e, std::vector<event>&) {
             e.key_press(ret, false);
             e.text("x");
         },
         {key(ret), typed("x")}},
        {"a repeat carries its text and stays a repeat",
         [&](event_collector& e, std::vector<event>&) {
             e.key_press(other, true);
             e.text("a");
         },
         {repeated(other, "a")}},
        // The platform appends the other events to the same list itself.
        {"clicks and quits stand between, in order",
         [&](event_collector& e, std::vector<event>& out) {
             out.push_back(click());
             e.key_press(other, false);
             out.push_back(quit());
             // The text comes after the quit was appended, yet it must land in the press at index
             // 1, between click and quit. Looking only at the last event of the list would miss
             // that press.
             e.text("q");
         },
         {click(), typed("q"), quit()}},
    };
    for (const auto& c : cases) {
        std::vector<event> events;
        // A new list and collector for each case: a press left without text, as after backspace,
        // must not reach the next case. The list is declared first, so it outlives the collector.
        event_collector collector(events);
        c.reports(collector, events);
        EXPECT_EQ(events, c.expected) << c.what;
    }
}

} // namespace
} // namespace todo
