// A 64-bit hash of a file's content, fed in pieces as they are read, to
// tell at the save whether the file on disk still holds what was read. It
// only has to tell apart contents that differ by accident, not resist an
// adversary: XXH3 from the xxHash library, whose streaming state gives the
// same hash for any split of the same bytes, fast enough to run on every
// piece of a large file while that piece is still in the processor's cache.
#pragma once

#define XXH_STATIC_LINKING_ONLY // the state as a plain member, not allocated
#include <xxhash.h>

#include <cstdint>
#include <string_view>

namespace todo {

class content_hash {
  public:
    content_hash() { XXH3_64bits_reset(&state_); }

    // The next bytes of the content; any split gives the same hash.
    void add(std::string_view bytes) { XXH3_64bits_update(&state_, bytes.data(), bytes.size()); }
    // The hash of everything added so far.
    std::uint64_t value() const { return XXH3_64bits_digest(&state_); }

  private:
    XXH3_state_t state_;
};

} // namespace todo
