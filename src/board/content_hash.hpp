// A 64-bit hash of a file's content, fed in pieces as they are read, to
// tell at the save whether the file on disk still holds what was read. It
// only has to tell apart contents that differ by accident, not resist an
// adversary, so it is a plain multiply-rotate hash over four independent
// lanes of eight bytes: fast enough to run on every piece of a large file
// while that piece is still in the processor's cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace todo {

class content_hash {
  public:
    // The next bytes of the content; any split gives the same hash.
    void add(std::string_view bytes);
    // The hash of everything added so far.
    std::uint64_t value() const;

  private:
    static constexpr std::size_t stripe = 32;

    void add_stripe(const char* p);

    std::uint64_t lanes_[4] = {0x9E3779B185EBCA87ULL, 0xC2B2AE3D27D4EB4FULL, 0x165667B19E3779F9ULL,
                               0x85EBCA77C2B2AE63ULL};
    char pending_[stripe] = {};
    std::size_t pending_size_ = 0;
    std::uint64_t total_ = 0;
};

} // namespace todo
