// Reading a board from its file's bytes: what every accepted file reads
// as, and for every kind of refused file the one line that says what is
// wrong and where; the grammar's faults and the board's shape alike.
#include "board_reader.hpp"
#include "board_writer.hpp"
#include "file_test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace todo::file_test;

// ---------------------------------------------------------------------------
// Accepted files

TEST(Reading, DecodesTextsToUtf8) {
    const parsed p =
        parse(R"({"Caf\u00e9": [["\ud83d\ude00\u65e5\u0000\udc00", true, "x"]], "": []})");
    ASSERT_TRUE(p.ok) << p.message;
    ASSERT_EQ(p.board.size(), 2u);
    EXPECT_EQ(p.board[0].name, "Caf" + e_acute);
    // The zero byte is added as a counted string, since a literal converted to std::string ends at
    // its first zero byte. The last three bytes are U+DC00 put through the three-byte UTF-8
    // pattern. A file may give a lone surrogate only as an escape: the raw bytes of one are
    // refused in the table below.
    const std::string expected = grin + "\xE6\x97\xA5" + std::string(1, '\0') + "\xED\xB0\x80";
    ASSERT_EQ(p.board[0].things.size(), 1u);
    EXPECT_EQ(p.board[0].things[0].text, expected);
    EXPECT_TRUE(p.board[0].things[0].done);
    EXPECT_EQ(p.board[1].name, "");
    EXPECT_TRUE(p.board[1].things.empty());
}

TEST(Reading, ThreeElementThingFlipsAndKeepsExtra) {
    // Not const, because the edits below work on the board as it was read.
    parsed p = parse(R"({"G": [["a", false, {"n": 2.50}], ["b", true]]})");
    ASSERT_TRUE(p.ok) << p.message;
    // The three edits leave "a" flipped to true with its extra element, drop "b", and put "c" in
    // its place with done at false.
    p.board.flip_done(0, 0);
    p.board.delete_thing(0, 1);
    p.board.append_thing(0, "c");
    // The number must come back as 2.50, digit for digit. A reader that turned it into a double
    // would lose the last zero.
    EXPECT_EQ(todo::board_to_json(p.board),
              "{\n    \"G\": [\n        [\n            \"a\",\n            true,\n"
              "            {\n                \"n\": 2.50\n            }\n        ],\n"
              "        [\n            \"c\",\n            false\n        ]\n    ]\n}");
}

