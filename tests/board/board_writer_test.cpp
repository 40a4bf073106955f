// Writing a board in the layout of its file: the bytes of every kind of
// board, texts with what must be escaped at every place the writer's fast
// paths could get wrong, Python's json module as an independent judge, and
// the same bytes handed on in pieces with a failed write ending them.
#include "board_reader.hpp"
#include "board_writer.hpp"
#include "file_test_support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

using namespace todo::file_test;

// ---------------------------------------------------------------------------
// Accepted files and the layout they are written in

struct layout_case {
    const char* name;
    std::string input;
    std::string written;
};

void PrintTo(const layout_case& c, std::ostream* os) {
    *os << c.name;
}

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
    {"long plain texts",
     "{\"L\": [[\"" + std::string(4096, 'x') + "\", false], [\"" + std::string(4097, 'y') +
         "\", true]]}",
     "{\n    \"L\": [\n        [\n            \"" + std::string(4096, 'x') +
         "\",\n            false\n        ],\n        [\n            \"" + std::string(4097, 'y') +
         "\",\n            true\n        ]\n    ]\n}"},
    {"odd layout rewritten",
     "\xEF\xBB\xBF\t{ \"A\" :[ [\"x\" ,true ,null ] ,[\"y\",false]] ,\r\n\"B\":[ ]}  \n",
     "{\n    \"A\": [\n        [\n            \"x\",\n            true,\n            null\n"
     "        ],\n        [\n            \"y\",\n            false\n        ]\n    ],\n"
     "    \"B\": []\n}"},
};

class Layout : public ::testing::TestWithParam<layout_case> {};

TEST_P(Layout, ReadsAndWritesInTheLayout) {
    const layout_case& c = GetParam();
    const parsed first = parse(c.input);
    ASSERT_TRUE(first.ok) << first.message;
    EXPECT_EQ(todo::board_to_json(first.board), c.written);
    // The written form reads back as the same board and writes unchanged.
    const parsed second = parse(c.written);
    ASSERT_TRUE(second.ok) << second.message;
    EXPECT_EQ(second.board, first.board);
    EXPECT_EQ(todo::board_to_json(second.board), c.written);
}

INSTANTIATE_TEST_SUITE_P(Files, Layout, ::testing::ValuesIn(layout_cases),
                         [](const auto& info) { return test_name(info.param.name); });

TEST(RoundTrip, RandomBoards) {
    std::mt19937 rng(20240611);
    for (int i = 0; i < 400; ++i) {
        const todo::board board = random_board(rng, false);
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
    const auto u_escape = [&](unsigned unit) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) {
            out += "0123456789abcdef"[(unit >> shift) & 0xF];
        }
    };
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
            if (cp >= 0x20 && cp < 0x7F) {
                out += static_cast<char>(cp);
            } else if (cp > 0xFFFF) {
                u_escape(static_cast<unsigned>(0xD800 + ((cp - 0x10000) >> 10)));
                u_escape(static_cast<unsigned>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            } else {
                u_escape(static_cast<unsigned>(cp));
            }
        }
    }
    return out + "\"";
}

// A board of one group, named by `name`, holding one thing, and its file.
std::pair<todo::board, std::string> one_thing_board(const std::string& name,
                                                    const std::string& text, bool done) {
    return {todo::board({{name, {thing{text, done, {}}}}}),
            "{\n    " + escaped_by_hand(name) + ": [\n        [\n            " +
                escaped_by_hand(text) + ",\n            " + (done ? "true" : "false") +
                "\n        ]\n    ]\n}"};
}

void expect_written_by_hand(const std::string& name, const std::string& text, bool done) {
    const auto [board, file] = one_thing_board(name, text, done);
    ASSERT_EQ(todo::board_to_json(board), file) << "text of " << text.size() << " bytes";
    const parsed back = parse(file);
    ASSERT_TRUE(back.ok) << back.message;
    ASSERT_EQ(back.board, board) << "text of " << text.size() << " bytes";
}

TEST(Writing, EveryCharacterAtEveryPlaceOfShortTexts) {
    for (const std::string& special : special_characters) {
        for (std::size_t length = 0; length <= 40; ++length) {
            // `at == length` leaves the text plain.
            for (std::size_t at = 0; at <= length; ++at) {
                const std::string text = text_with(length, special, {at});
                expect_written_by_hand(text, text, length % 2 == 0);
            }
        }
    }
}

