// The board in memory and its one persistent form, the to-do file.
//
// `groups` is an ordered mapping from group name to that group's list of
// things, in the order of the file. Loading is strict JSON with the shape
// checks of a board; saving writes the one fixed layout (4-space indent,
// ASCII only) and replaces the file atomically, so that a failure at any
// point leaves the user's file whole. Texts are generalised UTF-8 (see
// text.hpp) so that every string, lone surrogates and U+0000 included, comes
// back exactly as it was read.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace todo {

// A JSON value kept as read, for the extra elements a thing may carry after
// its done flag. A number keeps the text it had in the file, so no digit is
// ever lost; an object keeps its members in file order.
struct json_value {
    enum class kind { null, boolean, number, string, array, object };
    kind type = kind::null;
    bool boolean = false;
    std::string text;              // a number's literal text, or a string's content
    std::vector<json_value> items; // array
    std::vector<std::pair<std::string, json_value>> members; // object

    bool operator==(const json_value&) const = default;
};

struct thing {
    std::string text;
    bool done = false;
    std::vector<json_value> extra; // further elements after the done flag

    bool operator==(const thing&) const = default;
};

struct group {
    std::string name;
    std::vector<thing> things;

    bool operator==(const group&) const = default;
};

struct file_error;

// The board: groups in file order, names unique.
class group_map {
  public:
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    group& operator[](std::size_t index) { return entries_[index]; }
    const group& operator[](std::size_t index) const { return entries_[index]; }

    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    // The group of that name, or nullptr.
    group* find(std::string_view name);
    const group* find(std::string_view name) const;

    // Adds a group at the end, or, where the name is taken, replaces that
    // group's list and keeps its position (a name given twice in a file).
    void insert_or_assign(std::string name, std::vector<thing> things);

    // The three changes the board frame makes.
    static void append_thing(group& g, std::string text);
    static void delete_thing(group& g, std::size_t position);
    static void flip_done(group& g, std::size_t position);

    bool operator==(const group_map&) const = default;

  private:
    // The reader builds the groups with its own name index, so that a file
    // of many groups loads in linear time, and hands them over whole.
    friend bool parse_board(std::string_view bytes, group_map& out, file_error& error,
                            std::string_view file_name);

    std::vector<group> entries_;
};

// What went wrong with a load or a save: one line for the user, starting
// with the file's name.
struct file_error {
    std::string message;
};

// Parses a whole to-do file's bytes. `file_name` starts every message.
// Returns false and fills `error` on any refusal; `out` is then unspecified.
bool parse_board(std::string_view bytes, group_map& out, file_error& error,
                 std::string_view file_name = "todo.json");

// Writes the board in the file layout (no trailing line break).
std::string board_to_json(const group_map& groups);

// Reads and parses the file at `path`.
bool load_board(const std::filesystem::path& path, group_map& out, file_error& error);

// Writes the board to `path` through a temporary file in the same directory
// that is synced and renamed over it; a symbolic link is followed and kept,
// the old file's permission bits are kept. On failure the old file is whole,
// the temporary file is gone and `error` says why.
bool save_board(const group_map& groups, const std::filesystem::path& path, file_error& error);

} // namespace todo
