// The byte-level pieces the JSON reader and writer share: which bytes a
// string may hold as they are, the hex digits, and a look at eight bytes at
// once for the few that need attention. Texts are mostly plain ASCII runs,
// and going through them a word at a time keeps reading and writing near
// memory speed; the byte tables finish what the word steps leave.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace todo::json_bytes {

struct byte_classes {
    // A byte a string in the file may hold as it is: printable ASCII and DEL,
    // without the quote and the backslash.
    bool read_plain[256] = {};
    // A byte the writer copies as it is: U+0020 to U+007E, without the quote
    // and the backslash.
    bool write_plain[256] = {};
};

constexpr byte_classes make_byte_classes() {
    byte_classes c;
    for (int b = 0x20; b < 0x80; ++b) {
        c.read_plain[b] = b != '"' && b != '\\';
        c.write_plain[b] = b != '"' && b != '\\' && b != 0x7F;
    }
    return c;
}

inline constexpr byte_classes classes = make_byte_classes();

// The writer's \u escapes are lower case, as Python's json writes them; the
// messages name bytes and code points in upper case, as Unicode does.
inline constexpr char lower_hex[] = "0123456789abcdef";
inline constexpr char upper_hex[] = "0123456789ABCDEF";

inline constexpr std::uint64_t ones = 0x0101010101010101ULL;
inline constexpr std::uint64_t highs = 0x8080808080808080ULL;

inline std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// High bit set in a byte lane where the byte equals b (exact as to whether
// any lane matches, which is all the callers ask).
inline std::uint64_t lanes_equal(std::uint64_t w, unsigned char b) {
    const std::uint64_t x = w ^ (ones * b);
    return (x - ones) & ~x;
}

// The lanes holding a byte the reader must look at: a control character,
// a quote, a backslash or a non-ASCII byte. A borrow only carries upwards
// out of a lane that matched, so the lowest flagged lane is exact.
inline std::uint64_t read_attention(std::uint64_t w) {
    const std::uint64_t below_space = (w - ones * 0x20) & ~w;
    return (below_space | lanes_equal(w, '"') | lanes_equal(w, '\\') | w) & highs;
}

// The same for the writer, which also escapes DEL.
inline std::uint64_t write_attention(std::uint64_t w) {
    const std::uint64_t below_space = (w - ones * 0x20) & ~w;
    return (below_space | lanes_equal(w, '"') | lanes_equal(w, '\\') | lanes_equal(w, 0x7F) | w) &
           highs;
}

// Skips the plain bytes of a string from p, eight at a time where it can.
// On a little-endian machine the lowest flagged lane is the first byte to
// look at; elsewhere the byte loop finds it.
template <std::uint64_t (*attention)(std::uint64_t)>
inline const char* skip_plain(const char* p, const char* end, const bool (&plain)[256]) {
    while (end - p >= 8) {
        const std::uint64_t mask = attention(load8(p));
        if (mask != 0) {
            if constexpr (std::endian::native == std::endian::little) {
                return p + static_cast<std::size_t>(std::countr_zero(mask)) / 8;
            }
            break;
        }
        p += 8;
    }
    while (p < end && plain[static_cast<unsigned char>(*p)]) {
        ++p;
    }
    return p;
}

// Where the text from p on first holds a byte the reader must look at.
inline const char* skip_plain_read(const char* p, const char* end) {
    return skip_plain<read_attention>(p, end, classes.read_plain);
}

// Where the text from p on first holds a byte the writer must escape.
inline const char* skip_plain_write(const char* p, const char* end) {
    return skip_plain<write_attention>(p, end, classes.write_plain);
}

} // namespace todo::json_bytes
