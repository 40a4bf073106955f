/*
 * Checks that boards survive the trip between memory, JSON text and disk, and that faulty input or
 * a failed save gives the exact message expected. The first tests work on the board and on
 * strings; later ones load and save real files in a temporary directory made for each test.
 * Expected results come from hand-written tables, from a second escaping routine kept here, and
 * from Python's json module, so the writer is not judged by itself alone. Random boards come from
 * seeded generators, and large inputs carry an expected board built without the reader. Saves that
 * need a changed process, such as a file size limit, run in a forked child.
 */
#include "todo_file.hpp"

#include "text.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using todo::group_map;
using todo::json_value;
using todo::thing;

// ---------------------------------------------------------------------------
// Helpers

struct parsed {
    bool ok = false;
    group_map board;
    // What parse_board left in the error: the reason when `ok` is false. The tests print it when a
    // parse fails unexpectedly.
    std::string message;
};

parsed parse(std::string_view bytes) {
    parsed p;
    todo::file_error error;
    p.ok = todo::parse_board(bytes, p.board, error);
    p.message = error.message;
    return p;
}

// Binary mode keeps line ends as they are, so a comparison is byte for byte. A file that cannot be
// opened reads as an empty string, and the comparison that follows then fails.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces what the file held before. The stream is closed on return, so the bytes have been
// handed to the system before the caller loads the same path.
void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The names in a directory, to see that no temporary file stays behind.
std::set<std::string> names_in(const fs::path& dir) {
    // A set, because the order in which a directory lists its entries is not defined.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A fresh directory per test, removed afterwards.
class temp_dir_test : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X's, so the string must be writable, and
        // dir_ can be set only after the call.
        std::string templ = (fs::temp_directory_path() / "todo_file_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        // With an error code these calls do not throw, so trouble while cleaning up does not turn
        // into a failed test.
        std::error_code ec;
        // Gives the owner full rights on the directory first, as its entries could not be removed
        // without write permission on it.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

// The number stays text and is not converted, which lets the tests expect "2.50" or a 23-digit
// integer back exactly as written.
json_value number(std::string text) {
    json_value v;
    v.type = json_value::kind::number;
    v.text = std::move(text);
    return v;
}

const std::string e_acute = "\xC3\xA9";      // U+00E9
const std::string grin = "\xF0\x9F\x98\x80"; // U+1F600

// ---------------------------------------------------------------------------
// The board in memory

TEST(GroupMap, InsertKeepsFirstPlaceAndLaterList) {
    group_map board;
    board.insert_or_assign("A", {thing{"one", false, {}}});
    board.insert_or_assign("B", {});
    // Giving "A" again replaces its whole list, so "one" is gone, but the group stays at index 0
    // and the size stays 2.
    board.insert_or_assign("A", {thing{"two", true, {}}, thing{"three", false, {}}});
    ASSERT_EQ(board.size(), 2u);
    EXPECT_EQ(board[0].name, "A");
    EXPECT_EQ(board[1].name, "B");
    ASSERT_EQ(board[0].things.size(), 2u);
    EXPECT_EQ(board[0].things[0].text, "two");
    ASSERT_NE(board.find("B"), nullptr);
    // The pointer must lead to the element inside the board itself, so a change made through it is
    // a change of the board.
    EXPECT_EQ(board.find("B"), &board[1]);
    EXPECT_EQ(board.find("C"), nullptr);
    EXPECT_EQ(board.find(""), nullptr);
    // The same lookup through a const board, which must lead to the same element.
    const group_map& read_only = board;
    EXPECT_EQ(read_only.find("A"), &board[0]);
}

TEST(GroupMap, AppendDeleteFlip) {
    todo::group g{"G", {}};
    group_map::append_thing(g, "first");
    group_map::append_thing(g, "second");
    // An empty text is accepted as a thing, and a new thing starts as not done and without extra
    // elements.
    group_map::append_thing(g, "");
    ASSERT_EQ(g.things.size(), 3u);
    EXPECT_EQ(g.things[2], (thing{"", false, {}}));

    group_map::flip_done(g, 1);
    EXPECT_TRUE(g.things[1].done);
    group_map::flip_done(g, 1);
    EXPECT_FALSE(g.things[1].done);
    // Past the end: nothing happens to any thing.
    const std::vector<thing> before = g.things;
    // Three things have the indices 0 to 2, so 3 is the first one out of range, where a wrong
    // comparison by one would show.
    group_map::flip_done(g, 3);
    group_map::delete_thing(g, 3);
    EXPECT_EQ(g.things, before);

    // The things after the deleted one move up and keep their order: "second" goes from index 1 to
    // 0.
    group_map::delete_thing(g, 0);
    ASSERT_EQ(g.things.size(), 2u);
    EXPECT_EQ(g.things[0].text, "second");
    EXPECT_EQ(g.things[1].text, "");
}

// ---------------------------------------------------------------------------
// Reading and writing: accepted files and the layout they are written in

struct layout_case {
    // Also becomes the test's name through test_name, so two cases of one table must still differ
    // after everything but letters and digits is dropped.
    const char* name;
    std::string input;
    // The exact bytes board_to_json must give for `input`, with no line break at the end.
    std::string written;
};

// GoogleTest finds this by the argument's type and uses it when it prints a parameter; otherwise
// it would fall back to a dump of the struct's bytes.
void PrintTo(const layout_case& c, std::ostream* os) {
    *os << c.name;
}

// A case's description as a gtest name: letters and digits only.
std::string test_name(const char* description) {
    // A run of other characters becomes one underscore, and none is put at the start: "duplicate
    // name: first place, later list" gives "duplicate_name_first_place_later_list".
    std::string name;
    for (const char* p = description; *p != '\0'; ++p) {
        const bool alnum =
            (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9');
        if (alnum) {
            name += *p;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    // A description that ends in punctuation would leave an underscore at the end; it is removed
    // here.
    while (!name.empty() && name.back() == '_') {
        name.pop_back();
    }
    return name;
}

// The layout indents by four spaces, writes empty lists and objects on one line, and escapes what
// is outside printable ASCII with lowercase hex digits. Groups keep the order of the file, so "Z"
// stays before "A". A group name given twice becomes one group, but a name given twice in an
// object inside a thing stays twice, because extra elements are kept as they were read.
const std::vector<layout_case> layout_cases = {
    {"empty board", "{}", "{}"},
    {"empty board with space and BOM", "\xEF\xBB\xBF \r\n{ \t}\n\n", "{}"},
    {"group without things", R"({"Empty":[]})", "{\n    \"Empty\": []\n}"},
    {"two groups in file order", R"({"Z":[["z",true]],"A":[]})",
     "{\n    \"Z\": [\n        [\n            \"z\",\n            true\n        ]\n    ],\n"
     "    \"A\": []\n}"},
    {"non-ASCII escaped", "{\"Caf\\u00e9\": [[\"\xE6\x97\xA5 " + grin + "\", false]]}",
     "{\n    \"Caf\\u00e9\": [\n        [\n            \"\\u65e5 \\ud83d\\ude00\",\n"
     "            false\n        ]\n    ]\n}"},
    {"escapes and controls", R"({"q": [["\"\\\/\b\f\n\r\t\u0001\u001f\u007f\u0000 ~", true]]})",
     "{\n    \"q\": [\n        [\n            \"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f"
     "\\u007f\\u0000 ~\",\n            true\n        ]\n    ]\n}"},
    {"lone surrogates kept", R"({"s": [["\udc00x\uD83D", false]]})",
     "{\n    \"s\": [\n        [\n            \"\\udc00x\\ud83d\",\n            false\n"
     "        ]\n    ]\n}"},
    {"empty group name", R"({"": [["", false]]})",
     "{\n    \"\": [\n        [\n            \"\",\n            false\n        ]\n    ]\n}"},
    {"duplicate name: first place, later list",
     R"({"A": [["old", false]], "B": [], "A": [["new", true]]})",
     "{\n    \"A\": [\n        [\n            \"new\",\n            true\n        ]\n    ],\n"
     "    \"B\": []\n}"},
    {"thing of three elements", R"({"G": [["t", false, "note"]]})",
     "{\n    \"G\": [\n        [\n            \"t\",\n            false,\n"
     "            \"note\"\n        ]\n    ]\n}"},
    {"nested extras keep numbers and members as written",
     R"({"G": [["t", true, 12345678901234567890123, 2.50, -0.0e+10, 1E5, null,)"
     R"( {"k": [1, {}], "": [], "k": {"x": false}}, []]]})",
     "{\n    \"G\": [\n        [\n            \"t\",\n            true,\n"
     "            12345678901234567890123,\n            2.50,\n            -0.0e+10,\n"
     "            1E5,\n            null,\n            {\n                \"k\": [\n"
     "                    1,\n                    {}\n                ],\n"
     "                \"\": [],\n                \"k\": {\n"
     "                    \"x\": false\n                }\n            },\n"
     "            []\n        ]\n    ]\n}"},
    {"plain and escaped things alternate in one group",
     R"({"G": [["a", true], ["\u00e9", false], ["b", false], ["c\n", true], ["d", true]]})",
     "{\n    \"G\": [\n        [\n            \"a\",\n            true\n        ],\n"
     "        [\n            \"\\u00e9\",\n            false\n        ],\n"
     "        [\n            \"b\",\n            false\n        ],\n"
     "        [\n            \"c\\n\",\n            true\n        ],\n"
     "        [\n            \"d\",\n            true\n        ]\n    ]\n}"},
    {"long plain texts", "{\"L\": [[\"" + std::string(4096, 'x') + "\", false], [\"" +
                             std::string(4097, 'y') + "\", true]]}",
     "{\n    \"L\": [\n        [\n            \"" + std::string(4096, 'x') +
         "\",\n            false\n        ],\n        [\n            \"" +
         std::string(4097, 'y') + "\",\n            true\n        ]\n    ]\n}"},
    {"odd layout rewritten",
     "\xEF\xBB\xBF\t{ \"A\" :[ [\"x\" ,true ,null ] ,[\"y\",false]] ,\r\n\"B\":[ ]}  \n",
     "{\n    \"A\": [\n        [\n            \"x\",\n            true,\n            null\n"
     "        ],\n        [\n            \"y\",\n            false\n        ]\n    ],\n"
     "    \"B\": []\n}"},
};

// Holds no state; it only ties the cases above to the test below.
class Layout : public ::testing::TestWithParam<layout_case> {};

TEST_P(Layout, ReadsAndWritesInTheLayout) {
    const layout_case& c = GetParam();
    // A failed parse stops the test here, as the comparisons after it would say nothing about the
    // layout.
    const parsed first = parse(c.input);
    ASSERT_TRUE(first.ok) << first.message;
    EXPECT_EQ(todo::board_to_json(first.board), c.written);
    // The written form reads back as the same board and writes unchanged.
    const parsed second = parse(c.written);
    ASSERT_TRUE(second.ok) << second.message;
    // Compares the boards too and not just the bytes, since a loss made alike by reading and
    // writing could leave the text the same.
    EXPECT_EQ(second.board, first.board);
    EXPECT_EQ(todo::board_to_json(second.board), c.written);
}

INSTANTIATE_TEST_SUITE_P(Files, Layout, ::testing::ValuesIn(layout_cases),
                         [](const auto& info) { return test_name(info.param.name); });

TEST(Reading, DecodesTextsToUtf8) {
    const parsed p =
        parse(R"({"Caf\u00e9": [["\ud83d\ude00\u65e5\u0000\udc00", true, "x"]], "": []})");
    ASSERT_TRUE(p.ok) << p.message;
    ASSERT_EQ(p.board.size(), 2u);
    EXPECT_EQ(p.board[0].name, "Caf" + e_acute);
    const std::string expected = grin + "\xE6\x97\xA5" + std::string(1, '\0') + "\xED\xB0\x80";
    ASSERT_EQ(p.board[0].things.size(), 1u);
    EXPECT_EQ(p.board[0].things[0].text, expected);
    EXPECT_TRUE(p.board[0].things[0].done);
    EXPECT_EQ(p.board[1].name, "");
    // "Holds no things" is an ordinary state for a group, and so is the empty name; neither makes
    // the reader drop the group.
    EXPECT_TRUE(p.board[1].things.empty());
}

TEST(Reading, ThreeElementThingFlipsAndKeepsExtra) {
    parsed p = parse(R"({"G": [["a", false, {"n": 2.50}], ["b", true]]})");
    ASSERT_TRUE(p.ok) << p.message;
    // Flipping must change the flag alone and leave the third element in place. Deleting index 1
    // then makes room, so "c" is written as the second thing, with two elements.
    group_map::flip_done(p.board[0], 0);
    group_map::delete_thing(p.board[0], 1);
    group_map::append_thing(p.board[0], "c");
    EXPECT_EQ(todo::board_to_json(p.board),
              "{\n    \"G\": [\n        [\n            \"a\",\n            true,\n"
              "            {\n                \"n\": 2.50\n            }\n        ],\n"
              "        [\n            \"c\",\n            false\n        ]\n    ]\n}");
}

TEST(Reading, ManyGroupsWithLateDuplicates) {
    std::string file = "{";
    const int count = 100000;
    for (int i = 0; i < count; ++i) {
        // A comma follows each entry, so the two repeated names added after the loop can be joined
        // on directly.
        file += "\"g" + std::to_string(i) + "\": [],";
    }
    // One repeat is of a group near the start and one of the last group made, so a lookup that
    // covers just part of the earlier names would leave 100001 or 100002 groups.
    file += R"("g5": [["late", true]], "g99999": [["last", false]]})";
    const parsed p = parse(file);
    ASSERT_TRUE(p.ok) << p.message;
    ASSERT_EQ(p.board.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(p.board[5].name, "g5");
    ASSERT_EQ(p.board[5].things.size(), 1u);
    EXPECT_EQ(p.board[5].things[0].text, "late");
    // Uses at() so that an empty list throws and fails the test instead of reading past the end.
    EXPECT_EQ(p.board[count - 1].things.at(0).text, "last");
    EXPECT_TRUE(p.board[4].things.empty());
}

TEST(Reading, DepthBound) {
    // The board's object, the group's list and the thing are three levels;
    // the extra element brings the total to exactly `levels`.
    const auto file_of_depth = [](int levels) {
        // For 512 levels this is 509 extra brackets, the innermost of which is an empty array.
        // `levels` must be at least 3, or the count would be negative.
        const int extra = levels - 3;
        return R"({"G": [["t", false, )" + std::string(static_cast<std::size_t>(extra), '[') +
               std::string(static_cast<std::size_t>(extra), ']') + "]]}";
    };
    const parsed deepest = parse(file_of_depth(512));
    ASSERT_TRUE(deepest.ok) << deepest.message;
    // Writing a board at the bound must not add a level, or a saved file could not be loaded
    // again.
    EXPECT_EQ(parse(todo::board_to_json(deepest.board)).board, deepest.board);

    const parsed too_deep = parse(file_of_depth(513));
    // With 513 levels there are 510 extra brackets, so the last of them stands in column 20 + 510
    // = 530.
    EXPECT_FALSE(too_deep.ok);
    // The 513th opening bracket: 20 characters before the first extra '['.
    EXPECT_EQ(too_deep.message,
              "todo.json: line 1, column 530: arrays and objects nest deeper than 512 levels");

    // Far deeper than any stack would take, and not even an object.
    const parsed hostile = parse(std::string(1000000, '['));
    // Each character opens a level here, so the 513th bracket is in column 513. The depth is
    // refused before the end of input is reached, or the message would speak of an array that is
    // not closed.
    EXPECT_EQ(hostile.message,
              "todo.json: line 1, column 513: arrays and objects nest deeper than 512 levels");
}

// ---------------------------------------------------------------------------
// Refused files and what they say

struct refused_case {
    const char* what;
    std::string input;
    // The whole message, not a part of it, so a changed word in the reader's texts must be changed
    // here too.
    std::string message;
};

// Shows a failing case by its description instead of its raw contents.
void PrintTo(const refused_case& c, std::ostream* os) {
    *os << c.what;
}

// Lines and columns start at 1, and a column counts characters: in the row with two Japanese
// characters the 'x' is in column 11, though it is byte 15. Faults of shape name the group and the
// thing, also counted from 1, and give no line. A name of 100 letters is cut to 37 and "...", 40
// characters in all. The UTF-16 row gives its length of 6 because the text holds zero bytes.
const std::vector<refused_case> refused_cases = {
    // Syntax, with the place of the fault.
    {"missing comma between things", "{\n  \"Work\": [\n    [\"a\", true] [\"b\", false]\n  ]\n}",
     "todo.json: line 3, column 17: expected ',' or ']' in an array, found '['"},
    {"columns count characters, not bytes", "{\"\xE6\x97\xA5\xE6\x9C\xAC\": [] x}",
     "todo.json: line 1, column 11: expected ',' or '}' in an object, found 'x'"},
    {"CRLF lines", "{\r\n\"A\": [],\r\n\"B\" []}",
     "todo.json: line 3, column 5: expected ':' after a member name, found '['"},
    {"empty file", "",
     "todo.json: line 1, column 1: the file holds no JSON value; a board "
     "looks like {\"To do\": []}"},
    {"only space", " \n ",
     "todo.json: line 2, column 2: the file holds no JSON value; a board "
     "looks like {\"To do\": []}"},
    {"trailing comma in array", R"({"A": [["x", true],]})",
     "todo.json: line 1, column 20: a comma is not allowed before ']'"},
    {"trailing comma in object", R"({"A": [], })",
     "todo.json: line 1, column 11: a comma is not allowed before '}'"},
    {"trailing comma in thing", R"({"A": [["x",]]})",
     "todo.json: line 1, column 13: a comma is not allowed before ']'"},
    {"comment", "// my board\n{}", "todo.json: line 1, column 1: comments are not allowed in JSON"},
    {"comment inside", "{\"A\": [/* none */]}",
     "todo.json: line 1, column 8: comments are not allowed in JSON"},
    {"single-quoted name", "{'A': []}",
     "todo.json: line 1, column 2: member names must be in double quotes"},
    {"single-quoted text", "{\"A\": [['x', true]]}",
     "todo.json: line 1, column 9: strings must be in double quotes"},
    {"NaN", R"({"A": [["x", true, NaN]]})",
     "todo.json: line 1, column 20: NaN and Infinity are not allowed in JSON"},
    {"Infinity", R"({"A": [["x", true, -Infinity]]})",
     "todo.json: line 1, column 21: expected a digit after '-' in a number"},
    {"leading zero", R"({"A": [["x", true, 012]]})",
     "todo.json: line 1, column 20: a number may not start with 0 followed by more digits"},
    {"no digit after point", R"({"A": [["x", true, 1.]]})",
     "todo.json: line 1, column 22: expected a digit after the decimal point"},
    {"no digit in exponent", R"({"A": [["x", true, 1e+]]})",
     "todo.json: line 1, column 23: expected a digit in the exponent of a number"},
    {"plus sign", R"({"A": [["x", true, +1]]})",
     "todo.json: line 1, column 20: expected a value (an object, array, string, number, true, "
     "false or null), found '+'"},
    {"misspelt literal", R"({"A": [["x", tru]]})",
     "todo.json: line 1, column 14: expected true, false or null"},
    {"raw tab in string", "{\"A\": [[\"x\ty\", true]]}",
     "todo.json: line 1, column 11: the control character U+0009 must be written as an escape "
     "in a string"},
    {"raw line feed in name", "{\"A\nB\": []}",
     "todo.json: line 1, column 4: the control character U+000A must be written as an escape "
     "in a string"},
    {"bad escape", R"({"A": [["x\qy", true]]})",
     "todo.json: line 1, column 11: a backslash followed by 'q' is not a valid escape in a "
     "string (valid are \\\" \\\\ \\/ \\b \\f \\n \\r \\t and \\u with four hexadecimal "
     "digits)"},
    {"bad hex in \\u", R"({"A": [["\u12G4", true]]})",
     "todo.json: line 1, column 10: expected four hexadecimal digits after \\u"},
    {"short \\u at end", R"({"A": [["\u12)",
     "todo.json: line 1, column 10: expected four hexadecimal digits after \\u"},
    {"unclosed string", "{\"A\": [[\"never closed",
     "todo.json: line 1, column 9: this string is not closed before the end of the file"},
    {"unclosed array", "{\"A\": [\n",
     "todo.json: line 2, column 1: the file ends where a value was expected"},
    {"unclosed thing", "{\"A\": [[\"x\", true\n",
     "todo.json: line 1, column 8: this array is not closed before the end of the file"},
    {"unclosed object", "{\"A\": []",
     "todo.json: line 1, column 1: this object is not closed before the end of the file"},
    {"second top-level value", "{} {}",
     "todo.json: line 1, column 4: expected the end of the file after the top-level value, "
     "found '{'"},
    {"trailing garbage", "{\"A\": []}\n;",
     "todo.json: line 2, column 1: expected the end of the file after the top-level value, "
     "found ';'"},
    {"missing colon", R"({"A" []})",
     "todo.json: line 1, column 6: expected ':' after a member name, found '['"},
    {"name not a string", R"({A: []})",
     "todo.json: line 1, column 2: expected a member name in double quotes or '}', found 'A'"},
    // Encoding.
    {"encoded surrogate", "{\"A\": [[\"x\xED\xA0\x80\", true]]}",
     "todo.json: line 1, column 11: the bytes 0xED 0xA0 0x80 are not valid UTF-8"},
    {"overlong form", "{\"\xC0\xAF\": []}",
     "todo.json: line 1, column 3: the bytes 0xC0 0xAF are not valid UTF-8"},
    {"cut-off sequence at end", "{\"\xE6\x97",
     "todo.json: line 1, column 3: the bytes 0xE6 0x97 are not valid UTF-8"},
    {"past U+10FFFF", "{\"\xF4\x90\x80\x80\": []}",
     "todo.json: line 1, column 3: the bytes 0xF4 0x90 0x80 0x80 are not valid UTF-8"},
    {"lone continuation byte", "{\"a\x80\": []}",
     "todo.json: line 1, column 4: the bytes 0x80 are not valid UTF-8"},
    {"Latin-1 byte", "{\"Caf\xE9\": []}",
     "todo.json: line 1, column 6: the bytes 0xE9 are not valid UTF-8"},
    {"stray byte outside strings", "{\"A\": []\xFF}",
     "todo.json: line 1, column 9: expected ',' or '}' in an object, found the byte 0xFF"},
    {"UTF-16 file", std::string("\xFF\xFE{\0}\0", 6),
     "todo.json: line 1, column 1: expected a value (an object, array, string, number, true, "
     "false or null), found the byte 0xFF"},
    // Shape: JSON, but not a board.
    {"top-level array", "[]", "todo.json: the top-level value must be an object of groups"},
    {"top-level string", "\"board\"", "todo.json: the top-level value must be an object of groups"},
    {"group not a list", R"({"Work": {}})",
     "todo.json: group \"Work\": the value must be a list of things (an array)"},
    {"thing not an array", R"({"Work": [["a", true], "b"]})",
     "todo.json: group \"Work\", thing 2: a thing must be an array of a text and true or false"},
    {"empty thing", R"({"Work": [[]]})",
     "todo.json: group \"Work\", thing 1: the first element must be a string (the thing's "
     "text)"},
    {"text not a string", R"({"Work": [[1, true]]})",
     "todo.json: group \"Work\", thing 1: the first element must be a string (the thing's "
     "text)"},
    {"done flag missing", R"({"Work": [["a", true], ["b", false], ["c"]]})",
     "todo.json: group \"Work\", thing 3: the second element must be true or false"},
    {"done flag a string", R"({"Work": [["a", "true"]]})",
     "todo.json: group \"Work\", thing 1: the second element must be true or false"},
    {"done flag null", R"({"Work": [["a", null]]})",
     "todo.json: group \"Work\", thing 1: the second element must be true or false"},
    {"name shown escaped", "{\"Caf\xC3\xA9\\n\\u0000\": 3}",
     "todo.json: group \"Caf\\u00e9\\n\\u0000\": the value must be a list of things (an array)"},
    {"long name shortened", "{\"" + std::string(100, 'n') + "\": null}",
     "todo.json: group \"" + std::string(37, 'n') +
         "...\": the value must be a list of things (an array)"},
    {"later duplicate of the wrong shape", R"({"A": [], "A": [[true, true]]})",
     "todo.json: group \"A\", thing 1: the first element must be a string (the thing's text)"},
    // A file that is not JSON is reported as such even where a fault of
    // shape comes first.
    {"syntax after a shape fault", "{\"A\": 5,\n \"B\": [}",
     "todo.json: line 2, column 8: expected a value (an object, array, string, number, true, "
     "false or null), found '}'"},
    {"top-level array with syntax fault", "[1, 2",
     "todo.json: line 1, column 1: this array is not closed before the end of the file"},
};

// Empty like Layout: each case brings all that its test needs.
class Refused : public ::testing::TestWithParam<refused_case> {};

TEST_P(Refused, SaysWhy) {
    const refused_case& c = GetParam();
    const parsed p = parse(c.input);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.message, c.message);
    // A message must stay on one line even when the group name holds a line feed, which the reader
    // shows as an escape.
    EXPECT_EQ(p.message.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Files, Refused, ::testing::ValuesIn(refused_cases),
                         [](const auto& info) { return test_name(info.param.what); });

TEST(Refused, MessageStartsWithTheGivenName) {
    group_map board;
    todo::file_error error;
    EXPECT_FALSE(todo::parse_board("[]", board, error, "/home/me/board.json"));
    EXPECT_EQ(error.message,
              "/home/me/board.json: the top-level value must be an object of groups");
}

// ---------------------------------------------------------------------------
// Random boards

// Texts rich in what is hard to write: quotes, backslashes, controls, DEL,
// non-ASCII, astral characters, lone surrogates and U+0000. A high surrogate
// is never followed directly by a low one: as escapes those two would read
// back as one astral character, and no loaded or typed text holds such a pair.
std::string random_text(std::mt19937& rng) {
    std::uniform_int_distribution<int> length(0, 12);
    // A draw from 0 to 99 read as percentages: 40 printable ASCII, 10 from the list of specials, 5
    // controls, 20 from U+0080 to U+FFFF, 15 astral and 10 surrogates.
    std::uniform_int_distribution<int> kind(0, 99);
    std::string text;
    const int n = length(rng);
    bool after_high_surrogate = false;
    for (int i = 0; i < n; ++i) {
        const int k = kind(rng);
        char32_t cp = 0;
        if (k < 40) {
            cp = std::uniform_int_distribution<char32_t>(0x20, 0x7E)(rng);
        } else if (k < 50) {
            // The draw below runs from 0 to 9, so it must be widened when an entry is added here.
            const char32_t specials[] = {'"', '\\', '/', 0x7F, 0, '\n', '\t', '\b', '\f', '\r'};
            cp = specials[std::uniform_int_distribution<int>(0, 9)(rng)];
        } else if (k < 55) {
            cp = std::uniform_int_distribution<char32_t>(0x00, 0x1F)(rng);
        } else if (k < 75) {
            cp = std::uniform_int_distribution<char32_t>(0x80, 0xFFFF)(rng);
            // Surrogates are to come from the last branch alone, which knows what came before. One
            // let through here could be a low surrogate right after a high one, so it becomes
            // U+00E9.
            if (cp >= 0xD800 && cp <= 0xDFFF) {
                cp = 0xE9;
            }
        } else if (k < 90) {
            cp = std::uniform_int_distribution<char32_t>(0x10000, 0x10FFFF)(rng);
        } else {
            cp = std::uniform_int_distribution<char32_t>(0xD800, 0xDFFF)(rng);
            if (after_high_surrogate && cp >= 0xDC00) {
                // Moves a low surrogate down into the high range: 0xDC10 becomes 0xD810. Two high
                // ones in a row do not join when read back.
                cp -= 0x400;
            }
        }
        // Set from the value after the shift, so after 0xDC10 has become 0xD810 the next character
        // is still guarded.
        after_high_surrogate = cp >= 0xD800 && cp <= 0xDBFF;
        todo::append_code_point(text, cp);
    }
    return text;
}

// `python_safe` keeps to values that Python writes back exactly as read:
// integers only, and no member name twice in one object.
json_value random_value(std::mt19937& rng, int depth, bool python_safe) {
    // The lists differ in what Python would change: it would write 2.50 back as 2.5 and 1E5 as
    // 100000.0, while integers of any length used here come back digit for digit.
    static const std::vector<std::string> any_numbers = {
        "0", "-7", "12345678901234567890123", "2.50", "-0.0e+10", "1E5", "-0", "3.14159"};
    static const std::vector<std::string> integers = {"0", "-7", "42", "12345678901234567890123"};
    const auto& numbers = python_safe ? integers : any_numbers;
    json_value v;
    // At depth 0 the draw stops at 4, which leaves out arrays and objects. As each nested call
    // passes depth - 1, the recursion ends.
    const int k = std::uniform_int_distribution<int>(0, depth > 0 ? 6 : 4)(rng);
    switch (k) {
    case 0:
        v.type = json_value::kind::null;
        break;
    case 1:
        v.type = json_value::kind::boolean;
        v.boolean = rng() % 2 == 0;
        break;
    case 2:
        v = number(numbers[rng() % numbers.size()]);
        break;
    case 3:
    // Two numbers lead here, so strings are drawn twice as often as the other kinds.
    case 4:
        v.type = json_value::kind::string;
        v.text = random_text(rng);
        break;
    case 5: {
        v.type = json_value::kind::array;
        const int n = std::uniform_int_distribution<int>(0, 3)(rng);
        for (int i = 0; i < n; ++i) {
            v.items.push_back(random_value(rng, depth - 1, python_safe));
        }
        break;
    }
    default: {
        v.type = json_value::kind::object;
        const int n = std::uniform_int_distribution<int>(0, 3)(rng);
        std::set<std::string> used;
        for (int i = 0; i < n; ++i) {
            std::string key = random_text(rng);
            // Python keeps one entry per name, so a repeated name would not come back as written.
            // The name is skipped, and the object has one member fewer than drawn.
            if (python_safe && !used.insert(key).second) {
                continue;
            }
            v.members.emplace_back(std::move(key), random_value(rng, depth - 1, python_safe));
        }
        break;
    }
    }
    return v;
}

// Gives 0 to 5 groups of 0 to 5 things. The counts start at 0, so empty boards and empty groups
// turn up without special treatment.
group_map random_board(std::mt19937& rng, bool python_safe) {
    group_map board;
    const int groups = std::uniform_int_distribution<int>(0, 5)(rng);
    for (int g = 0; g < groups; ++g) {
        // A quarter of the boards that have groups begin with an empty name on purpose; elsewhere
        // that name appears only when random_text draws a length of 0.
        std::string name = g == 0 && rng() % 4 == 0 ? std::string() : random_text(rng);
        std::vector<thing> things;
        const int count = std::uniform_int_distribution<int>(0, 5)(rng);
        for (int t = 0; t < count; ++t) {
            // Values in braces are evaluated from left to right, so the text is drawn before the
            // flag and a given seed leads to the same board on each run.
            thing th{random_text(rng), rng() % 2 == 0, {}};
            // About one thing in three gets one to three extra elements, each nested up to three
            // levels deep by random_value.
            const int extra = rng() % 3 == 0 ? std::uniform_int_distribution<int>(1, 3)(rng) : 0;
            for (int e = 0; e < extra; ++e) {
                th.extra.push_back(random_value(rng, 3, python_safe));
            }
            things.push_back(std::move(th));
        }
        // When a random name comes up twice, the later list replaces the earlier one, so the board
        // never holds two groups of one name, just as a loaded board does not.
        board.insert_or_assign(std::move(name), std::move(things));
    }
    return board;
}

TEST(RoundTrip, RandomBoards) {
    // A constant seed makes a failure repeatable: the board number in the message leads to the
    // same board on the next run.
    std::mt19937 rng(20240611);
    for (int i = 0; i < 400; ++i) {
        // `false` lets in numbers such as 2.50 and names given twice in one object, which must
        // survive here though Python would change them.
        const group_map board = random_board(rng, false);
        const std::string file = todo::board_to_json(board);
        const parsed loaded = parse(file);
        ASSERT_TRUE(loaded.ok) << "board " << i << ": " << loaded.message << "\n" << file;
        // load(save(b)) == b
        ASSERT_EQ(loaded.board, board) << "board " << i << "\n" << file;
        // save(load(f)) == f for a file in the layout
        ASSERT_EQ(todo::board_to_json(loaded.board), file) << "board " << i;
        // Only ASCII is ever written.
        for (char c : file) {
            ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "board " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Texts of every length with what must be escaped at every place: the writer
// takes plain bytes eight at a time, and a fault at the edge of such a step
// or at a text's end shows only at some lengths and places.

// A string as JSON in ASCII only, one code point at a time: the short
// escapes, \u for the rest outside U+0020..U+007E, astral characters as
// surrogate pairs.
std::string escaped_by_hand(std::string_view s) {
    std::string out = "\"";
    // Takes four bits at a time from the top, with shifts of 12, 8, 4 and 0: 0xE9 gives the digits
    // 0, 0, e and 9.
    const auto u_escape = [&](unsigned unit) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) {
            out += "0123456789abcdef"[(unit >> shift) & 0xF];
        }
    };
    // The loop has no step of its own because next_code_point moves i past the bytes it has read.
    for (std::size_t i = 0; i < s.size();) {
        const char32_t cp = todo::next_code_point(s, i);
        switch (cp) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            // Printable ASCII goes out unchanged, the slash among it, since JSON allows it to be
            // escaped but does not ask for it.
            if (cp >= 0x20 && cp < 0x7F) {
                out += static_cast<char>(cp);
            } else if (cp > 0xFFFF) {
                u_escape(static_cast<unsigned>(0xD800 + ((cp - 0x10000) >> 10)));
                u_escape(static_cast<unsigned>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            } else {
                // What is left are controls without a short escape, DEL, characters up to U+FFFF
                // and lone surrogates; each fits in one unit of 16 bits.
                u_escape(static_cast<unsigned>(cp));
            }
        }
    }
    return out + "\"";
}

// A board of one group, named by `name`, holding one thing, and its file.
std::pair<group_map, std::string> one_thing_board(const std::string& name, const std::string& text,
                                                  bool done) {
    // The file text is put together here without board_to_json, so comparing the two is a real
    // check of the writer. The indents of 4, 8 and 12 spaces must follow the layout when that
    // changes.
    group_map board;
    board.insert_or_assign(name, {thing{text, done, {}}});
    return {board, "{\n    " + escaped_by_hand(name) + ": [\n        [\n            " +
                       escaped_by_hand(text) + ",\n            " + (done ? "true" : "false") +
                       "\n        ]\n    ]\n}"};
}

// One of each kind of character the writer treats: the short escapes, a
// control character, DEL, characters of two, three and four bytes, a lone
// surrogate and U+0000.
const std::vector<std::string> special_characters = {
    "\"", "\\", "\n", "\x01", "\x7F", e_acute, "\xE6\x97\xA5", grin, "\xED\xB0\x80",
    std::string(1, '\0')};

// Plain text of `length` bytes with `special` put in at each of `places`.
std::string text_with(std::size_t length, const std::string& special,
                      std::initializer_list<std::size_t> places) {
    // `special` stands in place of a letter, so `length` counts places and the text may be longer
    // in bytes: length 3 with grin at place 1 gives "a", the emoji and "c", 6 bytes. A place at or
    // past `length` adds nothing, which the callers use to get plain text.
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        if (std::find(places.begin(), places.end(), i) != places.end()) {
            text += special;
        } else {
            // The letters run through the alphabet, so bytes that are lost, doubled or moved show
            // up in the comparison, as they would not in a row of equal letters.
            text += static_cast<char>('a' + i % 26);
        }
    }
    return text;
}

// Checks both directions with one pair: the board must be written as the file, and the file must
// be read as the board. An ASSERT that fails leaves this function alone, and the caller's loops go
// on to the next text.
void expect_written_by_hand(const std::string& name, const std::string& text, bool done) {
    const auto [board, file] = one_thing_board(name, text, done);
    ASSERT_EQ(todo::board_to_json(board), file) << "text of " << text.size() << " bytes";
    const parsed back = parse(file);
    ASSERT_TRUE(back.ok) << back.message;
    ASSERT_EQ(back.board, board) << "text of " << text.size() << " bytes";
}

TEST(Writing, EveryCharacterAtEveryPlaceOfShortTexts) {
    for (const std::string& special : special_characters) {
        // Lengths up to 40 cover five full steps of eight bytes and each remainder from 0 to 7
        // after them.
        for (std::size_t length = 0; length <= 40; ++length) {
            // `at == length` leaves the text plain.
            for (std::size_t at = 0; at <= length; ++at) {
                const std::string text = text_with(length, special, {at});
                // The text serves as the group's name as well, so names and things are tested by
                // the same call, and the flag changes with the length.
                expect_written_by_hand(text, text, length % 2 == 0);
            }
        }
    }
}

TEST(Writing, TwoCharactersAtEveryPairOfPlaces) {
    for (const std::string& special : {special_characters[0], special_characters[6]}) {
        for (std::size_t length = 2; length <= 34; ++length) {
            for (std::size_t a = 0; a < length; ++a) {
                // Starting b after a takes each pair once, 561 pairs at length 34. Both neighbours
                // and pairs several steps apart are among them, so the writer has to go back to
                // plain bytes between two escapes.
                for (std::size_t b = a + 1; b < length; ++b) {
                    expect_written_by_hand("G", text_with(length, special, {a, b}), true);
                }
            }
        }
    }
}

TEST(Writing, LongTextsWithCharactersToEscapeAround4KiBAndAtTheEnd) {
    // The room first made for the written board counts every text as plain
    // ASCII, so a long text's escapes outgrow it while the text is written;
    // a character of several bytes near 4 KiB or last in the text must come
    // out whole wherever the output grows.
    for (const std::string& special : {grin, e_acute, std::string("\"")}) {
        for (const std::size_t length : {4095u, 4096u, 4097u, 4100u, 8193u, 20000u}) {
            for (const std::size_t at : {0u, 4091u, 4092u, 4093u, 4094u, 4095u, 4096u, 8191u}) {
                // The last place is filled in each text, so the closing quote always follows an
                // escape. Where `at` lies past the end, as with 8191 in a text of 4095, the
                // character at the end is the only one.
                const std::string text = text_with(length, special, {at, length - 1});
                expect_written_by_hand(text, text, at % 2 == 0);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Space between tokens: the reader skips the layout's runs of spaces eight
// at a time, so any other spacing at any place must read the same, and any
// cut of a file in the layout is refused.

group_map sample_for_layout() {
    // Brings together what the layout has: both flags, quotes inside a text, an extra element, an
    // empty text, an empty group, and characters outside ASCII in a name and in a text.
    group_map board;
    json_value extra = number("12");
    board.insert_or_assign("First", {thing{"one", true, {}}, thing{"two \"2\"", false, {}},
                                     thing{"three", true, {extra}}, thing{"", false, {}}});
    board.insert_or_assign("Empty", {});
    board.insert_or_assign("Caf" + e_acute, {thing{grin + " x", false, {}}});
    return board;
}

// The places in a file that start a token or space between tokens, where
// space may be put in: punctuation, space, and the quotes that open strings.
std::vector<std::size_t> places_between_tokens(const std::string& file) {
    std::vector<std::size_t> places;
    bool in_string = false;
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (in_string) {
            if (file[i] == '\\') {
                // Skips the character after a backslash, so that the \" inside a text is not taken
                // for the string's end.
                ++i;
            } else if (file[i] == '"') {
                in_string = false;
            }
            continue;
        }
        // The quote that closes a string is used up by the branch above and is not recorded.
        // Letters and digits are not recorded either, as space put in there would split a word
        // such as true.
        if (std::string_view(" \n[]{},:\"").find(file[i]) != std::string_view::npos) {
            places.push_back(i);
        }
        // Set after the place has been recorded, so the opening quote counts as a place while the
        // text behind it does not.
        in_string = file[i] == '"';
    }
    return places;
}

TEST(Reading, OtherSpacingReadsAsTheLayout) {
    const group_map board = sample_for_layout();
    const std::string file = todo::board_to_json(board);
    // The unchanged file must read back first; otherwise the failures below would not be about
    // spacing.
    ASSERT_EQ(parse(file).board, board);
    const std::vector<std::size_t> places = places_between_tokens(file);
    // With no places the loop would not run, and the test would pass without having checked
    // anything.
    ASSERT_FALSE(places.empty());
    for (const std::size_t at : places) {
        // The four characters that JSON allows as space between tokens.
        for (const char space : {' ', '\t', '\r', '\n'}) {
            std::string changed = file;
            // Space already there is replaced, which breaks a run of spaces at that byte and keeps
            // the length. At punctuation the space is inserted in front, which moves the rest of
            // the file by one byte.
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

TEST(Reading, EveryCutOfAFileInTheLayoutIsRefused) {
    const std::string file = todo::board_to_json(sample_for_layout());
    // The file ends in the closing brace without a line break, so each shorter piece lacks at
    // least that brace. Length 0 is the empty file.
    for (std::size_t length = 0; length < file.size(); ++length) {
        const parsed p = parse(file.substr(0, length));
        EXPECT_FALSE(p.ok) << length;
        // Asks for a line in the message, which shows that the cut was refused as bad JSON and not
        // as a board of the wrong shape.
        EXPECT_NE(p.message.find("todo.json: line "), std::string::npos) << p.message;
    }
}

class RoundTripFile : public temp_dir_test {};

TEST_F(RoundTripFile, LoadAndSaveThroughTheFile) {
    std::mt19937 rng(7);
    const fs::path path = dir_ / "todo.json";
    // The path stays the same, so each save after the first replaces an older board, often a
    // longer one, and nothing of that may remain at the end.
    for (int i = 0; i < 30; ++i) {
        const group_map board = random_board(rng, false);
        todo::file_error error;
        ASSERT_TRUE(todo::save_board(board, path, error)) << error.message;
        EXPECT_EQ(read_file(path), todo::board_to_json(board));
        // A fresh board for each load, so nothing from the round before can hide a load that
        // leaves something out.
        group_map loaded;
        ASSERT_TRUE(todo::load_board(path, loaded, error)) << error.message;
        ASSERT_EQ(loaded, board);
    }
    // After thirty saves the directory holds the board's file alone.
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"todo.json"});
}

// ---------------------------------------------------------------------------
// Large files: several megabytes with long texts, escapes, repeated names
// and faults placed anywhere. An accepted file loads from the disk as the
// board it stands for, made here without the reader; a refused one gives the
// message parsing the same bytes gives, ending in what is wrong.

// A board of `groups` groups named from `first` on, `per_group` things
// each: texts of 5 to 60 bytes, now and then with a character to escape.
group_map generated_board(int first, int groups, int per_group, std::uint32_t seed) {
    // Each part has its own seed, so two groups with the same name in different parts have
    // different lists, and a merge that kept the wrong one would be noticed.
    std::mt19937 rng(seed);
    group_map board;
    for (int g = first; g < first + groups; ++g) {
        std::vector<thing> things;
        for (int t = 0; t < per_group; ++t) {
            const std::size_t length = 5 + rng() % 56;
            // In seven of eight texts the place equals `length`, which text_with takes as no place
            // at all, so the text stays plain.
            std::string text = text_with(length, special_characters[rng() % special_characters.size()],
                                         {rng() % 8 == 0 ? rng() % length : length});
            things.push_back(thing{std::move(text), rng() % 3 == 0, {}});
        }
        board.insert_or_assign("Group " + std::to_string(g), std::move(things));
    }
    return board;
}

// The files of boards one after the other as one object: the members of
// each follow those of the one before, so that names may be given twice.
std::string joined_files(const std::vector<group_map>& boards) {
    std::string file = "{";
    for (const group_map& board : boards) {
        const std::string part = todo::board_to_json(board);
        // The size is 1 while the file holds just the opening brace, so the comma is left out
        // before the first part only.
        if (file.size() > 1) {
            file += ",";
        }
        // Drops one byte in front and two at the end, three in all. This needs a board with at
        // least one group: an empty one is written as "{}", which has no line break before its
        // brace.
        file += part.substr(1, part.size() - 3); // without "{" and "\n}"
    }
    return file + "\n}";
}

// The board that joined_files of the same boards stands for: a name given
// again takes the later list and keeps its first place.
group_map merged(const std::vector<group_map>& boards) {
    group_map all;
    for (const group_map& board : boards) {
        for (const todo::group& g : board) {
            // Follows the rule for repeated names through insert_or_assign, which has a test of
            // its own above, and does not go through the reader that is to be checked.
            all.insert_or_assign(g.name, g.things);
        }
    }
    return all;
}

// A large file and what loading it must give: `board` when `refusal` is
// empty, else a message that ends with `refusal`.
struct large_input {
    std::string bytes;
    group_map board;
    // Just the end of the message, without file name, line or column, so a case need not work out
    // where in megabytes the fault lies.
    std::string refusal;
};

// About 5 MB in the layout, with names given again: the later list wins
// and the first place stays, also where the two are far apart.
large_input large_file() {
    // The parts hold the groups 0 to 39, 20 to 59 and 50 to 69, 70 different names in 100 lists.
    // Groups 20 to 39 must take their list from the second part and 50 to 59 from the third.
    const std::vector<group_map> parts = {generated_board(0, 40, 700, 1),
                                          generated_board(20, 40, 700, 2),
                                          generated_board(50, 20, 700, 3)};
    return {joined_files(parts), merged(parts), {}};
}

// The board stays empty, since a case with a refusal is not compared with one.
large_input refused(std::string bytes, std::string refusal) {
    return {std::move(bytes), {}, std::move(refusal)};
}

// The same bytes with `from` replaced by `to` where `from` is first found
// after `at` (a fraction of the size).
std::string changed_at(std::string file, double at, std::string_view from, std::string_view to) {
    // `from` must still occur after that point: when it is not found, replace is given npos and
    // throws. The file is taken by value, so the caller's bytes stay as they are.
    const std::size_t found = file.find(from, static_cast<std::size_t>(at * file.size()));
    return file.replace(found, from.size(), to);
}

// Where the group `name` starts in a file in the layout: its last place,
// the one whose list counts.
std::size_t group_in_file(const std::string& file, const std::string& name) {
    // Searches from the end because the last list given for a name is the one that counts. The
    // quotes and the line start in the pattern keep "Group 5" from matching "Group 50".
    return file.rfind("\n    \"" + name + "\": [");
}

// Puts `raw` into the file just inside the first text of the group `name`,
// and the same into the board as `decoded`, the text `raw` reads as.
void put_into_first_text(large_input& in, const std::string& name, const std::string& raw,
                         const std::string& decoded) {
    const std::size_t group_at = group_in_file(in.bytes, name);
    // An ASSERT here ends this helper only, so the test that builds the input has to ask
    // afterwards whether it failed.
    ASSERT_NE(group_at, std::string::npos) << name;
    const std::string text_start = "\n            \"";
    // In the layout a line break, 12 spaces and a quote start a thing's text, so the first such
    // place after the group's name opens its first text. The bytes go in right behind that quote.
    in.bytes.insert(in.bytes.find(text_start, group_at) + text_start.size(), raw);
    // The board needs the same change in its decoded form, or the expected result would no longer
    // match the file. The group must exist in it and hold at least one thing.
    in.board.find(name)->things.at(0).text.insert(0, decoded);
}

// Gives the first done thing of the group `name` one more element, the
// string `text`, written on the line of its done flag.
void put_after_first_done_flag(large_input& in, const std::string& name, const std::string& text) {
    const std::size_t group_at = group_in_file(in.bytes, name);
    ASSERT_NE(group_at, std::string::npos) << name;
    std::vector<thing>& things = in.board.find(name)->things;
    // Finds the same thing in the board that the search for the flag finds in the file, since both
    // keep the things in the same order. A text that reads "true" is not matched there, because it
    // starts with a quote.
    const auto first_done =
        std::find_if(things.begin(), things.end(), [](const thing& t) { return t.done; });
    ASSERT_NE(first_done, things.end()) << name;
    const std::string flag = "\n            true";
    // The string is put in as it stands, so `text` must hold nothing that needs an escape. The
    // line then reads true, "...".
    in.bytes.insert(in.bytes.find(flag, group_at) + flag.size(), ", \"" + text + "\"");
    json_value extra;
    extra.type = json_value::kind::string;
    extra.text = text;
    // The file gets the string right after the flag and the board gets it at the end of the
    // extras. The two agree because generated things start without extras.
    first_done->extra.push_back(std::move(extra));
}

struct large_case {
    const char* what;
    // A function instead of a finished input, so the megabytes of a case are built when its test
    // runs and not for all cases at program start.
    std::function<large_input()> make;
};

void PrintTo(const large_case& c, std::ostream* os) {
    *os << c.what;
}

// These endings are what the refused cases below expect, without the place of the fault in front.
const std::string not_closed = "this object is not closed before the end of the file";
const std::string misspelt = "expected true, false or null";
const std::string more_after_the_end =
    "expected the end of the file after the top-level value, found ";

const std::vector<large_case> large_cases = {
    {"in the layout with names given again", [] { return large_file(); }},
    {"byte order mark and CRLF line ends",
     [] {
         large_input in = large_file();
         std::string bytes = "\xEF\xBB\xBF";
         for (const char c : in.bytes) {
             // A line feed inside a text is written as an escape, so the raw ones in the file all
             // stand between tokens, and changing them leaves the board the same.
             bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
         }
         in.bytes = std::move(bytes);
         return in;
     }},
    {"texts of hundreds of kilobytes",
     [] {
         large_input in = large_file();
         // Group 5 comes from the first part alone and group 45 from the second alone, so the long
         // texts lie in different regions of the file. The text is plain, so its raw and decoded
         // forms are equal.
         put_into_first_text(in, "Group 5", std::string(700000, 'a'), std::string(700000, 'a'));
         put_after_first_done_flag(in, "Group 45", std::string(300000, 'b'));
         return in;
     }},
    {"long texts of escapes and characters of several bytes",
     [] {
         // 29 bytes of escapes and characters of two and four bytes: as the
         // pattern repeats, each of its parts falls at every place of the
         // eight-byte steps the reader takes.
         const std::string pattern = "\\u00e9\\ud83d\\ude00\\n" + e_acute + grin + "x";
         // What the pattern reads as, 14 bytes. The raw one has 20 bytes of escapes and 7 of plain
         // characters, 27 together, an odd number, so eight repeats move its start through all
         // eight offsets of a step.
         const std::string pattern_read = e_acute + grin + "\n" + e_acute + grin + "x";
         std::string raw;
         std::string decoded;
         // Whole patterns are added until the limit is reached, so no escape is cut in two: 11112
         // repeats give 300024 raw bytes. Raw and decoded grow together and stay equal in meaning.
         while (raw.size() < 300000) {
             raw += pattern;
             decoded += pattern_read;
         }
         large_input in = large_file();
         // The groups are spread over the three parts. Group 30 is in two of them, and the helper
         // changes its later list, the one that the merged board holds.
         for (const char* name : {"Group 4", "Group 12", "Group 30", "Group 45", "Group 62"}) {
             put_into_first_text(in, name, raw, decoded);
         }
         return in;
     }},
    {"1800 groups, 600 of them given again",
     [] {
         // The parts cover the groups 0 to 1199 and 600 to 1799, so 600 to 1199 are given twice.
         // The lists are short, which makes names a larger share of the file than in the other
         // cases.
         const std::vector<group_map> parts = {generated_board(0, 1200, 40, 4),
                                               generated_board(600, 1200, 40, 5)};
         return large_input{joined_files(parts), merged(parts), {}};
     }},
    {"inside things, the spacing that ends a group in the layout",
     [] {
         json_value empty_list;
         empty_list.type = json_value::kind::array;
         json_value s;
         s.type = json_value::kind::string;
         s.text = "s";
         large_input in;
         in.bytes = "{\"One\": [";
         std::vector<thing> things;
         for (int i = 0; i < 120000; ++i) {
             // The bracket, comma and indented quote look just like the end of one group and the
             // start of the next name, but here they belong to the extras of a thing. A reader
             // that splits by this spacing alone would break the group apart.
             in.bytes += "[\"thing " + std::to_string(i) + "\", true, [\n    ],\n    \"s\"],";
             things.push_back(thing{"thing " + std::to_string(i), true, {empty_list, s}});
         }
         // The last thing has no comma behind it, as one before the closing bracket would be
         // refused.
         in.bytes += "[\"last\", false]]}";
         things.push_back(thing{"last", false, {}});
         in.board.insert_or_assign("One", std::move(things));
         return in;
     }},
    {"space after the end",
     [] {
         large_input in = large_file();
         // Space after the top-level value is allowed, so the expected board does not change.
         in.bytes += std::string(600000, ' ') + "\n";
         return in;
     }},
    {"something after much space after the end",
     [] {
         // The bytes before the 'x' are a complete board, so the load must look through all the
         // space that follows and not stop at the closing brace.
         return refused(large_file().bytes + std::string(600000, '\n') + "x",
                        more_after_the_end + "'x'");
     }},
    {"groups after the end",
     [] { return refused("{}\n" + large_file().bytes, more_after_the_end + "'{'"); }},
    {"two boards one after the other",
     [] {
         const std::string file = large_file().bytes;
         // The second board starts right after the first one's brace. It must be refused as extra
         // content, not merged like a group given twice.
         return refused(file + file, more_after_the_end + "'{'");
     }},
    {"a fault at 25 percent of the file",
     [] { return refused(changed_at(large_file().bytes, 0.25, "true", "tru"), misspelt); }},
    {"a fault at 49 percent of the file",
     [] { return refused(changed_at(large_file().bytes, 0.49, "false", "fals"), misspelt); }},
    {"a fault at 99 percent of the file",
     [] { return refused(changed_at(large_file().bytes, 0.99, "true", "ture"), misspelt); }},
    {"a shape fault at 70 percent of the file",
     [] {
         // Puts a number in front of a thing's text, which becomes [3, "...", flag]. That is still
         // good JSON, so the refusal is about the shape of a board.
         return refused(
             changed_at(large_file().bytes, 0.7, "[\n            \"", "[\n            3, \""),
             "the first element must be a string (the thing's text)");
     }},
    {"cut off where a group's name is due",
     [] {
         const std::string file = large_file().bytes;
         // The pattern is 13 bytes long and ends with the quote that opens the last group's name.
         // Keeping 12 of them cuts right before that quote, after a comma and the indent.
         return refused(file.substr(0, file.rfind("\n    ],\n    \"") + 12), not_closed);
     }},
    {"not closed",
     [] {
         const std::string file = large_file().bytes;
         // Takes away the final brace alone, so the fault shows only once the whole file has been
         // read.
         return refused(file.substr(0, file.size() - 1), not_closed);
     }},
};

// Takes the parameter through WithParamInterface because temp_dir_test already brings in
// ::testing::Test; TestWithParam would add that base a second time.
class LargeFile : public temp_dir_test, public ::testing::WithParamInterface<large_case> {};

TEST_P(LargeFile, LoadsAsTheBoardItHolds) {
    const large_input in = GetParam().make();
    // The helpers that build the input use ASSERT, which ends only the helper. Without this check
    // a half-built input would be tested as if it were complete.
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // Holds each case above 4 MiB, 4194304 bytes, so smaller generated boards would be noticed
    // here and not quietly turn this into a test of small files.
    ASSERT_GT(in.bytes.size(), std::size_t{4} << 20);
    const fs::path path = dir_ / "todo.json";
    write_file(path, in.bytes);

    group_map loaded;
    todo::file_error error;
    const bool loaded_ok = todo::load_board(path, loaded, error);
    if (in.refusal.empty()) {
        ASSERT_TRUE(loaded_ok) << error.message;
        // Compared first because the check after it prints no contents: a missing or split group
        // is then at least visible as a number.
        ASSERT_EQ(loaded.size(), in.board.size());
        EXPECT_TRUE(loaded == in.board); // too large to print
    } else {
        ASSERT_FALSE(loaded_ok);
        // The colon and space in front make sure that the refusal is the whole last part of the
        // message and not the tail of a longer sentence.
        EXPECT_TRUE(error.message.ends_with(": " + in.refusal)) << error.message;
        // The file's name and the place of the fault: as for the same bytes
        // in memory.
        group_map parsed_board;
        todo::file_error parse_error;
        // Gets the path as its name, so that the two messages can be compared whole, with the
        // place of the fault included.
        EXPECT_FALSE(todo::parse_board(in.bytes, parsed_board, parse_error, path.string()));
        EXPECT_EQ(error.message, parse_error.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, LargeFile, ::testing::ValuesIn(large_cases),
                         [](const auto& info) { return test_name(info.param.what); });

TEST_F(RoundTripFile, LargeBoardThroughTheFile) {
    const group_map board = large_file().board;
    const fs::path path = dir_ / "todo.json";
    todo::file_error error;
    ASSERT_TRUE(todo::save_board(board, path, error)) << error.message;
    // Uses EXPECT_TRUE with == so that a mismatch does not print megabytes of text.
    EXPECT_TRUE(read_file(path) == todo::board_to_json(board));
    group_map loaded;
    ASSERT_TRUE(todo::load_board(path, loaded, error)) << error.message;
    EXPECT_TRUE(loaded == board);
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"todo.json"});
}

// ---------------------------------------------------------------------------
// Python's json module as an independent judge of the layout

class PythonOracle : public temp_dir_test {};

TEST_F(PythonOracle, WritesWhatPythonWrites) {
    std::string python;
    // The usual path is tried first, and the shell's search path is asked only when nothing
    // executable is there. Without Python the test is skipped, not failed.
    if (::access("/usr/bin/python3", X_OK) == 0) {
        python = "/usr/bin/python3";
    } else if (std::system("command -v python3 >/dev/null 2>&1") == 0) {
        python = "python3";
    } else {
        GTEST_SKIP() << "no python3 found: the layout is not checked against Python's json";
    }

    std::mt19937 rng(1234567);
    const int count = 300;
    std::vector<std::string> ours;
    for (int i = 0; i < count; ++i) {
        // `true` keeps to values that Python writes back unchanged, so a difference found below is
        // one of layout or escaping.
        ours.push_back(todo::board_to_json(random_board(rng, true)));
        write_file(dir_ / ("in" + std::to_string(i) + ".json"), ours.back());
    }
    // One interpreter for all boards; each is read and written back as
    // json.dumps(json.loads(text), indent=4, ensure_ascii=True).
    const std::string script =
        "import json, sys\n"
        "d, n = sys.argv[1], int(sys.argv[2])\n"
        "for i in range(n):\n"
        "    with open(f'{d}/in{i}.json', encoding='ascii') as f:\n"
        "        text = f.read()\n"
        "    out = json.dumps(json.loads(text), indent=4, ensure_ascii=True)\n"
        "    with open(f'{d}/out{i}.json', 'w', encoding='ascii', newline='') as f:\n"
        "        f.write(out)\n";
    // The script opens its output with newline='' so that line ends are not translated, and with
    // ASCII as encoding, so a character outside ASCII raises an error instead of being written.
    write_file(dir_ / "judge.py", script);
    // The single quotes keep a temporary path with spaces in one piece for the shell. The script
    // gets the directory and the number of boards as its arguments.
    const std::string command = python + " '" + (dir_ / "judge.py").string() + "' '" +
                                dir_.string() + "' " + std::to_string(count);
    // An exception in the script ends Python with a code other than 0, so a file of ours that
    // Python cannot read is noticed here.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(read_file(dir_ / ("out" + std::to_string(i) + ".json")), ours[i])
            << "board " << i;
    }
}

// ---------------------------------------------------------------------------
// Loading from and saving to the file

class FileIo : public temp_dir_test {
  protected:
    // Holds one thing, so its file differs from old_content and a test can tell whether a save
    // took place.
    group_map sample_board() {
        group_map board;
        board.insert_or_assign("To do", {thing{"new thing", false, {}}});
        return board;
    }
    // What stands in the file before a save. Tests of a failed save compare with it to see that
    // the old board was not touched.
    const std::string old_content = "{\n    \"To do\": []\n}";

    // The message of a load that must be refused.
    static std::string load_refusal(const fs::path& path) {
        group_map board;
        todo::file_error error;
        // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT, which
        // returns without one.
        EXPECT_FALSE(todo::load_board(path, board, error));
        return error.message;
    }
};

// The message of a save that failed for `reason` (the system's words).
std::string save_refusal(const fs::path& path, const std::string& reason) {
    // The path is the one given to save_board, so a failure behind a symbolic link is still
    // reported under the link's name.
    return path.string() + ": could not save the board: " + reason +
           " (the file was left as it was)";
}

TEST_F(FileIo, MissingFileSaysHowToMakeOne) {
    const fs::path path = dir_ / "todo.json";
    EXPECT_EQ(load_refusal(path), path.string() + ": no such file in " + dir_.string() +
                                      "; create it with a board such as {\"To do\": []}");
}

TEST_F(FileIo, UnreadableFile) {
    const fs::path path = dir_ / "todo.json";
    // A directory in the file's place cannot be read as a file by any user, root included, whereas
    // missing permission bits would not stop root.
    fs::create_directory(path);
    EXPECT_EQ(load_refusal(path), path.string() + ": could not read the file: Is a directory");
}

TEST_F(FileIo, LoadReportsSyntaxUnderTheFileName) {
    const fs::path path = dir_ / "todo.json";
    write_file(path, "{\"A\": [}");
    EXPECT_EQ(load_refusal(path), path.string() +
                                      ": line 1, column 8: expected a value (an object, array, "
                                      "string, number, true, false or null), found '}'");
}

TEST_F(FileIo, SaveCreatesAMissingFileWithTheUmask) {
    const fs::path path = dir_ / "todo.json";
    // The mask belongs to the whole process. It is put back before the first ASSERT, which could
    // otherwise leave the test with the mask still changed.
    const mode_t old_mask = ::umask(027);
    todo::file_error error;
    const bool saved = todo::save_board(sample_board(), path, error);
    ::umask(old_mask);
    ASSERT_TRUE(saved) << error.message;
    EXPECT_EQ(read_file(path), todo::board_to_json(sample_board()));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // A new file asks for 0666 and the mask 027 takes bits away, which leaves 0640. The 07777
    // removes the file type from st_mode before the comparison.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(FileIo, SaveKeepsPermissionBits) {
    for (const mode_t mode : {0600u, 0644u, 0640u, 0604u}) {
        const fs::path path = dir_ / ("todo" + std::to_string(mode) + ".json");
        write_file(path, old_content);
        // chmod sets the bits exactly, while the mode of a newly written file would depend on the
        // mask of whoever runs the tests.
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        todo::file_error error;
        ASSERT_TRUE(todo::save_board(sample_board(), path, error)) << error.message;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(read_file(path), todo::board_to_json(sample_board()));
    }
}

TEST_F(FileIo, SaveFollowsAndKeepsSymbolicLinks) {
    fs::create_directory(dir_ / "real");
    const fs::path real = dir_ / "real" / "board.json";
    write_file(real, old_content);
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    // todo.json -> middle.json -> real/board.json, both links relative.
    fs::create_symlink("real/board.json", dir_ / "middle.json");
    // A relative link is resolved from the directory it lies in, so the save has to follow two
    // steps, the second into a subdirectory.
    fs::create_symlink("middle.json", dir_ / "todo.json");

    todo::file_error error;
    ASSERT_TRUE(todo::save_board(sample_board(), dir_ / "todo.json", error)) << error.message;
    // Replacing the name that was given would turn the link into a plain file and leave the real
    // board old; these checks tell the two apart.
    EXPECT_TRUE(fs::is_symlink(dir_ / "todo.json"));
    EXPECT_EQ(fs::read_symlink(dir_ / "todo.json"), "middle.json");
    EXPECT_TRUE(fs::is_symlink(dir_ / "middle.json"));
    EXPECT_EQ(read_file(real), todo::board_to_json(sample_board()));
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);
    // Looks in the directory of the link's target, where nothing but the board may be left after
    // the save.
    EXPECT_EQ(names_in(dir_ / "real"), std::set<std::string>{"board.json"});
}

TEST_F(FileIo, SaveThroughADanglingLinkCreatesItsTarget) {
    // The link points to a file that does not exist yet. The save must create it there and must
    // not treat the missing target as an error or replace the link.
    fs::create_symlink(dir_ / "elsewhere.json", dir_ / "todo.json");
    todo::file_error error;
    ASSERT_TRUE(todo::save_board(sample_board(), dir_ / "todo.json", error)) << error.message;
    EXPECT_TRUE(fs::is_symlink(dir_ / "todo.json"));
    EXPECT_EQ(read_file(dir_ / "elsewhere.json"), todo::board_to_json(sample_board()));
}

TEST_F(FileIo, SaveRefusesALinkLoop) {
    fs::create_symlink("b.json", dir_ / "a.json");
    fs::create_symlink("a.json", dir_ / "b.json");
    todo::file_error error;
    EXPECT_FALSE(todo::save_board(sample_board(), dir_ / "a.json", error));
    // The words are the system's for ELOOP. The message names a.json, the path given, and not the
    // link at which the search ended.
    EXPECT_EQ(error.message, save_refusal(dir_ / "a.json", "Too many levels of symbolic links"));
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"a.json", "b.json"}));
}

