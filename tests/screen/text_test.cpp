/*
 * Checks the UTF-8 text helpers that the display relies on, mostly with tables of inputs and
 * expected results. The tests go from single code points to whole texts: encoding and decoding
 * first, then counting, cutting and deleting by code point, then shortening with "..." at cluster
 * ends, and last the checks for printable and renderable text. The byte strings at the top are
 * shared and constant, so the tests do not depend on each other's order. Several expected values
 * are in code points while the strings are in bytes, so lengths must not be mixed up when a row is
 * added.
 */
#include "display_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using todo::code_point_count;
using todo::code_point_prefix;
using todo::remove_last_code_point;
using todo::shorten_for_display;

// Texts as UTF-8 bytes, written out so the test does not depend on the
// source file's encoding.
const std::string e_acute = "\xC3\xA9";       // U+00E9
const std::string nihon = "\xE6\x97\xA5";     // U+65E5
const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600
const std::string combining = "\xCC\x81";     // U+0301 COMBINING ACUTE ACCENT
const std::string lone_high = "\xED\xA0\xBD"; // U+D83D kept on its own
// Built from a count and a character because a plain "\0" literal would be taken as a C string
// that ends at once, giving an empty text instead of one zero byte.
const std::string nul(1, '\0');               // U+0000

// Lets the tables below state lengths in code points: repeat(grin, 14) is 14 code points but 56
// bytes. With n equal to 0 the result is empty.
std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

// The range takes in the surrogates U+D800 to U+DFFF as well, which strict UTF-8 leaves out. Here
// they must encode to three bytes and decode back to themselves, as lone_high relies on.
TEST(CodePoints, EncodeAndDecodeEveryCodePoint) {
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // The leading letter makes the encoder append to text that is already there and makes the
        // decoder start at an index other than 0.
        std::string s = "a";
        todo::append_code_point(s, cp);
        // The limits are the first code points that need one more byte: U+007F takes 1 and U+0080
        // takes 2, U+07FF takes 2 and U+0800 takes 3, U+FFFF takes 3 and U+10000 takes 4.
        const std::size_t expected_length = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        ASSERT_EQ(s.size(), 1 + expected_length) << std::hex << static_cast<unsigned>(cp);
        std::size_t i = 1;
        ASSERT_EQ(todo::next_code_point(s, i), cp) << std::hex << static_cast<unsigned>(cp);
        ASSERT_EQ(i, s.size()) << std::hex << static_cast<unsigned>(cp);
    }
}

TEST(CodePoints, BrokenBytesDecodeOneAtATime) {
    // The literal is split because a hex escape takes as many hex digits as follow, and 'a' is
    // one: unsplit, the compiler would read \x97a as a single escape.
    const std::string broken = "\xE6\x97"
                               "a\x80";
    std::size_t i = 0;
    // 0xE6 announces three bytes, but 'a' stands where the third should be. The decoder gives
    // U+FFFD and moves on by one byte, so 0x97 is met alone next and gives a second U+FFFD, and
    // the 'a' after it is not swallowed.
    EXPECT_EQ(todo::next_code_point(broken, i), U'\uFFFD');
    EXPECT_EQ(i, 1u);
    EXPECT_EQ(todo::next_code_point(broken, i), U'\uFFFD');
    EXPECT_EQ(todo::next_code_point(broken, i), U'a');
    EXPECT_EQ(todo::next_code_point(broken, i), U'\uFFFD');
    EXPECT_EQ(i, broken.size());
}

TEST(CodePoints, CountPrefixAndRemoveLast) {
    struct example {
        std::string text;
        std::size_t count;
        std::string prefix2; // the first two code points
        std::string without_last;
    };
    const std::vector<example> examples = {
        {"", 0, "", ""},
        {"abc", 3, "ab", "ab"},
        {e_acute, 1, e_acute, ""},
        {"a" + nihon + grin, 3, "a" + nihon, "a" + nihon},
        {grin + grin + grin, 3, grin + grin, grin + grin},
        // A letter with a combining mark is two code points: Backspace takes
        // the mark and leaves the letter.
        {"e" + combining, 2, "e" + combining, "e"},
        {"x" + lone_high, 2, "x" + lone_high, "x"},
        {nul + "b" + nul, 3, nul + "b", nul + "b"},
    };
    for (const example& e : examples) {
        SCOPED_TRACE(::testing::PrintToString(e.text));
        EXPECT_EQ(code_point_count(e.text), e.count);
        // A prefix of 2 leaves one-character texts whole, while 100 is past the end of each text
        // and must give the full text back and not fail.
        EXPECT_EQ(code_point_prefix(e.text, 2), e.prefix2);
        EXPECT_EQ(code_point_prefix(e.text, 100), e.text);
        EXPECT_EQ(code_point_prefix(e.text, 0), "");
        // The removal works in place, so it is done on a copy. For the empty row it must leave the
        // text empty.
        std::string edited = e.text;
        remove_last_code_point(edited);
        EXPECT_EQ(edited, e.without_last);
    }
}

