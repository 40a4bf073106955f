// Code points of the program's generalised UTF-8 (see utf8.hpp), counted,
// cut and decoded without allocating.
#include "utf8.hpp"

#include <algorithm>
#include <cstring>

namespace todo {

// Picks the shortest form by range and puts the high bits in the lead byte, then six bits in each
// following byte: 0x20AC becomes E2 82 AC. Surrogate values are not singled out; they take the
// three-byte branch.
void append_code_point(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Needs `i < text.size()`, as the lead byte is read unchecked. Each path moves `i` forward by at
// least one, which is what ends the loops of the callers below.
char32_t next_code_point(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
    } else {
        ++i;
        return replacement_character;
    }
    // A sequence cut off by the end gives up only its lead byte, so the bytes after it are decoded
    // afresh: E2 82 alone yields two replacement characters.
    if (i + length > text.size()) {
        ++i;
        return replacement_character;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (!is_continuation_byte(byte(i + k))) {
            ++i;
            return replacement_character;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return cp;
}

std::size_t code_point_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        next_code_point(text, i);
        ++count;
    }
    return count;
}

// Steps exactly as code_point_count does, so a malformed byte uses up one of the `n`; a shorter
// text comes back whole.
std::string_view code_point_prefix(std::string_view text, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t taken = 0; taken < n && i < text.size(); ++taken) {
        next_code_point(text, i);
    }
    return text.substr(0, i);
}

void remove_last_code_point(std::string& text) {
    if (text.empty()) {
        return;
    }
    // Step back over continuation bytes to the start of the last code point;
    // a stray continuation byte on its own counts as one.
    std::size_t start = text.size() - 1;
    // No sequence is longer than four bytes, so a long run of stray continuation bytes is not
    // walked to its start.
    const std::size_t floor = text.size() >= 4 ? text.size() - 4 : 0;
    while (start > floor && is_continuation_byte(static_cast<unsigned char>(text[start]))) {
        --start;
    }
    std::size_t end = start;
    next_code_point(text, end);
    // The whole sequence goes only if decoding from `start` ends exactly at the end of the text.
    // For 61 82 it stops after 61, so just the stray 82 is dropped.
    text.resize(end == text.size() ? start : text.size() - 1);
}

} // namespace todo