TEST_F(FileIo, SaveOverADirectoryFails) {
    const fs::path path = dir_ / "todo.json";
    fs::create_directory(path);
    // With an entry inside, the directory cannot be replaced by a rename, and the check below can
    // see that its contents are still there.
    write_file(path / "inside", "x");
    todo::file_error error;
    EXPECT_FALSE(todo::save_board(sample_board(), path, error));
    EXPECT_EQ(error.message, save_refusal(path, "Is a directory"));
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"todo.json"});
    EXPECT_EQ(names_in(path), std::set<std::string>{"inside"});
}

TEST_F(FileIo, SaveWhereTheDirectoryIsAFileFails) {
    write_file(dir_ / "notadir", "x");
    const fs::path path = dir_ / "notadir" / "todo.json";
    todo::file_error error;
    // A part of the path that should be a directory is a file, so not even a temporary file can be
    // made beside the target.
    EXPECT_FALSE(todo::save_board(sample_board(), path, error));
    EXPECT_EQ(error.message, save_refusal(path, "Not a directory"));
    EXPECT_EQ(read_file(dir_ / "notadir"), "x");
}

// Runs `body` in a child process and returns what it wrote to the pipe,
// with its exit code.
std::pair<int, std::string> in_child(const std::function<int(int)>& body) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return {-1, "pipe failed"};
    }
    const pid_t pid = ::fork();
    // The child leaves through _exit, so it never returns into the test runner and does not run
    // its cleanup a second time. Its exit also closes the write end of the pipe.
    if (pid == 0) {
        ::close(fds[0]);
        ::_exit(body(fds[1]));
    }
    ::close(fds[1]);
    // The parent has closed its own write end before it reads; while that stayed open, read would
    // never report the end of the output.
    std::string out;
    char buffer[512];
    ssize_t n = 0;
    // Reads to the end before waiting for the child. The other way round, a child with more output
    // than the pipe can hold would block while the parent waits for it.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives 128 plus the signal's number, as shells do: signal 9 gives
    // 137. That keeps it apart from the codes 0 to 2 that save_in_child uses.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), out};
}