TEST(CodePoints, RemoveLastDownToEmpty) {
    // The text is 13 bytes long, and the steps bring it to 10, 7, 5, 1 and 0 bytes, so one call
    // removes three, three, two, four and one bytes in turn.
    std::string text = "a" + grin + e_acute + nihon + lone_high;
    const std::vector<std::string> steps = {"a" + grin + e_acute + nihon, "a" + grin + e_acute,
                                            "a" + grin, "a", ""};
    for (const std::string& expected : steps) {
        remove_last_code_point(text);
        EXPECT_EQ(text, expected);
    }
    // One more call than there are code points: on an empty text it must do nothing.
    remove_last_code_point(text);
    EXPECT_EQ(text, "");
}

TEST(ShortenForDisplay, LabelAndThingLimits) {
    struct example {
        std::string text;
        std::size_t limit;
        std::size_t keep;
        std::string shown;
    };
    // A text is cut only when it has more than `limit` code points, and then to `keep` of them, so
    // "..." never replaces fewer characters than it adds. With 14 emoji, 56 bytes, the limit of 13
    // is passed and 10 emoji, 40 bytes, stay.
    const std::vector<example> examples = {
        // Group labels: 13 whole, 14 cut to 10 and "...".
        {repeat("n", 13), 13, 10, repeat("n", 13)},
        {repeat("n", 14), 13, 10, repeat("n", 10) + "..."},
        {repeat(grin, 13), 13, 10, repeat(grin, 13)},
        {repeat(grin, 14), 13, 10, repeat(grin, 10) + "..."},
        {repeat(e_acute, 7) + repeat(nihon, 6), 13, 10, repeat(e_acute, 7) + repeat(nihon, 6)},
        {repeat(e_acute, 7) + repeat(nihon, 7), 13, 10,
         repeat(e_acute, 7) + repeat(nihon, 3) + "..."},
        // Thing texts: 8 whole, 9 cut to 5 and "...".
        {repeat("t", 8), 8, 5, repeat("t", 8)},
        {repeat("t", 9), 8, 5, "ttttt..."},
        {repeat(grin, 8), 8, 5, repeat(grin, 8)},
        {repeat(grin, 9), 8, 5, repeat(grin, 5) + "..."},
        {"ab" + repeat(grin, 7), 8, 5, "ab" + repeat(grin, 3) + "..."},
        {"", 8, 5, ""},
    };
    for (const example& e : examples) {
        SCOPED_TRACE(::testing::PrintToString(e.text) + " limit " + std::to_string(e.limit));
        EXPECT_EQ(shorten_for_display(e.text, e.limit, e.keep), e.shown);
    }
}

