// The board's lookups and edits, and the builder that keeps names unique.
// The builder's index holds positions into its own list of groups rather
// than copies of the names, so a board of many groups is not held twice.
#include "board.hpp"

#include <functional>

namespace todo {

// Goes through the builder so that a repeated name keeps its first place but takes the last
// things: A, B, A gives A (with the third entry's things), then B.
board::board(std::initializer_list<group> groups) {
    builder b;
    for (const group& g : groups) {
        b.add(g.name, g.things);
    }
    *this = b.take();
}

std::optional<std::size_t> board::index_of(std::string_view name) const {
    for (std::size_t i = 0; i < groups_.size(); ++i) {
        if (groups_[i].name == name) {
            return i;
        }
    }
    return std::nullopt;
}

const group* board::find(std::string_view name) const {
    const std::optional<std::size_t> i = index_of(name);
    return i ? &groups_[*i] : nullptr;
}

group* board::find(std::string_view name) {
    // The const_cast only takes off the const that as_const put on; the board itself is not const
    // here.
    return const_cast<group*>(std::as_const(*this).find(name));
}

// `group_index` must be in range: it is not checked here or in the two edits below, which ignore
// only a `position` past the end.
void board::append_thing(std::size_t group_index, std::string text) {
    groups_[group_index].things.push_back(thing{std::move(text), false, {}});
}

void board::delete_thing(std::size_t group_index, std::size_t position) {
    std::vector<thing>& things = groups_[group_index].things;
    if (position < things.size()) {
        things.erase(things.begin() + static_cast<std::ptrdiff_t>(position));
    }
}

void board::flip_done(std::size_t group_index, std::size_t position) {
    std::vector<thing>& things = groups_[group_index].things;
    if (position < things.size()) {
        things[position].done = !things[position].done;
    }
}

std::size_t board::builder::name_hash::operator()(std::size_t index) const {
    return std::hash<std::string_view>{}((*groups)[index].name);
}

bool board::builder::name_equal::operator()(std::size_t a, std::size_t b) const {
    return (*groups)[a].name == (*groups)[b].name;
}

// The hash and equality point at the vector itself, not its elements, so they still work after it
// reallocates.
board::builder::builder() : index_(16, name_hash{&groups_}, name_equal{&groups_}) {}

bool board::builder::add(std::string name, std::vector<thing> things) {
    // The group goes in first because the index hashes a position by reading the name stored
    // there. Adding A, B, A puts the third at 2; the insert finds 0, so its things move to 0 and
    // the spare is popped, its position never indexed.
    groups_.push_back(group{std::move(name), std::move(things)});
    const auto [at, added] = index_.insert(groups_.size() - 1);
    if (!added) {
        groups_[*at].things = std::move(groups_.back().things);
        groups_.pop_back();
    }
    return added;
}

board board::builder::take() {
    board built;
    built.groups_ = std::move(groups_);
    groups_.clear();
    // The old positions would point at groups that have left, so the index is emptied with the
    // list.
    index_.clear();
    return built;
}

} // namespace todo