void send(int fd, const std::string& text) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    (void)written;
}

// A save made in a child process: `code` 0 when it failed and 1 when it
// succeeded, `message` the save's; or `code` 2 when `prepare` failed, with
// why in `message`.
struct child_save {
    // Handed on from in_child, so it can also be -1 when no pipe could be made, or 128 and more
    // when a signal ended the child. Tests that expect a failed save ask for exactly 0.
    int code;
    std::string message;
};

// Saves `board` to `path` in a child process, after `prepare` has changed
// what only that process sees (a limit on file sizes, mounts of its own).
// `prepare` gives an empty string, or why it could not.
child_save save_in_child(const group_map& board, const fs::path& path,
                         const std::function<std::string()>& prepare) {
    const auto [code, message] = in_child([&](int out) {
        // Returns before any save is tried, so a setup that did not work cannot be mistaken for a
        // save that failed.
        if (const std::string why = prepare(); !why.empty()) {
            send(out, why);
            return 2;
        }
        todo::file_error error;
        // The child has its own copy of the memory, so the board and the error it fills are not
        // seen by the parent. The file system is shared, and the message goes back through the
        // pipe.
        const bool saved = todo::save_board(board, path, error);
        send(out, error.message);
        return saved ? 1 : 0;
    });
    return {code, message};
}