TEST(ShortenForDisplay, CutEndsAtTheEndOfItsGraphemeCluster) {
    // The count of code points decides whether and where to cut; the cut
    // then moves on to the end of the cluster it falls in.
    const std::string woman_technologist = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB";
    const std::string thumbs_up = "\xF0\x9F\x91\x8D";
    const std::string medium_skin = "\xF0\x9F\x8F\xBD";
    const std::string flag_de = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"; // two regional indicators
    const std::string flag_fr = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
    const std::string namaste = "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D"
                                "\xE0\xA4\xA4\xE0\xA5\x87"; // नमस्ते: न म स ् त े
    // Six code points of three bytes each. In the label row, the six of namaste and the space
    // leave three of the ten to keep, which ends before the vowel sign U+093F. The cut moves past
    // that sign, so four code points stay, the 12 bytes taken by substr.
    const std::string duniya = "\xE0\xA4\xA6\xE0\xA5\x81\xE0\xA4\xA8\xE0\xA4\xBF"
                               "\xE0\xA4\xAF\xE0\xA4\xBE"; // दुनिया
    struct example {
        const char* what;
        std::string text;
        std::size_t limit;
        std::size_t keep;
        std::string shown;
    };
    // The first row has its fifth code point at the plain "e", so the cut moves past the accent.
    // With four marks after "abcde" there are 9 code points, over the limit, but the cut reaches
    // the end of the text and no "..." is added. With forty marks the move stops after
    // max_cluster_tail of them.
    const std::vector<example> examples = {
        {"decomposed accent after the fifth letter", "Entre" + combining + "es du jour", 8, 5,
         "Entre" + combining + "..."},
        {"precomposed accent, the same cut", "Entr" + e_acute + "es du jour", 8, 5,
         "Entr" + e_acute + "..."},
        {"Devanagari vowel sign stays on its consonant", namaste + " " + duniya, 8, 5,
         namaste + "..."},
        {"Devanagari label", namaste + " " + duniya + " " + namaste, 13, 10,
         namaste + " " + duniya.substr(0, 12) + "..."},
        {"ZWJ sequence cut after the joiner", "abc" + woman_technologist + "defg", 8, 5,
         "abc" + woman_technologist + "..."},
        {"ZWJ sequence ending right at the cut", "ab" + woman_technologist + "cdefg", 8, 5,
         "ab" + woman_technologist + "..."},
        {"skin tone modifier stays with its emoji", "abcd" + thumbs_up + medium_skin + "xyz", 8, 5,
         "abcd" + thumbs_up + medium_skin + "..."},
        {"flags: cut between two flags stays", "abc" + flag_de + flag_fr + "xy", 8, 5,
         "abc" + flag_de + "..."},
        {"flags: cut inside the second flag moves", "ab" + flag_de + flag_fr + "xyz", 8, 5,
         "ab" + flag_de + flag_fr + "..."},
        {"CR LF is one cluster", "abcd\r\nefgh", 8, 5, "abcd\r\n..."},
        {"a cluster running to the end: shown whole", "abcde" + repeat(combining, 4), 8, 5,
         "abcde" + repeat(combining, 4)},
        {"a very long cluster is cut after its limit", "abcde" + repeat(combining, 40) + "xyz", 8,
         5, "abcde" + repeat(combining, todo::display_text::max_cluster_tail) + "..."},
        {"plain ASCII keeps its cut", "Remember the milk", 8, 5, "Remem..."},
    };
    for (const example& e : examples) {
        SCOPED_TRACE(e.what);
        EXPECT_EQ(shorten_for_display(e.text, e.limit, e.keep), e.shown);
    }
}

TEST(PrintableText, GeneralCategories) {
    struct example {
        const char* what;
        std::string text;
        bool printable;
    };
    // One refused code point makes the whole text unprintable, and an empty text has none, so it
    // passes. Among the spaces listed only U+0020 is accepted; the no-break and ideographic ones
    // are refused.
    const std::vector<example> examples = {
        {"empty", "", true},
        {"letters and digits", "Buy milk 2x", true},
        {"plain space", " ", true},
        {"punctuation and symbols", "!?#$%&*+-/<=>@[]^_{|}~", true},
        {"accented letter", e_acute, true},
        {"CJK", nihon, true},
        {"emoji", grin, true},
        {"combining mark U+0301", "e" + combining, true},
        {"no-break space U+00A0", "\xC2\xA0", false},
        {"ideographic space U+3000", "\xE3\x80\x80", false},
        {"tab", "\t", false},
        {"line feed", "a\nb", false},
        {"escape", "\x1B", false},
        {"delete", "\x7F", false},
        {"C1 control U+0085", "\xC2\x85", false},
        {"zero width space U+200B", "\xE2\x80\x8B", false},
        {"left-to-right mark U+200E", "\xE2\x80\x8E", false},
        {"private use U+E000", "\xEE\x80\x80", false},
        {"unassigned U+0378", "\xCD\xB8", false},
        {"line separator U+2028", "\xE2\x80\xA8", false},
        {"paragraph separator U+2029", "\xE2\x80\xA9", false},
        {"surrogate", lone_high, false},
        {"one bad among good", "abc\tdef", false},
    };
    for (const example& e : examples) {
        EXPECT_EQ(todo::is_printable_text(e.text), e.printable) << e.what;
    }
}

TEST(RenderableText, ReplacesWhatAFontCannotTake) {
    // U+FFFD in UTF-8. One of these takes the place of each code point that is refused, so a
    // three-byte lone surrogate becomes one replacement character and not three.
    const std::string replacement = "\xEF\xBF\xBD";
    EXPECT_EQ(todo::renderable_text("a" + nul + "b"), "a" + replacement + "b");
    EXPECT_EQ(todo::renderable_text(lone_high + grin), replacement + grin);
    EXPECT_EQ(todo::renderable_text("\xED\xB0\x80"), replacement); // lone low surrogate
    // Characters of one to four bytes side by side must come through unchanged, so the replacement
    // touches nothing that stands for a real character.
    const std::string ordinary = "Caf" + e_acute + " " + nihon + grin;
    EXPECT_EQ(todo::renderable_text(ordinary), ordinary);
    EXPECT_EQ(todo::renderable_text(""), "");
}

} // namespace