TEST(Reading, ManyGroupsWithLateDuplicates) {
    std::string file = "{";
    // Enough groups to make the search for repeated names matter: comparing each name with all
    // those before it would take about five billion comparisons.
    const int count = 100000;
    for (int i = 0; i < count; ++i) {
        file += "\"g" + std::to_string(i) + "\": [],";
    }
    // The loop leaves a comma after its last group, so two more members can follow. Both repeat
    // names already given, one near the front and one at the very end of the groups.
    file += R"("g5": [["late", true]], "g99999": [["last", false]]})";
    const parsed p = parse(file);
    ASSERT_TRUE(p.ok) << p.message;
    // The repeated names add no groups: each keeps its first place and takes the later list, so
    // the size stays at 100000 and g5 is still at index 5.
    ASSERT_EQ(p.board.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(p.board[5].name, "g5");
    ASSERT_EQ(p.board[5].things.size(), 1u);
    EXPECT_EQ(p.board[5].things[0].text, "late");
    // at(0) throws if the late list was not taken over, where [0] on an empty list would be
    // undefined behaviour.
    EXPECT_EQ(p.board[count - 1].things.at(0).text, "last");
    // The neighbour of g5 stays empty, which shows that the late list went to the right group.
    EXPECT_TRUE(p.board[4].things.empty());
}

TEST(Reading, DepthBound) {
    // The board's object, the group's list and the thing are three levels;
    // the extra element brings the total to exactly `levels`.
    const auto file_of_depth = [](int levels) {
        // levels must be at least 3, because a negative count would turn into a huge size in the
        // casts below. For 512 levels this gives 509 extra brackets.
        const int extra = levels - 3;
        return R"({"G": [["t", false, )" + std::string(static_cast<std::size_t>(extra), '[') +
               std::string(static_cast<std::size_t>(extra), ']') + "]]}";
    };
    const parsed deepest = parse(file_of_depth(512));
    ASSERT_TRUE(deepest.ok) << deepest.message;
    // The deepest board accepted must also survive being written and read again, so the writer may
    // add no level of its own.
    EXPECT_EQ(parse(todo::board_to_json(deepest.board)).board, deepest.board);

    // 513 levels take 510 extra brackets after the 20 characters before them, so the last one
    // opens in column 20 + 510 = 530.
    const parsed too_deep = parse(file_of_depth(513));
    EXPECT_FALSE(too_deep.ok);
    // The 513th opening bracket: 20 characters before the first extra '['.
    EXPECT_EQ(too_deep.message, "todo.json:1:530: arrays and objects nest deeper than 512 levels");

    // Far deeper than any stack would take, and not even an object.
    const parsed hostile = parse(std::string(1000000, '['));
    // The fault named is the depth at the 513th bracket, not the top-level array at 1:1, because a
    // fault in the grammar takes precedence over one in the board's shape.
    EXPECT_EQ(hostile.message, "todo.json:1:513: arrays and objects nest deeper than 512 levels");
}

// ---------------------------------------------------------------------------
// Refused files and what they say

struct refused_case {
    // Names the case in the test's name and in failure output. GoogleTest needs the names within a
    // suite to differ, so two cases must not share one.
    const char* what;
    // A std::string rather than a C string, since the UTF-16 case holds zero bytes and has to give
    // its length of 6.
    std::string input;
    // The whole message, compared exactly, with line and column both counted from 1.
    std::string message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// refused_case. Without it a failure would print the raw bytes of the struct.
void PrintTo(const refused_case& c, std::ostream* os) {
    *os << c.what;
}

const std::vector<refused_case> refused_cases = {
    // Syntax, with the place of the fault.
    {"missing comma between things", "{\n  \"Work\": [\n    [\"a\", true] [\"b\", false]\n  ]\n}",
     "todo.json:3:17: expected ',' or ']' in an array, found '['"},
    {"columns count characters, not bytes", "{\"\xE6\x97\xA5\xE6\x9C\xAC\": [] x}",
     "todo.json:1:11: expected ',' or '}' in an object, found 'x'"},
    {"CRLF lines", "{\r\n\"A\": [],\r\n\"B\" []}",
     "todo.json:3:5: expected ':' after a member name, found '['"},
    {"empty file", "",
     "todo.json:1:1: the file holds no JSON value; a board "
     "looks like {\"To do\": []}"},
    {"only space", " \n ",
     "todo.json:2:2: the file holds no JSON value; a board "
     "looks like {\"To do\": []}"},
    {"trailing comma in array", R"({"A": [["x", true],]})",
     "todo.json:1:20: a comma is not allowed before ']'"},
    {"trailing comma in object", R"({"A": [], })",
     "todo.json:1:11: a comma is not allowed before '}'"},
    {"trailing comma in thing", R"({"A": [["x",]]})",
     "todo.json:1:13: a comma is not allowed before ']'"},
    {"comment", "// my board\n{}", "todo.json:1:1: comments are not allowed in JSON"},
    {"comment inside", "{\"A\": [/* none */]}", "todo.json:1:8: comments are not allowed in JSON"},
    {"single-quoted name", "{'A': []}", "todo.json:1:2: member names must be in double quotes"},
    {"single-quoted text", "{\"A\": [['x', true]]}",
     "todo.json:1:9: strings must be in double quotes"},
    {"NaN", R"({"A": [["x", true, NaN]]})",
     "todo.json:1:20: NaN and Infinity are not allowed in JSON"},
    {"Infinity", R"({"A": [["x", true, -Infinity]]})",
     "todo.json:1:21: expected a digit after '-' in a number"},
    {"leading zero", R"({"A": [["x", true, 012]]})",
     "todo.json:1:20: a number may not start with 0 followed by more digits"},
    {"no digit after point", R"({"A": [["x", true, 1.]]})",
     "todo.json:1:22: expected a digit after the decimal point"},
    {"no digit in exponent", R"({"A": [["x", true, 1e+]]})",
     "todo.json:1:23: expected a digit in the exponent of a number"},
    {"plus sign", R"({"A": [["x", true, +1]]})",
     "todo.json:1:20: expected a value (an object, array, string, number, true, "
     "false or null), found '+'"},
    {"misspelt literal", R"({"A": [["x", tru]]})", "todo.json:1:14: expected true, false or null"},
    {"raw tab in string", "{\"A\": [[\"x\ty\", true]]}",
     "todo.json:1:11: the control character U+0009 must be written as an escape "
     "in a string"},
    {"raw line feed in name", "{\"A\nB\": []}",
     "todo.json:1:4: the control character U+000A must be written as an escape "
     "in a string"},
    {"bad escape", R"({"A": [["x\qy", true]]})",
     "todo.json:1:11: a backslash followed by 'q' is not a valid escape in a "
     "string (valid are \\\" \\\\ \\/ \\b \\f \\n \\r \\t and \\u with four hexadecimal "
     "digits)"},
    {"bad hex in \\u", R"({"A": [["\u12G4", true]]})",
     "todo.json:1:10: expected four hexadecimal digits after \\u"},
    {"short \\u at end", R"({"A": [["\u12)",
     "todo.json:1:10: expected four hexadecimal digits after \\u"},
    {"unclosed string", "{\"A\": [[\"never closed",
     "todo.json:1:9: this string is not closed before the end of the file"},
    {"unclosed array", "{\"A\": [\n", "todo.json:2:1: the file ends where a value was expected"},
    {"unclosed thing", "{\"A\": [[\"x\", true\n",
     "todo.json:1:8: this array is not closed before the end of the file"},
    {"unclosed object", "{\"A\": []",
     "todo.json:1:1: this object is not closed before the end of the file"},
    {"second top-level value", "{} {}",
     "todo.json:1:4: expected the end of the file after the top-level value, "
     "found '{'"},
    {"trailing garbage", "{\"A\": []}\n;",
     "todo.json:2:1: expected the end of the file after the top-level value, "
     "found ';'"},
    {"missing colon", R"({"A" []})", "todo.json:1:6: expected ':' after a member name, found '['"},
    {"name not a string", R"({A: []})",
     "todo.json:1:2: expected a member name in double quotes or '}', found 'A'"},
    // Encoding.
    {"encoded surrogate", "{\"A\": [[\"x\xED\xA0\x80\", true]]}",
     "todo.json:1:11: the bytes 0xED 0xA0 0x80 are not valid UTF-8"},
    {"overlong form", "{\"\xC0\xAF\": []}",
     "todo.json:1:3: the bytes 0xC0 0xAF are not valid UTF-8"},
    {"cut-off sequence at end", "{\"\xE6\x97",
     "todo.json:1:3: the bytes 0xE6 0x97 are not valid UTF-8"},
    {"past U+10FFFF", "{\"\xF4\x90\x80\x80\": []}",
     "todo.json:1:3: the bytes 0xF4 0x90 0x80 0x80 are not valid UTF-8"},
    {"lone continuation byte", "{\"a\x80\": []}",
     "todo.json:1:4: the bytes 0x80 are not valid UTF-8"},
    {"Latin-1 byte", "{\"Caf\xE9\": []}", "todo.json:1:6: the bytes 0xE9 are not valid UTF-8"},
    {"stray byte outside strings", "{\"A\": []\xFF}",
     "todo.json:1:9: expected ',' or '}' in an object, found the byte 0xFF"},
    {"UTF-16 file", std::string("\xFF\xFE{\0}\0", 6),
     "todo.json:1:1: expected a value (an object, array, string, number, true, "
     "false or null), found the byte 0xFF"},
    // Shape: JSON, but not a board.
    {"top-level array", "[]", "todo.json:1:1: the top-level value must be an object of groups"},
    {"top-level string", " \"board\"",
     "todo.json:1:2: the top-level value must be an object of groups"},
    {"group not a list", R"({"Work": {}})",
     "todo.json:1:10: group \"Work\": the value must be a list of things (an array)"},
    {"thing not an array", R"({"Work": [["a", true], "b"]})",
     "todo.json:1:24: group \"Work\", thing 2: a thing must be an array of a text and true or "
     "false"},
    {"empty thing", R"({"Work": [[]]})",
     "todo.json:1:12: group \"Work\", thing 1: the first element must be a string (the thing's "
     "text)"},
    {"text not a string", R"({"Work": [[1, true]]})",
     "todo.json:1:12: group \"Work\", thing 1: the first element must be a string (the thing's "
     "text)"},
    {"done flag missing", R"({"Work": [["a", true], ["b", false], ["c"]]})",
     "todo.json:1:42: group \"Work\", thing 3: the second element must be true or false"},
    {"done flag a string", R"({"Work": [["a", "true"]]})",
     "todo.json:1:17: group \"Work\", thing 1: the second element must be true or false"},
    {"done flag null", R"({"Work": [["a", null]]})",
     "todo.json:1:17: group \"Work\", thing 1: the second element must be true or false"},
    {"name shown escaped", "{\"Caf\xC3\xA9\\n\\u0000\": 3}",
     "todo.json:1:18: group \"Caf\\u00e9\\n\\u0000\": the value must be a list of things (an "
     "array)"},
    {"long name shortened", "{\"" + std::string(100, 'n') + "\": null}",
     "todo.json:1:106: group \"" + std::string(37, 'n') +
         "...\": the value must be a list of things (an array)"},
    {"shape fault on a later line, after a byte order mark and CRLF",
     "\xEF\xBB\xBF{\r\n  \"Work\": [\r\n    [\"a\", 0]\r\n  ]\r\n}",
     "todo.json:3:11: group \"Work\", thing 1: the second element must be true or false"},
    {"later duplicate of the wrong shape", R"({"A": [], "A": [[true, true]]})",
     "todo.json:1:18: group \"A\", thing 1: the first element must be a string (the thing's text)"},
    // A file that is not JSON is reported as such even where a fault of
    // shape comes first.
    {"syntax after a shape fault", "{\"A\": 5,\n \"B\": [}",
     "todo.json:2:8: expected a value (an object, array, string, number, true, "
     "false or null), found '}'"},
    {"top-level array with syntax fault", "[1, 2",
     "todo.json:1:1: this array is not closed before the end of the file"},
};

class Refused : public ::testing::TestWithParam<refused_case> {};

TEST_P(Refused, SaysWhy) {
    const refused_case& c = GetParam();
    const parsed p = parse(c.input);
    // EXPECT rather than ASSERT, so that the message is still compared when a file is wrongly
    // accepted.
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.message, c.message);
    // The message stays on one line even when a group's name holds a line feed, as in "name shown
    // escaped", where it appears as a backslash and n.
    EXPECT_EQ(p.message.find('\n'), std::string::npos);
}