TEST_F(FileIo, FullDiskLeavesTheOldFile) {
    // A file size limit makes every write past it fail as a full disk would;
    // the child ignores SIGXFSZ so that the write returns an error. A board
    // of megabytes goes to the file in several writes, and a failure in the
    // first one or a later one fails the save alike.
    const auto board_of = [](std::size_t things) {
        const thing long_enough{"a thing to do that is long enough", false, {}};
        group_map board;
        board.insert_or_assign("To do", std::vector<thing>(things, long_enough));
        return board;
    };
    // Each thing takes 88 bytes in the layout, so the small board comes to about 440,000 bytes and
    // the large one to about 5.3 million. Both are well above the limits set for them below.
    const group_map small = board_of(5000);
    const group_map large = board_of(60000);
    ASSERT_GT(todo::board_to_json(large).size(), std::size_t{4} << 20);
    struct limit_case {
        // A pointer, so that the two cases with the large board share it instead of copying 60000
        // things.
        const group_map* board;
        rlim_t limit_bytes;
    };
    const limit_case cases[] = {
        {&small, rlim_t{64} * 1024}, {&large, rlim_t{1} << 20}, {&large, rlim_t{3} << 20}};

    const fs::path path = dir_ / "todo.json";
    write_file(path, old_content);
    for (const limit_case& c : cases) {
        SCOPED_TRACE("files limited to " + std::to_string(c.limit_bytes) + " bytes");
        const auto [code, message] = save_in_child(*c.board, path, [&] {
            ::signal(SIGXFSZ, SIG_IGN);
            // Sets the soft and the hard limit. An ordinary process cannot raise a hard limit
            // again, which is why this happens in a child and not in the test runner.
            const rlimit limit{c.limit_bytes, c.limit_bytes};
            return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? std::string() : std::strerror(errno);
        });
        ASSERT_EQ(code, 0) << message;
        EXPECT_EQ(message, save_refusal(path, "File too large"));
        // The save fails after a part of the new board has been written, yet the old content is
        // complete and no partial file lies beside it.
        EXPECT_EQ(read_file(path), old_content);
        EXPECT_EQ(names_in(dir_), std::set<std::string>{"todo.json"});
    }
}

