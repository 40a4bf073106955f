// What the tests of the board file share: temporary directories and files,
// a child process for what must not touch the test process, parsing bytes
// into a board with its message, gtest names from case descriptions, and
// random boards and texts rich in what is hard to read and write, so that
// every test module makes its cases the same way.
#pragma once

#include "board_reader.hpp"
#include "utf8.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace todo::file_test {

namespace fs = std::filesystem;
using todo::json_value;
using todo::thing;

struct parsed {
    bool ok = false;
    todo::board board;
    std::string message;
};

inline parsed parse(std::string_view bytes) {
    parsed p;
    todo::file_error error;
    p.ok = todo::parse_board(bytes, p.board, error);
    p.message = error.message;
    return p;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The names in a directory, to see that no temporary file stays behind.
inline std::set<std::string> names_in(const fs::path& dir) {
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
        std::string templ = (fs::temp_directory_path() / "todo_file_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

// Runs `body` in a child process, for what must not touch the test process
// (mounts, limits, another user) or might hang; returns its exit code, or
// 128 + the signal that ended it, and what it wrote to the pipe it is given.
inline std::pair<int, std::string> in_child(const std::function<int(int)>& body) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return {-1, "pipe failed"};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::_exit(body(fds[1]));
    }
    ::close(fds[1]);
    std::string out;
    char buffer[512];
    ssize_t n = 0;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), out};
}

inline void send(int fd, const std::string& text) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    (void)written;
}

inline json_value number(std::string text) {
    json_value v;
    v.type = json_value::kind::number;
    v.text = std::move(text);
    return v;
}

inline const std::string e_acute = "\xC3\xA9";      // U+00E9
inline const std::string grin = "\xF0\x9F\x98\x80"; // U+1F600

// A case's description as a gtest name: letters and digits only.
inline std::string test_name(const char* description) {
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
    while (!name.empty() && name.back() == '_') {
        name.pop_back();
    }
    return name;
}

// Random boards

// Texts rich in what is hard to write: quotes, backslashes, controls, DEL,
// non-ASCII, astral characters, lone surrogates and U+0000. A high surrogate
// is never followed directly by a low one: as escapes those two would read
// back as one astral character, and no loaded or typed text holds such a pair.
inline std::string random_text(std::mt19937& rng) {
    std::uniform_int_distribution<int> length(0, 12);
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
            const char32_t specials[] = {'"', '\\', '/', 0x7F, 0, '\n', '\t', '\b', '\f', '\r'};
            cp = specials[std::uniform_int_distribution<int>(0, 9)(rng)];
        } else if (k < 55) {
            cp = std::uniform_int_distribution<char32_t>(0x00, 0x1F)(rng);
        } else if (k < 75) {
            cp = std::uniform_int_distribution<char32_t>(0x80, 0xFFFF)(rng);
            if (cp >= 0xD800 && cp <= 0xDFFF) {
                cp = 0xE9;
            }
        } else if (k < 90) {
            cp = std::uniform_int_distribution<char32_t>(0x10000, 0x10FFFF)(rng);
        } else {
            cp = std::uniform_int_distribution<char32_t>(0xD800, 0xDFFF)(rng);
            if (after_high_surrogate && cp >= 0xDC00) {
                cp -= 0x400;
            }
        }
        after_high_surrogate = cp >= 0xD800 && cp <= 0xDBFF;
        todo::append_code_point(text, cp);
    }
    return text;
}

// `python_safe` keeps to values that Python writes back exactly as read:
// integers only, and no member name twice in one object.
inline json_value random_value(std::mt19937& rng, int depth, bool python_safe) {
    static const std::vector<std::string> any_numbers = {
        "0", "-7", "12345678901234567890123", "2.50", "-0.0e+10", "1E5", "-0", "3.14159"};
    static const std::vector<std::string> integers = {"0", "-7", "42", "12345678901234567890123"};
    const auto& numbers = python_safe ? integers : any_numbers;
    json_value v;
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

inline todo::board random_board(std::mt19937& rng, bool python_safe) {
    todo::board::builder built;
    const int groups = std::uniform_int_distribution<int>(0, 5)(rng);
    for (int g = 0; g < groups; ++g) {
        std::string name = g == 0 && rng() % 4 == 0 ? std::string() : random_text(rng);
        std::vector<thing> things;
        const int count = std::uniform_int_distribution<int>(0, 5)(rng);
        for (int t = 0; t < count; ++t) {
            thing th{random_text(rng), rng() % 2 == 0, {}};
            const int extra = rng() % 3 == 0 ? std::uniform_int_distribution<int>(1, 3)(rng) : 0;
            for (int e = 0; e < extra; ++e) {
                th.extra.push_back(random_value(rng, 3, python_safe));
            }
            things.push_back(std::move(th));
        }
        built.add(std::move(name), std::move(things));
    }
    return built.take();
}

// One of each kind of character the writer treats: the short escapes, a
// control character, DEL, characters of two, three and four bytes, a lone
// surrogate and U+0000.
inline const std::vector<std::string> special_characters = {
    "\"",    "\\",           "\n", "\x01",         "\x7F",
    e_acute, "\xE6\x97\xA5", grin, "\xED\xB0\x80", std::string(1, '\0')};

// Plain text of `length` bytes with `special` put in at each of `places`.
inline std::string text_with(std::size_t length, const std::string& special,
                             std::initializer_list<std::size_t> places) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        if (std::find(places.begin(), places.end(), i) != places.end()) {
            text += special;
        } else {
            text += static_cast<char>('a' + i % 26);
        }
    }
    return text;
}

} // namespace todo::file_test
