// The window's frame record: what it leaves out must not change the picture,
// and equal frames must compare equal so that nothing is redrawn.
#include "draw_list.hpp"

#include <gtest/gtest.h>

namespace todo {
namespace {

// Shared by the tests below, so a case that means to differ in colour passes its own. {50, 50, 51}
// is one step off in a single channel, the smallest difference a comparison has to notice.
const color grey{50, 50, 50};

TEST(DrawList, LeavesOutCallsThatTouchNoPixel) {
    draw_list list(800, 600);
    list.clear({0, 0, 0});
    list.fill_rect({0, 600, 10, 10}, grey); // below
    list.fill_rect({800, 0, 10, 10}, grey); // right
    list.fill_rect({-10, 0, 10, 10}, grey); // ends at x = -1
    list.outline_rect({0, 650, 800, 50}, grey);
    // These texts start exactly on the window's bottom and right edges. The window ends at y = 599
    // and x = 799, so 600 and 800 are already outside.
    list.text("below", {10, 600}, grey);
    list.text("right", {800, 10}, grey);
    list.text("", {10, 10}, grey);
    // The one command left is the clear.
    EXPECT_EQ(list.commands().size(), 1u);

    list.fill_rect({-10, 0, 11, 10}, grey); // its last column is x = 0
    list.fill_rect({799, 599, 1, 1}, grey);
    list.text("seen", {799, 599}, grey);
    // A line that crosses the bottom edge still counts as visible. With the two fills and the text
    // before it, that makes 1 + 4 = 5 commands.
    list.line({400, 590}, {400, 700}, grey);
    EXPECT_EQ(list.commands().size(), 5u);
    // Starts 20 pixels below the window, too far for the line's thickness to reach back in. Its
    // ends differ from those of the line before, so it is left out for its place and not as a
    // repeat.
    list.line({300, 620}, {300, 700}, grey);
    EXPECT_EQ(list.commands().size(), 5u);
}

TEST(DrawList, KeepsATextsClipCutToTheWindowAndLeavesOutATextOutsideIt) {
    struct clip_case {
        const char* what;
        point at;
        rect clip;
        bool kept;
        // Read only when `kept` is true, so the cases that are left out give an empty one.
        rect kept_clip;
    };
    const clip_case cases[] = {
        {"inside its column", {10, 50}, {0, 50, 100, 50}, true, {0, 50, 100, 50}},
        {"starting right of its clip", {110, 50}, {0, 50, 100, 50}, false, {}},
        {"starting right on its clip's right edge", {100, 50}, {0, 50, 100, 50}, false, {}},
        {"starting below its clip", {10, 50}, {0, 0, 100, 50}, false, {}},
        {"an empty clip", {10, 50}, {0, 50, 0, 50}, false, {}},
        {"a clip past the window's right edge",
         {710, 50},
         {700, 50, 200, 50},
         true,
         {700, 50, 100, 50}},
        {"a clip reaching left of the window", {0, 10}, {-50, 0, 150, 50}, true, {0, 0, 100, 50}},
        {"a clip wholly below the window", {10, 650}, {0, 650, 100, 50}, false, {}},
    };
    for (const clip_case& c : cases) {
        SCOPED_TRACE(c.what);
        draw_list list(800, 600);
        list.text("text", c.at, grey, c.clip);
        // Has to stop the test on failure, because the checks below index the first command.
        ASSERT_EQ(list.commands().size(), c.kept ? 1u : 0u);
        if (c.kept) {
            // The clip is intersected with the window: x from 700 to 900 is cut at 800, leaving a
            // width of 100, and x from -50 to 100 becomes 0 to 100.
            EXPECT_EQ(list.commands()[0].clip, c.kept_clip);
            // Cutting the clip must not move the text. Its start stays where the caller put it, or
            // the glyphs would shift.
            EXPECT_EQ(list.commands()[0].r.x, c.at.x);
            EXPECT_EQ(list.commands()[0].r.y, c.at.y);
        }
    }
}

TEST(DrawList, DropsALineThatRepeatsTheOneJustBefore) {
    draw_list list(800, 600);
    list.line({400, 50}, {400, 600}, grey);
    list.outline_rect({0, 700, 800, 50}, grey); // off screen: left out
    // The outline between was never recorded, so this line still directly follows its equal and
    // adds nothing.
    list.line({400, 50}, {400, 600}, grey);
    EXPECT_EQ(list.commands().size(), 1u);
    list.text("over the line", {390, 60}, grey);
    list.line({400, 50}, {400, 600}, grey); // crosses that text: kept
    EXPECT_EQ(list.commands().size(), 3u);
}

// The counterpart of the test above: a repeat may be dropped only when it directly follows its
// equal in the record, since anything drawn between may have covered part of the line.
TEST(DrawList, KeepsALineWhenAnythingRecordedOrDifferentCameBetween) {
    const point a{400, 50}, b{400, 600};
    struct between_case {
        const char* what;
        void (*call)(draw_list&);
    };
    const between_case cases[] = {
        {"a fill",
         [](draw_list& l) {
             l.fill_rect({390, 60, 20, 20}, grey);
         }},
        {"an outline",
         [](draw_list& l) {
             l.outline_rect({0, 50, 800, 50}, grey);
         }},
        {"a text",
         [](draw_list& l) {
             l.text("x", {395, 60}, grey);
         }},
        {"a clear",
         [](draw_list& l) {
             l.clear({0, 0, 0});
         }},
        {"another colour",
         [](draw_list& l) {
             l.line({400, 50}, {400, 600}, {50, 50, 51});
         }},
        {"other ends",
         [](draw_list& l) {
             // The same segment with its ends swapped. Lines are compared by their ends as given,
             // so this counts as a different line.
             l.line({400, 600}, {400, 50}, grey);
         }},
        {"another column",
         [](draw_list& l) {
             l.line({200, 50}, {200, 600}, grey);
         }},
    };
    for (const between_case& c : cases) {
        draw_list list(800, 600);
        list.line(a, b, grey);
        c.call(list);
        // Counted after the call between, because a clear empties the list first: there the count
        // goes from 1 to 2, in the other cases from 2 to 3.
        const std::size_t before = list.commands().size();
        list.line(a, b, grey);
        ASSERT_EQ(list.commands().size(), before + 1) << c.what;
        EXPECT_EQ(list.commands().back().type, draw_command::kind::line) << c.what;
        // For a line, the rect's four numbers are its two end points, not a corner and a size:
        // (400, 50) to (400, 600).
        EXPECT_EQ(list.commands().back().r, (rect{400, 50, 400, 600})) << c.what;
    }
}

TEST(DrawList, EqualFramesCompareEqualAndAnyChangeShows) {
    const auto frame = [](std::string_view label, color c) {
        draw_list list(800, 600);
        list.clear({0, 0, 0});
        list.fill_rect({760, 10, 30, 30}, {255, 255, 255});
        list.text(label, {10, 10}, c);
        return list;
    };
    EXPECT_EQ(frame("Work", grey), frame("Work", grey));
    EXPECT_NE(frame("Work", grey), frame("Worm", grey));
    EXPECT_NE(frame("Work", grey), frame("Work", {50, 50, 51}));

    // The same texts split differently are different frames.
    draw_list a(800, 600);
    // Both lists hold two texts at the same place and spell "abc" when joined, so only the point
    // where they are split tells them apart.
    a.text("ab", {0, 0}, grey);
    a.text("c", {0, 0}, grey);
    draw_list b(800, 600);
    b.text("a", {0, 0}, grey);
    b.text("bc", {0, 0}, grey);
    EXPECT_NE(a, b);
}

TEST(DrawList, ClearForgetsEverythingBefore) {
    draw_list list(800, 600);
    list.text("old", {10, 10}, grey);
    // A clear paints the whole window, so nothing recorded before it can still show.
    list.clear({0, 0, 0});
    ASSERT_EQ(list.commands().size(), 1u);
    EXPECT_EQ(list.commands()[0].type, draw_command::kind::clear);
}

const color white{255, 255, 255};

// The frame that each case below is compared with. Most cases repeat its five calls with one thing
// altered, so a change here has to be made in them too, or they would differ in more than their
// name says.
void last(draw_list& l) {
    l.clear({0, 0, 0});
    l.text("Work", {10, 10}, grey);
    l.fill_rect({760, 10, 30, 30}, white);
    l.text("buy milk", {10, 50}, grey);
    l.line({400, 50}, {400, 600}, grey);
}

// The window records each frame over the last one. Whatever the new frame
// is, the list must end up holding exactly it, and report a change exactly
// when it differs from the last.
TEST(DrawList, RecordingOverTheLastFrameHoldsTheNewOneAndTellsAChange) {
    using frame = void (*)(draw_list&);
    struct next_case {
        const char* what;
        frame next;
        bool changed;
        // Recorded once more, over itself. Calls that differ before a clear
        // are not remembered once it covers them, so such a frame counts as
        // changed each time: a redraw too many, never one too few.
        bool changed_again = false;
    };
    const next_case cases[] = {
        {"the same frame", last, false},
        {"the same frame after a clear",
         [](draw_list& l) {
             // Up to the second clear these calls match the start of the last frame, and after it
             // the whole frame matches, so no difference turns up at any point.
             l.clear({0, 0, 0});
             l.text("Work", {10, 10}, grey);
             last(l);
         },
         false},
        {"a text of the same length",
         [](draw_list& l) {
             l.clear({0, 0, 0});
             // Four characters as before, so neither the number of calls nor any length gives the
             // change away, only the characters do.
             l.text("Worm", {10, 10}, grey);
             l.fill_rect({760, 10, 30, 30}, white);
             l.text("buy milk", {10, 50}, grey);
             l.line({400, 50}, {400, 600}, grey);
         },
         true},
        {"a longer text",
         [](draw_list& l) {
             l.clear({0, 0, 0});
             // Begins with the old text, so comparing only the first four characters would miss
             // it.
             l.text("Workshop", {10, 10}, grey);
             l.fill_rect({760, 10, 30, 30}, white);
             l.text("buy milk", {10, 50}, grey);
             l.line({400, 50}, {400, 600}, grey);
         },
         true},
        {"a colour in the middle",
         [](draw_list& l) {
             l.clear({0, 0, 0});
             l.text("Work", {10, 10}, grey);
             // The calls after this one match again, so a difference once found has to be kept
             // until the frame ends.
             l.fill_rect({760, 10, 30, 30}, grey);
             l.text("buy milk", {10, 50}, grey);
             l.line({400, 50}, {400, 600}, grey);
         },
         true},
        {"the last call left out",
         [](draw_list& l) {
             // These four calls equal the first four of the last frame. Only the count, 4 against
             // 5, shows the change, and it is known only once the frame is complete.
             l.clear({0, 0, 0});
             l.text("Work", {10, 10}, grey);
             l.fill_rect({760, 10, 30, 30}, white);
             l.text("buy milk", {10, 50}, grey);
         },
         true},
        {"a call more",
         [](draw_list& l) {
             last(l);
             l.text("call Anna", {10, 100}, grey);
         },
         true},
        {"two texts swapped",
         [](draw_list& l) {
             l.clear({0, 0, 0});
             // The same two texts, with the same number of characters in total, at each other's
             // places.
             l.text("buy milk", {10, 10}, grey);
             l.fill_rect({760, 10, 30, 30}, white);
             l.text("Work", {10, 50}, grey);
             l.line({400, 50}, {400, 600}, grey);
         },
         true},
        {"a difference covered by a clear",
         [](draw_list& l) {
             l.clear({0, 0, 0});
             // Differs from "Work" in the last frame, then the clear in `last` covers it. The list
             // ends up holding the same five calls as before, so the next recording meets the same
             // difference again.
             l.text("Worm", {10, 10}, grey);
             last(l);
         },
         true, true},
    };
    for (const next_case& c : cases) {
        // Recorded into an empty list, so it shows what the frame holds with no earlier frame
        // involved.
        draw_list fresh(800, 600);
        c.next(fresh);
        draw_list list(800, 600);
        last(list);
        // Makes the frame just recorded the one to compare with. It has to come between two
        // frames, or the second would count as more calls of the first.
        list.restart();
        c.next(list);
        EXPECT_EQ(list.changed(), c.changed) << c.what;
        // Checked apart from the change report: a list could report correctly and still hold
        // leftovers of the longer frame before it.
        EXPECT_EQ(list, fresh) << c.what;
        // The frame after is compared with this one, not with the first.
        list.restart();
        c.next(list);
        EXPECT_EQ(list.changed(), c.changed_again) << c.what;
        EXPECT_EQ(list, fresh) << c.what;
    }
}

} // namespace
} // namespace todo