TEST_F(FileIo, ReadOnlyFileSystemLeavesTheOldFile) {
    // Mounting needs privileges that an ordinary user lacks, so the test is skipped there instead
    // of failing.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to mount a read-only view of a directory";
    }
    const fs::path path = dir_ / "todo.json";
    write_file(path, old_content);
    group_map board;
    board.insert_or_assign("New", {});
    // The child gets a mount namespace of its own, so the read-only bind
    // mount disappears with it whatever happens.
    const auto [code, message] = save_in_child(board, path, [&] {
        // The order matters: a namespace of its own first, then private propagation so that the
        // mounts do not reach the parent, then the directory bound onto itself to make it a mount
        // point, and last the switch to read-only, which needs that mount point. The chain stops
        // at the first call that fails, so errno still belongs to it.
        const bool mounted =
            ::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount(dir_.c_str(), dir_.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
            ::mount(nullptr, dir_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
        return mounted ? std::string() : std::strerror(errno);
    });
    // Even root may be refused these calls, for instance in a container. Code 2 says that the
    // setup failed before a save was tried.
    if (code == 2) {
        GTEST_SKIP() << "cannot mount here (" << message << "); read-only case not run";
    }
    ASSERT_EQ(code, 0) << message;
    EXPECT_EQ(message, save_refusal(path, "Read-only file system"));
    // Read from the parent, which does not see the read-only mount and finds the file as it was
    // before the child ran.
    EXPECT_EQ(read_file(path), old_content);
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"todo.json"});
}

