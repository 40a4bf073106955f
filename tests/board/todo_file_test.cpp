// Loading and saving the board file as the program does: through the file
// system, boards of megabytes with faults anywhere in them, the messages of
// a file that cannot be read, only a regular file read, and what a load
// remembers for the save. What the save does when it cannot simply replace
// the file is in safe_save_test.cpp.
#include "todo_file.hpp"

#include "file_test_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace todo::file_test;

// ---------------------------------------------------------------------------
// Through the file

class RoundTripFile : public temp_dir_test {};

TEST_F(RoundTripFile, LoadAndSaveThroughTheFile) {
    std::mt19937 rng(7);
    const fs::path path = dir_ / "todo.json";
    // Each save is of the version the load before it read, as at the end
    // of the program; the first one creates the file.
    todo::file_version version;
    for (int i = 0; i < 30; ++i) {
        const todo::board board = random_board(rng, false);
        const todo::save_result saved = todo::save_board(board, path, version, {});
        ASSERT_TRUE(saved.saved) << saved.messages.back();
        EXPECT_TRUE(saved.messages.empty());
        EXPECT_EQ(read_file(path), todo::board_to_json(board));
        todo::board loaded;
        todo::file_error error;
        ASSERT_TRUE(todo::load_board(path, loaded, error, version)) << error.message;
        ASSERT_EQ(loaded, board);
    }
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"todo.json"});
}

// ---------------------------------------------------------------------------
// Large files: several megabytes with long texts, escapes, repeated names
// and faults placed anywhere. An accepted file loads from the disk as the
// board it stands for, made here without the reader; a refused one gives the
// message parsing the same bytes gives, ending in what is wrong.

// A board of `groups` groups named from `first` on, `per_group` things
// each: texts of 5 to 60 bytes, now and then with a character to escape.
todo::board generated_board(int first, int groups, int per_group, std::uint32_t seed) {
    std::mt19937 rng(seed);
    todo::board::builder built;
    for (int g = first; g < first + groups; ++g) {
        std::vector<thing> things;
        for (int t = 0; t < per_group; ++t) {
            const std::size_t length = 5 + rng() % 56;
            std::string text =
                text_with(length, special_characters[rng() % special_characters.size()],
                          {rng() % 8 == 0 ? rng() % length : length});
            things.push_back(thing{std::move(text), rng() % 3 == 0, {}});
        }
        built.add("Group " + std::to_string(g), std::move(things));
    }
    return built.take();
}

// The files of boards one after the other as one object: the members of
// each follow those of the one before, so that names may be given twice.
std::string joined_files(const std::vector<todo::board>& boards) {
    std::string file = "{";
    for (const todo::board& board : boards) {
        const std::string part = todo::board_to_json(board);
        if (file.size() > 1) {
            file += ",";
        }
        file += part.substr(1, part.size() - 3); // without "{" and "\n}"
    }
    return file + "\n}";
}

// The board that joined_files of the same boards stands for: a name given
// again takes the later list and keeps its first place.
todo::board merged(const std::vector<todo::board>& boards) {
    todo::board::builder all;
    for (const todo::board& board : boards) {
        for (const todo::group& g : board) {
            all.add(g.name, g.things);
        }
    }
    return all.take();
}

// A large file and what loading it must give: `board` when `refusal` is
// empty, else a message that ends with `refusal`.
struct large_input {
    std::string bytes;
    todo::board board;
    std::string refusal;
};

// About 5 MB in the layout, with names given again: the later list wins
// and the first place stays, also where the two are far apart.
large_input large_file() {
    const std::vector<todo::board> parts = {generated_board(0, 40, 700, 1),
                                            generated_board(20, 40, 700, 2),
                                            generated_board(50, 20, 700, 3)};
    return {joined_files(parts), merged(parts), {}};
}

large_input refused(std::string bytes, std::string refusal) {
    return {std::move(bytes), {}, std::move(refusal)};
}

// The same bytes with `from` replaced by `to` where `from` is first found
// after `at` (a fraction of the size).
std::string changed_at(std::string file, double at, std::string_view from, std::string_view to) {
    const std::size_t found = file.find(from, static_cast<std::size_t>(at * file.size()));
    return file.replace(found, from.size(), to);
}

// Where the group `name` starts in a file in the layout: its last place,
// the one whose list counts.
std::size_t group_in_file(const std::string& file, const std::string& name) {
    return file.rfind("\n    \"" + name + "\": [");
}

// Puts `raw` into the file just inside the first text of the group `name`,
// and the same into the board as `decoded`, the text `raw` reads as.
void put_into_first_text(large_input& in, const std::string& name, const std::string& raw,
                         const std::string& decoded) {
    const std::size_t group_at = group_in_file(in.bytes, name);
    ASSERT_NE(group_at, std::string::npos) << name;
    const std::string text_start = "\n            \"";
    in.bytes.insert(in.bytes.find(text_start, group_at) + text_start.size(), raw);
    in.board.find(name)->things.at(0).text.insert(0, decoded);
}

