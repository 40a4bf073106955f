// The board in memory: groups in the order of the file, each with its list
// of things, and the three changes the board frame makes to it. It knows
// nothing of JSON or files, so the frame logic and its tests need only this.
// Names are unique; the one rule for a name given twice ("the later list
// wins, the first keeps its place") lives in `board::builder`, which the
// reader, the tests and the benchmarks all build boards with.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace todo {

// A JSON value kept as read, for the extra elements a thing may carry after
// its done flag. A number keeps the text it had in the file, so no digit is
// ever lost; an object keeps its members in file order, repeated names too.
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

class board {
  public:
    class builder;

    board() = default;
    // The groups in order, a name given again counting as `builder::add`
    // counts it: a short way to write a board down in tests and tools.
    explicit board(std::initializer_list<group> groups);

    std::size_t size() const { return groups_.size(); }
    bool empty() const { return groups_.empty(); }

    group& operator[](std::size_t index) { return groups_[index]; }
    const group& operator[](std::size_t index) const { return groups_[index]; }

    auto begin() { return groups_.begin(); }
    auto end() { return groups_.end(); }
    auto begin() const { return groups_.begin(); }
    auto end() const { return groups_.end(); }

    // The position of the group of that name, if there is one.
    std::optional<std::size_t> index_of(std::string_view name) const;
    // The group of that name, or nullptr.
    group* find(std::string_view name);
    const group* find(std::string_view name) const;

    // The three changes the board frame makes, by the group's index. A
    // position past the end of the group's list changes nothing.
    void append_thing(std::size_t group_index, std::string text);
    void delete_thing(std::size_t group_index, std::size_t position);
    void flip_done(std::size_t group_index, std::size_t position);

    bool operator==(const board&) const = default;

  private:
    std::vector<group> groups_;
};

// Builds a board group by group. A name added again takes the later list and
// keeps the place it was first added at. An index of the names makes each
// add constant time, so a file of many groups loads in linear time.
class board::builder {
  public:
    builder();
    // The index refers into the groups by position; the builder stays put.
    builder(const builder&) = delete;
    builder& operator=(const builder&) = delete;

    // Adds a group; false where its name stood before, whose list it then
    // took the place of.
    bool add(std::string name, std::vector<thing> things);

    // The board built so far; the builder is empty again afterwards.
    board take();

  private:
    struct name_hash {
        const std::vector<group>* groups;
        std::size_t operator()(std::size_t index) const;
    };
    struct name_equal {
        const std::vector<group>* groups;
        bool operator()(std::size_t a, std::size_t b) const;
    };

    std::vector<group> groups_;
    std::unordered_set<std::size_t, name_hash, name_equal> index_;
};

} // namespace todo