// GoogleTest allows only letters, digits and underscores in these names, while the descriptions
// hold spaces and punctuation, so they go through test_name first.
INSTANTIATE_TEST_SUITE_P(Files, Refused, ::testing::ValuesIn(refused_cases),
                         [](const auto& info) { return test_name(info.param.what); });

// A plain test beside the parameterized ones, which run under the name Files/Refused and so do not
// clash with it. The fault is that of the "top-level array" case, so only the name in front
// differs.
TEST(Refused, MessageStartsWithTheGivenName) {
    todo::board board;
    todo::file_error error;
    EXPECT_FALSE(todo::parse_board("[]", board, error, "/home/me/board.json"));
    EXPECT_EQ(error.message,
              "/home/me/board.json:1:1: the top-level value must be an object of groups");
}

// ---------------------------------------------------------------------------
// Space between tokens: the reader skips the layout's runs of spaces eight
// at a time, so any other spacing at any place must read the same, and any
// cut of a file in the layout is refused.

todo::board sample_for_layout() {
    // An element after the done flag, so that the layout also holds a number at the end of a
    // thing.
    const json_value extra = number("12");
    return todo::board({{"First",
                         {thing{"one", true, {}}, thing{"two \"2\"", false, {}},
                          thing{"three", true, {extra}}, thing{"", false, {}}}},
                        {"Empty", {}},
                        {"Caf" + e_acute, {thing{grin + " x", false, {}}}}});
}

