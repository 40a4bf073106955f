// The board in memory: the builder's rule for a name given twice, the
// lookup, and the three edits, each touching only the group it names.
#include "board.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using todo::board;
using todo::thing;

TEST(Board, BuilderKeepsFirstPlaceAndLaterList) {
    board::builder built;
    built.add("A", {thing{"one", false, {}}});
    built.add("B", {});
    built.add("A", {thing{"two", true, {}}, thing{"three", false, {}}});
    const board b = built.take();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].name, "A");
    EXPECT_EQ(b[1].name, "B");
    ASSERT_EQ(b[0].things.size(), 2u);
    EXPECT_EQ(b[0].things[0].text, "two");
    ASSERT_NE(b.find("B"), nullptr);
    EXPECT_EQ(b.find("B"), &b[1]);
    EXPECT_EQ(b.find("C"), nullptr);
    EXPECT_EQ(b.find(""), nullptr);

    // Taken, the builder starts again from nothing: no name of the board
    // taken before counts as given.
    built.add("B", {thing{"again", false, {}}});
    built.add("", {});
    const board next = built.take();
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0].name, "B");
    EXPECT_EQ(next[0].things.at(0).text, "again");
    EXPECT_EQ(next[1].name, "");
    EXPECT_EQ(b.size(), 2u);
}

TEST(Board, FromGroupsCountsANameGivenAgainAsTheBuilderDoes) {
    const board b({{"A", {thing{"old", false, {}}}},
                   {"B", {}},
                   {"A", {thing{"new", true, {}}}},
                   {"B", {thing{"b", false, {}}}}});
    board::builder built;
    built.add("A", {thing{"new", true, {}}});
    built.add("B", {thing{"b", false, {}}});
    EXPECT_EQ(b, built.take());
}

TEST(Board, AppendDeleteFlipChangeOnlyTheGroupNamed) {
    board b({{"Other", {thing{"keep", false, {}}}}, {"G", {}}});
    b.append_thing(1, "first");
    b.append_thing(1, "second");
    b.append_thing(1, "");
    ASSERT_EQ(b[1].things.size(), 3u);
    EXPECT_EQ(b[1].things[2], (thing{"", false, {}}));

    b.flip_done(1, 1);
    EXPECT_TRUE(b[1].things[1].done);
    b.flip_done(1, 1);
    EXPECT_FALSE(b[1].things[1].done);
    // Five changes so far, each counted.
    EXPECT_EQ(b.changes(), 5u);
    // Past the end: nothing happens to any thing, and nothing is counted.
    const board before = b;
    b.flip_done(1, 3);
    b.delete_thing(1, 3);
    EXPECT_EQ(b, before);
    EXPECT_EQ(b.changes(), 5u);
    // The count is no part of the board: the same groups compare equal.
    EXPECT_EQ(
        b,
        board({{"Other", {thing{"keep", false, {}}}},
               {"G",
                {thing{"first", false, {}}, thing{"second", false, {}}, thing{"", false, {}}}}}));

    b.delete_thing(1, 0);
    EXPECT_EQ(b.changes(), 6u);
    ASSERT_EQ(b[1].things.size(), 2u);
    EXPECT_EQ(b[1].things[0].text, "second");
    EXPECT_EQ(b[1].things[1].text, "");
    EXPECT_EQ(b[0].things, (std::vector<thing>{thing{"keep", false, {}}}));
    EXPECT_EQ(b.find("G"), &b[1]);
}

} // namespace