// Gives the first done thing of the group `name` one more element, the
// string `text`, written on the line of its done flag.
void put_after_first_done_flag(large_input& in, const std::string& name, const std::string& text) {
    const std::size_t group_at = group_in_file(in.bytes, name);
    ASSERT_NE(group_at, std::string::npos) << name;
    std::vector<thing>& things = in.board.find(name)->things;
    const auto first_done =
        std::find_if(things.begin(), things.end(), [](const thing& t) { return t.done; });
    ASSERT_NE(first_done, things.end()) << name;
    const std::string flag = "\n            true";
    in.bytes.insert(in.bytes.find(flag, group_at) + flag.size(), ", \"" + text + "\"");
    json_value extra;
    extra.type = json_value::kind::string;
    extra.text = text;
    first_done->extra.push_back(std::move(extra));
}

struct large_case {
    const char* what;
    std::function<large_input()> make;
};

void PrintTo(const large_case& c, std::ostream* os) {
    *os << c.what;
}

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
             bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
         }
         in.bytes = std::move(bytes);
         return in;
     }},
    {"texts of hundreds of kilobytes",
     [] {
         large_input in = large_file();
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
         const std::string pattern_read = e_acute + grin + "\n" + e_acute + grin + "x";
         std::string raw;
         std::string decoded;
         while (raw.size() < 300000) {
             raw += pattern;
             decoded += pattern_read;
         }
         large_input in = large_file();
         for (const char* name : {"Group 4", "Group 12", "Group 30", "Group 45", "Group 62"}) {
             put_into_first_text(in, name, raw, decoded);
         }
         return in;
     }},
    {"1800 groups, 600 of them given again",
     [] {
         const std::vector<todo::board> parts = {generated_board(0, 1200, 40, 4),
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
             in.bytes += "[\"thing " + std::to_string(i) + "\", true, [\n    ],\n    \"s\"],";
             things.push_back(thing{"thing " + std::to_string(i), true, {empty_list, s}});
         }
         in.bytes += "[\"last\", false]]}";
         things.push_back(thing{"last", false, {}});
         in.board = todo::board({{"One", std::move(things)}});
         return in;
     }},
    {"space after the end",
     [] {
         large_input in = large_file();
         in.bytes += std::string(600000, ' ') + "\n";
         return in;
     }},
    {"something after much space after the end",
     [] {
         return refused(large_file().bytes + std::string(600000, '\n') + "x",
                        more_after_the_end + "'x'");
     }},
    {"groups after the end",
     [] { return refused("{}\n" + large_file().bytes, more_after_the_end + "'{'"); }},
    {"two boards one after the other",
     [] {
         const std::string file = large_file().bytes;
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
         return refused(
             changed_at(large_file().bytes, 0.7, "[\n            \"", "[\n            3, \""),
             "the first element must be a string (the thing's text)");
     }},
    {"cut off where a group's name is due",
     [] {
         const std::string file = large_file().bytes;
         return refused(file.substr(0, file.rfind("\n    ],\n    \"") + 12), not_closed);
     }},
    {"not closed",
     [] {
         const std::string file = large_file().bytes;
         return refused(file.substr(0, file.size() - 1), not_closed);
     }},
};

class LargeFile : public temp_dir_test, public ::testing::WithParamInterface<large_case> {};

TEST_P(LargeFile, LoadsAsTheBoardItHolds) {
    const large_input in = GetParam().make();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_GT(in.bytes.size(), std::size_t{4} << 20);
    const fs::path path = dir_ / "todo.json";
    write_file(path, in.bytes);

    todo::board loaded;
    todo::file_error error;
    const bool loaded_ok = todo::load_board(path, loaded, error);
    if (in.refusal.empty()) {
        ASSERT_TRUE(loaded_ok) << error.message;
        ASSERT_EQ(loaded.size(), in.board.size());
        EXPECT_TRUE(loaded == in.board); // too large to print
    } else {
        ASSERT_FALSE(loaded_ok);
        EXPECT_TRUE(error.message.ends_with(": " + in.refusal)) << error.message;
        // The file's name and the place of the fault: as for the same bytes
        // in memory.
        todo::board parsed_board;
        todo::file_error parse_error;
        EXPECT_FALSE(todo::parse_board(in.bytes, parsed_board, parse_error, path.string()));
        EXPECT_EQ(error.message, parse_error.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, LargeFile, ::testing::ValuesIn(large_cases),
                         [](const auto& info) { return test_name(info.param.what); });

TEST_F(RoundTripFile, LargeBoardThroughTheFile) {
    const todo::board board = large_file().board;
    const fs::path path = dir_ / "todo.json";
    const todo::save_result saved = todo::save_board(board, path, {}, {});
    ASSERT_TRUE(saved.saved) << saved.messages.back();
    EXPECT_TRUE(read_file(path) == todo::board_to_json(board));
    todo::board loaded;
    todo::file_error error;
    ASSERT_TRUE(todo::load_board(path, loaded, error)) << error.message;
    EXPECT_TRUE(loaded == board);
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"todo.json"});
}

// ---------------------------------------------------------------------------
// Loading from and saving to the file