// The places in a file that start a token or space between tokens, where
// space may be put in: punctuation, space, and the quotes that open strings.
std::vector<std::size_t> places_between_tokens(const std::string& file) {
    std::vector<std::size_t> places;
    // True while i is inside a string, where an added space would change the text instead of the
    // spacing.
    bool in_string = false;
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (in_string) {
            if (file[i] == '\\') {
                ++i;
            } else if (file[i] == '"') {
                in_string = false;
            }
            continue;
        }
        // Letters and digits are left out, since space put inside true or 12 would split the
        // token. A closing quote never gets here, because the branch above has already taken it.
        if (std::string_view(" \n[]{},:\"").find(file[i]) != std::string_view::npos) {
            places.push_back(i);
        }
        // Set after the place is noted, so the place recorded for a string lies before its opening
        // quote.
        in_string = file[i] == '"';
    }
    return places;
}

TEST(Reading, OtherSpacingReadsAsTheLayout) {
    const todo::board board = sample_for_layout();
    const std::string file = todo::board_to_json(board);
    // The untouched file must read back first, or a failure below could not be put down to the
    // changed spacing.
    ASSERT_EQ(parse(file).board, board);
    const std::vector<std::size_t> places = places_between_tokens(file);
    // With no places the loop would check nothing and the test would still pass.
    ASSERT_FALSE(places.empty());
    for (const std::size_t at : places) {
        for (const char space : {' ', '\t', '\r', '\n'}) {
            std::string changed = file;
            // Existing space is replaced, which breaks a run of spaces at that very byte, for
            // example with a tab as the third of eight. Before punctuation or a quote the
            // character is inserted instead, so [] also becomes [ ] when the place is the closing
            // bracket.
            if (changed[at] == ' ' || changed[at] == '\n') {
                changed[at] = space;
            } else {
                changed.insert(at, 1, space);
            }
            const parsed p = parse(changed);
            ASSERT_TRUE(p.ok) << p.message << "\n" << changed;
            ASSERT_EQ(p.board, board) << changed;
        }
    }
}