// A character of several bytes or an escape at every byte from 16 before to
// 4 after 256 KiB into a long text: the file loads as the text it holds.
class LongText : public temp_dir_test {};

TEST_F(LongText, CharactersAndEscapesAtEveryByteAround256KiB) {
    // 256 KiB is 262144 bytes; the loop below starts pieces from byte 262128 to byte 262147.
    constexpr std::size_t around = std::size_t{256} * 1024;
    struct piece {
        std::string raw;  // as in the file
        std::string read; // as in the board
    };
    const std::string clef = "\xF0\x9D\x84\x9E"; // U+1D11E
    const piece pieces[] = {
        {e_acute, e_acute},   {"\xE2\x98\x95", "\xE2\x98\x95"}, {clef, clef},
        {"\\u00e9", e_acute}, {"\\ud834\\udd1e", clef},         {"\\n", "\n"},
    };
    const std::string head = "{\"G\": [[\"";
    const fs::path path = dir_ / "todo.json";
    for (const piece& p : pieces) {
        // The longest piece has 12 bytes, so the earliest start puts it wholly before the mark and
        // the last ones wholly behind it. In between, the mark falls at each possible place inside
        // it.
        for (std::size_t at = around - 16; at < around + 4; ++at) {
            SCOPED_TRACE("piece " + p.raw + " at byte " + std::to_string(at));
            // The head is 9 bytes long and is taken off so that the piece starts exactly at byte
            // `at` of the file: for 262144 there are 262135 letters before it.
            const std::string before(at - head.size(), 'x');
            const std::string after(100, 'y');
            write_file(path, head + before + p.raw + after + "\", false]]}");
            group_map expected;
            // Built from the decoded form, without the reader. The different letters before and
            // after the piece would show bytes that were taken from the wrong side.
            expected.insert_or_assign("G", {thing{before + p.read + after, false, {}}});
            group_map loaded;
            todo::file_error error;
            ASSERT_TRUE(todo::load_board(path, loaded, error)) << error.message;
            ASSERT_TRUE(loaded == expected);
        }
    }
}

} // namespace