class FileIo : public temp_dir_test {
  protected:
    // The message of a load that must be refused.
    static std::string load_refusal(const fs::path& path) {
        todo::board board;
        todo::file_error error;
        EXPECT_FALSE(todo::load_board(path, board, error));
        return error.message;
    }
};

TEST_F(FileIo, MissingFileSaysHowToMakeOne) {
    const fs::path path = dir_ / "todo.json";
    EXPECT_EQ(load_refusal(path), path.string() + ": no such file in " + dir_.string() +
                                      "; create it with a board such as {\"To do\": []}");
}

TEST_F(FileIo, UnreadableFile) {
    const fs::path path = dir_ / "todo.json";
    fs::create_directory(path);
    EXPECT_EQ(load_refusal(path), path.string() + ": could not read the file: Is a directory");
}

TEST_F(FileIo, OnlyARegularFileIsRead) {
    // What a board file must never be read as: a FIFO would block the
    // reader until some writer came, a device may never end. Each load runs
    // in a child under an alarm, so a load that blocks fails the test
    // instead of hanging it.
    struct kind_case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* kind;
    };
    const kind_case cases[] = {
        {"a FIFO", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "a FIFO"},
        {"a link to /dev/zero", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); },
         "a character device"},
        {"a link to a link to /dev/null",
         [](const fs::path& path) {
             fs::create_symlink("/dev/null", path.parent_path() / "null");
             fs::create_symlink("null", path);
         },
         "a character device"},
    };
    for (const kind_case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = dir_ / test_name(c.what) / "todo.json";
        fs::create_directory(path.parent_path());
        c.make(path);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const auto [code, message] = in_child([&](int out) {
            ::alarm(10);
            todo::board board;
            todo::file_error error;
            const bool loaded = todo::load_board(path, board, error);
            send(out, error.message);
            return loaded ? 1 : 0;
        });
        EXPECT_EQ(code, 0) << "ended by signal " << code - 128 << " (14: the load blocked)";
        EXPECT_EQ(message, path.string() + ": it is not a regular file but " + c.kind +
                               "; the board reads and saves only a regular file");
    }
}

TEST_F(FileIo, ALoadRemembersWhatItRead) {
    const fs::path path = dir_ / "todo.json";
    const std::string content = "{\"A\": [[\"x\", true]]}";
    write_file(path, content);
    todo::board board;
    todo::file_error error;
    todo::file_version read;
    ASSERT_TRUE(todo::load_board(path, board, error, read)) << error.message;
    EXPECT_TRUE(read.known);
    EXPECT_EQ(read.size, content.size());
    // Written a moment ago: only the content can tell a change made now.
    EXPECT_TRUE(read.recent);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_FALSE(todo::same_by_times(read, st));

    // A file last changed long before the read is judged by its identity,
    // size and times; any of them changed means the content must be looked
    // at, which gives the same hash for the same bytes only.
    todo::file_version old_file = read;
    old_file.recent = false;
    EXPECT_TRUE(todo::same_by_times(old_file, st));
    struct stat touched = st;
    touched.st_mtim.tv_nsec += 1;
    EXPECT_FALSE(todo::same_by_times(old_file, touched));
    struct stat other = st;
    other.st_ino += 1;
    EXPECT_FALSE(todo::same_by_times(old_file, other));

    todo::file_version again;
    ASSERT_TRUE(todo::load_board(path, board, error, again));
    EXPECT_EQ(again.hash, read.hash);
    write_file(path, "{\"A\": [[\"y\", true]]}");
    todo::file_version changed;
    ASSERT_TRUE(todo::load_board(path, board, error, changed));
    EXPECT_EQ(changed.size, read.size);
    EXPECT_NE(changed.hash, read.hash);

    // A refused file leaves what was remembered as it was.
    write_file(path, "[]");
    todo::file_version kept = read;
    EXPECT_FALSE(todo::load_board(path, board, error, kept));
    EXPECT_EQ(kept.hash, read.hash);
}

TEST_F(FileIo, LoadReportsSyntaxUnderTheFileName) {
    const fs::path path = dir_ / "todo.json";
    write_file(path, "{\"A\": [}");
    EXPECT_EQ(load_refusal(path), path.string() +
                                      ":1:8: expected a value (an object, array, "
                                      "string, number, true, false or null), found '}'");
}

// A character of several bytes or an escape at every byte from 16 before to
// 4 after 256 KiB into a long text: the file loads as the text it holds.
class LongText : public temp_dir_test {};

TEST_F(LongText, CharactersAndEscapesAtEveryByteAround256KiB) {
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
        for (std::size_t at = around - 16; at < around + 4; ++at) {
            SCOPED_TRACE("piece " + p.raw + " at byte " + std::to_string(at));
            const std::string before(at - head.size(), 'x');
            const std::string after(100, 'y');
            write_file(path, head + before + p.raw + after + "\", false]]}");
            const todo::board expected({{"G", {thing{before + p.read + after, false, {}}}}});
            todo::board loaded;
            todo::file_error error;
            ASSERT_TRUE(todo::load_board(path, loaded, error)) << error.message;
            ASSERT_TRUE(loaded == expected);
        }
    }
}

} // namespace
