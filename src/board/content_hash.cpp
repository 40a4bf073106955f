// The lanes take a stripe of 32 bytes at a time; bytes short of a stripe
// wait in `pending_` for the next piece, so the hash does not depend on
// where the reads happened to split the content.
#include "content_hash.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace todo {

namespace {

constexpr std::uint64_t prime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t prime2 = 0xC2B2AE3D27D4EB4FULL;

std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= prime2;
    h ^= h >> 29;
    h *= prime1;
    return h ^ (h >> 32);
}

} // namespace

void content_hash::add_stripe(const char* p) {
    for (std::size_t i = 0; i < 4; ++i) {
        lanes_[i] = std::rotl(lanes_[i] + load8(p + 8 * i) * prime2, 31) * prime1;
    }
}

void content_hash::add(std::string_view bytes) {
    total_ += bytes.size();
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    if (pending_size_ > 0) {
        const std::size_t take =
            std::min(stripe - pending_size_, static_cast<std::size_t>(end - p));
        std::memcpy(pending_ + pending_size_, p, take);
        pending_size_ += take;
        p += take;
        if (pending_size_ < stripe) {
            return;
        }
        add_stripe(pending_);
        pending_size_ = 0;
    }
    while (end - p >= static_cast<std::ptrdiff_t>(stripe)) {
        add_stripe(p);
        p += stripe;
    }
    std::memcpy(pending_, p, static_cast<std::size_t>(end - p));
    pending_size_ = static_cast<std::size_t>(end - p);
}

std::uint64_t content_hash::value() const {
    std::uint64_t h = std::rotl(lanes_[0], 1) + std::rotl(lanes_[1], 7) + std::rotl(lanes_[2], 12) +
                      std::rotl(lanes_[3], 18) + total_;
    const char* p = pending_;
    const char* const end = pending_ + pending_size_;
    while (end - p >= 8) {
        h = std::rotl(h ^ (load8(p) * prime2), 27) * prime1;
        p += 8;
    }
    while (p < end) {
        h = std::rotl(h ^ (static_cast<unsigned char>(*p) * prime1), 11) * prime2;
        ++p;
    }
    return mix(h);
}

} // namespace todo
