// The hash that tells whether a file still holds what was read: the same
// for any split of the same bytes into pieces, as reads split them, and
// different for bytes that differ anywhere.
#include "content_hash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>

namespace {

std::uint64_t hash_in_pieces(const std::string& bytes, const std::vector<std::size_t>& cuts) {
    todo::content_hash h;
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        h.add(std::string_view(bytes).substr(from, cut - from));
        from = cut;
    }
    h.add(std::string_view(bytes).substr(from));
    return h.value();
}

TEST(ContentHash, AnySplitGivesTheSameHash) {
    std::mt19937 rng(5);
    for (std::size_t length = 0; length <= 100; ++length) {
        std::string bytes(length, '\0');
        for (char& c : bytes) {
            c = static_cast<char>(rng());
        }
        const std::uint64_t whole = hash_in_pieces(bytes, {});
        for (std::size_t cut = 0; cut <= length; ++cut) {
            ASSERT_EQ(hash_in_pieces(bytes, {cut}), whole) << length << " cut at " << cut;
        }
        std::vector<std::size_t> cuts;
        for (std::size_t at = 0; at <= length; at += 1 + rng() % 9) {
            cuts.push_back(at);
        }
        ASSERT_EQ(hash_in_pieces(bytes, cuts), whole) << length;
    }
}

TEST(ContentHash, BytesThatDifferAnywhereHashApart) {
    const std::string base(200, 'a');
    std::set<std::uint64_t> seen{hash_in_pieces(base, {})};
    for (std::size_t at = 0; at < base.size(); ++at) {
        std::string changed = base;
        changed[at] = 'b';
        EXPECT_TRUE(seen.insert(hash_in_pieces(changed, {})).second) << "byte " << at;
    }
    // The length counts: a run of zero bytes longer or shorter is another content.
    for (std::size_t length = 0; length < 70; ++length) {
        EXPECT_TRUE(seen.insert(hash_in_pieces(std::string(length, '\0'), {})).second) << length;
    }
}

} // namespace
