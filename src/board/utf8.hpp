// Texts are held as UTF-8 bytes. To give back exactly what a to-do file
// held, a lone surrogate code point (only reachable through a "\udxxx"
// escape) is kept in its 3-byte form, and U+0000 as a single zero byte; this
// "generalised UTF-8" costs nothing for ordinary texts and keeps memory at
// one byte per ASCII character. Every length, prefix and removal here counts
// code points, never bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace todo {

// U+FFFD, drawn and decoded in place of what can't be shown or decoded.
inline constexpr char32_t replacement_character = 0xFFFD;

// The second to fourth bytes of a UTF-8 sequence.
inline bool is_continuation_byte(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// Appends code point cp (any value up to U+10FFFF, surrogates included).
void append_code_point(std::string& out, char32_t cp);

// Decodes the code point that starts at byte i of a text in the form above
// and advances i past it. Bytes that do not form a code point (which the
// program never stores) decode one at a time as U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& i);

std::size_t code_point_count(std::string_view text);

// The first n code points of text (the whole text when it has fewer).
std::string_view code_point_prefix(std::string_view text, std::size_t n);

// Removes the last code point; an empty text stays empty.
void remove_last_code_point(std::string& text);

} // namespace todo