// Whether a message starts "todo.json:LINE:COLUMN: ".
bool starts_with_a_place(std::string_view message) {
    constexpr std::string_view name = "todo.json:";
    if (!message.starts_with(name)) {
        return false;
    }
    std::size_t i = name.size();
    for (int number = 0; number < 2; ++number) {
        const std::size_t digits = i;
        while (i < message.size() && message[i] >= '0' && message[i] <= '9') {
            ++i;
        }
        // The test for the end comes before message[i], so a message that stops after its digits
        // is refused without reading past it.
        if (i == digits || i == message.size() || message[i] != ':') {
            return false;
        }
        ++i;
    }
    // i is at most the message's size here, so substr cannot throw; a message that ends at the
    // second colon gives an empty view and false.
    return message.substr(i).starts_with(" ");
}

TEST(Reading, EveryCutOfAFileInTheLayoutIsRefused) {
    const std::string file = todo::board_to_json(sample_for_layout());
    // The lengths run from the empty file to one byte short of the whole. The layout ends in '}'
    // with no line feed after it, so each cut loses at least the brace that closes the board; with
    // a final line feed, the longest cut would be a complete file.
    for (std::size_t length = 0; length < file.size(); ++length) {
        const parsed p = parse(file.substr(0, length));
        // EXPECT lets the loop go on, so one run reports every length that goes wrong.
        EXPECT_FALSE(p.ok) << length;
        EXPECT_TRUE(starts_with_a_place(p.message)) << p.message;
    }
}

} // namespace