TEST(Writing, TwoCharactersAtEveryPairOfPlaces) {
    for (const std::string& special : {special_characters[0], special_characters[6]}) {
        for (std::size_t length = 2; length <= 34; ++length) {
            for (std::size_t a = 0; a < length; ++a) {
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
                const std::string text = text_with(length, special, {at, length - 1});
                expect_written_by_hand(text, text, at % 2 == 0);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Characters to escape back to back, as texts in other scripts are: the
// writer takes them one after another without going back to its plain
// step, and decodes well-formed sequences itself; the reader takes \u
// escapes of characters that are no surrogate in a step of its own, copies
// the short runs between escapes 16 bytes at once where the file goes on
// that far, and grows the buffer it decodes into as long texts need. Each
// must give what the one-character-at-a-time escaping by hand gives.

TEST(Writing, CharactersToEscapeBackToBackReadAndWriteAsOneAtATime) {
    for (const std::string& special : special_characters) {
        for (const std::size_t count : {1u, 2u, 3u, 7u, 8u, 9u, 16u, 17u, 40u, 300u, 2000u}) {
            std::string run;
            for (std::size_t i = 0; i < count; ++i) {
                run += special;
            }
            for (const std::string& text : {run, "ab" + run + "c", run + "x" + run}) {
                expect_written_by_hand(text, text, count % 2 == 0);
                // The same text last in a file without the layout, so
                // that it ends a few bytes before the file does.
                const std::string compact = "{\"G\":[[" + escaped_by_hand(text) + ",true]]}";
                const parsed back = parse(compact);
                ASSERT_TRUE(back.ok) << back.message;
                ASSERT_EQ(back.board, todo::board({{"G", {thing{text, true, {}}}}}))
                    << count << " of them";
            }
        }
    }
}

TEST(Writing, BytesThatStartNoCharacterAreWrittenAsTheDecoderTakesThem) {
    // The program never stores these, but whatever a text holds is written
    // as next_code_point takes it apart: U+FFFD for each byte that starts no
    // whole character, and the character after it as it is.
    const std::vector<std::string> texts = {
        "\x80",
        "a\xBF"
        "b",
        "\xC3",
        "\xC3"
        "a",
        "\xE6\x97",
        "\xE6\x97"
        "a\xE6\x97\xA5",
        "\xF0\x9F\x98",
        "\xF0\x9F\x98"
        "a",
        "\xF8\x88\x80\x80\x80",
        "\xFF" + grin + "\xFE",
        grin.substr(0, 3) + grin,
        e_acute + "\xC3" + e_acute,
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(todo::json_string(text), escaped_by_hand(text)) << testing::PrintToString(text);
    }
}

// ---------------------------------------------------------------------------
// Python's json module as an independent judge of the layout

class PythonOracle : public temp_dir_test {};

TEST_F(PythonOracle, WritesWhatPythonWrites) {
    std::string python;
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
    write_file(dir_ / "judge.py", script);
    const std::string command = python + " '" + (dir_ / "judge.py").string() + "' '" +
                                dir_.string() + "' " + std::to_string(count);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(read_file(dir_ / ("out" + std::to_string(i) + ".json")), ours[i])
            << "board " << i;
    }
}

// ---------------------------------------------------------------------------
// The content in pieces, as it goes to a file

// A board of several megabytes: plain things, texts to escape and extra
// elements, so that the pieces end anywhere among them.
todo::board board_of_megabytes() {
    std::mt19937 rng(99);
    todo::board::builder built;
    for (int g = 0; g < 40; ++g) {
        std::vector<thing> things;
        for (int t = 0; t < 2000; ++t) {
            const std::string& special = special_characters[rng() % special_characters.size()];
            const std::size_t length = 5 + rng() % 60;
            thing th{text_with(length, special, {rng() % 4 == 0 ? rng() % length : length}),
                     rng() % 3 == 0,
                     {}};
            if (rng() % 50 == 0) {
                th.extra.push_back(random_value(rng, 2, false));
            }
            things.push_back(std::move(th));
        }
        built.add("Group " + std::to_string(g), std::move(things));
    }
    return built.take();
}

TEST(WritingInPieces, GivesTheBytesOfTheWholeInBoundedPieces) {
    const todo::board board = board_of_megabytes();
    const std::string whole = todo::board_to_json(board);
    ASSERT_GT(whole.size(), std::size_t{4} << 20);
    std::string joined;
    std::size_t pieces = 0;
    const int err = todo::write_board(board, [&](std::string_view piece) {
        EXPECT_FALSE(piece.empty());
        EXPECT_LE(piece.size(), std::size_t{1} << 20);
        joined.append(piece);
        ++pieces;
        return 0;
    });
    EXPECT_EQ(err, 0);
    EXPECT_GT(pieces, 3u);
    EXPECT_TRUE(joined == whole) << "the pieces differ from the whole content";

    std::string small;
    EXPECT_EQ(todo::write_board(todo::board(),
                                [&](std::string_view piece) {
                                    small.append(piece);
                                    return 0;
                                }),
              0);
    EXPECT_EQ(small, "{}");
}

TEST(WritingInPieces, AFailedWriteEndsTheWriting) {
    const todo::board board = board_of_megabytes();
    for (const std::size_t failing : {1u, 3u}) {
        std::size_t calls = 0;
        const int err = todo::write_board(board, [&](std::string_view) {
            ++calls;
            return calls == failing ? ENOSPC : 0;
        });
        EXPECT_EQ(err, ENOSPC);
        EXPECT_EQ(calls, failing) << "written on after a failed write";
    }
}

} // namespace
