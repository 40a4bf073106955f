// The JSON grammar, strict to RFC 8259, as steps a reader walks: space,
// strings, numbers, literals, arrays and objects, each refusing what the
// grammar does not allow with a message that says what was found and what
// was expected. It is lossless for the board's sake: a lone surrogate escape
// reads as its own 3-byte form and \u0000 as a zero byte (see text.hpp), and
// a number keeps the text it was written in. It knows no board; the board
// reader decides which value it expects where and refuses other shapes.
//
// A fault is thrown as `json_syntax_error` at the byte offset it concerns,
// so a deep call chain ends at once; the caller turns the offset into a
// line and column.
#pragma once

#include "board.hpp"

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace todo {

struct json_syntax_error {
    std::size_t offset;
    std::string message;
};

class json_scanner {
  public:
    // Arrays and objects may nest this deep and no deeper. A board needs
    // three levels; the bound only keeps a hostile file from exhausting the
    // stack of the recursive reader and writer.
    static constexpr std::size_t max_depth = 512;

    explicit json_scanner(std::string_view text)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

    // Checks that the whole text is one JSON value and nothing else.
    static void check_document(std::string_view text);

    std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }
    bool at_end() const { return p_ == end_; }
    // Whether the next byte is c (never at the end).
    bool at(char c) const { return p_ < end_ && *p_ == c; }
    // Takes the next byte when it is c.
    bool take(char c) {
        if (at(c)) {
            ++p_;
            return true;
        }
        return false;
    }
    // Takes `word` (a literal) when the text goes on with it. Inline: the
    // reader asks it for every done flag.
    bool take_word(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) >= word.size() &&
            std::memcmp(p_, word.data(), word.size()) == 0) {
            p_ += word.size();
            return true;
        }
        return false;
    }

    void skip_space();

    // At the opening quote: the string, decoded into *out when out is given.
    void read_string(std::string* out);
    // At the first byte of a value inside `depth` arrays and objects: the
    // value into *out, or only checked when out is nullptr.
    void read_value(json_value* out, std::size_t depth);

    // After an element of the array opened at `open`: true at its end
    // (the ']' taken); otherwise the comma and the space after it are taken.
    bool end_of_array(std::size_t open);
    // The same after a member of an object.
    bool end_of_object(std::size_t open);
    // At where a member of the object opened at `open` must start.
    void expect_member_name(std::size_t open, bool first);
    // After a member name: the colon and the space around it.
    void expect_colon();
    // After the top-level value: only space may follow.
    void expect_end();

    [[noreturn]] void fail(std::size_t at, std::string message) const;
    // Where a value was due and none stands.
    [[noreturn]] void fail_no_value() const;

  private:
    [[noreturn]] void fail_at(const char* at, std::string message) const;
    [[noreturn]] void fail_utf8(const char* at) const;
    std::string describe(const char* p) const;
    std::size_t utf8_length(const char* p) const;
    int hex4_at(const char* p) const;
    void take_utf8_or_fail(unsigned char c);
    void read_escaped_string(const char* open, const char* run, std::string* out);
    char32_t read_escape(const char* open);
    void read_number(std::string* out);
    void check_depth(std::size_t depth) const;
    void read_array(json_value* out, std::size_t depth);
    void read_object(json_value* out, std::size_t depth);

    const char* begin_;
    const char* p_;
    const char* end_;
    // Where strings with escapes are decoded, kept from one to the next.
    std::string decoded_;
};

} // namespace todo
