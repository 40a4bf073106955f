// The grammar steps. Each looks at the byte where the scanner stands and
// either takes what the grammar allows there or throws the message for
// what stands there instead; the messages describe a byte as a character
// (or a code point, or a raw byte when it is not UTF-8) so that every
// message stays one line of ASCII.
#include "json_scanner.hpp"

#include "json_bytes.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

namespace todo {

namespace {

using json_bytes::upper_hex;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The value of each byte as a hexadecimal digit, -1 where it is none: a
// \u escape's four digits are four looks in this table.
struct hex_digit_values {
    std::int8_t of[256];
};

constexpr hex_digit_values make_hex_digit_values() {
    hex_digit_values v{};
    for (int b = 0; b < 256; ++b) {
        v.of[b] = -1;
    }
    for (int d = 0; d < 10; ++d) {
        v.of['0' + d] = static_cast<std::int8_t>(d);
    }
    for (int d = 0; d < 6; ++d) {
        v.of['a' + d] = static_cast<std::int8_t>(10 + d);
        v.of['A' + d] = static_cast<std::int8_t>(10 + d);
    }
    return v;
}

inline constexpr hex_digit_values hex_digits = make_hex_digit_values();

// The value of the four hex digits at p (which has four bytes), or -1.
inline int hex4(const char* p) {
    const auto digit = [&](int k) { return hex_digits.of[static_cast<unsigned char>(p[k])]; };
    const int d0 = digit(0);
    const int d1 = digit(1);
    const int d2 = digit(2);
    const int d3 = digit(3);
    if ((d0 | d1 | d2 | d3) < 0) {
        return -1;
    }
    return (d0 << 12) | (d1 << 8) | (d2 << 4) | d3;
}

// A string with escapes is decoded through a write pointer into a buffer
// the scanner keeps from string to string, grown ahead of the writing, then
// copied to its place in one piece of its exact size: a character costs a
// store or two, where appending it byte by byte checked the room at every
// byte, and the string is not made again and again as it grows. Texts in
// other scripts are mostly such escapes, one after another.
class decoded_text {
  public:
    explicit decoded_text(std::string& buffer) : buffer_(buffer) {}

    // The bytes from `from` to `to`; `end` is where the text they are in
    // ends. The short runs between escapes are copied 16 bytes at once
    // where the text allows (the bytes past the run are written over by
    // what follows, or left out at the end).
    void append(const char* from, const char* to, const char* end) {
        const auto n = static_cast<std::size_t>(to - from);
        make_room(n + 16);
        if (n <= 16 && end - from >= 16) {
            std::memcpy(buffer_.data() + used_, from, 16);
        } else {
            std::memcpy(buffer_.data() + used_, from, n);
        }
        used_ += n;
    }

    // Code point cp (up to U+10FFFF, surrogates included) in the bytes
    // append_code_point gives it.
    void append(char32_t cp) {
        make_room(4);
        auto* w = reinterpret_cast<unsigned char*>(buffer_.data() + used_);
        if (cp < 0x80) {
            w[0] = static_cast<unsigned char>(cp);
            used_ += 1;
        } else if (cp < 0x800) {
            w[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            w[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            used_ += 2;
        } else if (cp < 0x10000) {
            w[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            w[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            w[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            used_ += 3;
        } else {
            w[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            w[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            w[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            w[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            used_ += 4;
        }
    }

    // What was decoded, after what `out` holds.
    void finish(std::string& out) const {
        if (out.empty()) {
            out.assign(buffer_.data(), used_);
        } else {
            out.append(buffer_.data(), used_);
        }
    }

  private:
    void make_room(std::size_t n) {
        if (buffer_.size() - used_ < n) {
            buffer_.resize(std::max(2 * buffer_.size(), used_ + n + 256));
        }
    }

    std::string& buffer_;
    std::size_t used_ = 0;
};

std::string hex_byte(unsigned char b) {
    return std::string("0x") + upper_hex[b >> 4] + upper_hex[b & 0xF];
}

} // namespace

void json_scanner::check_document(std::string_view text) {
    json_scanner s(text);
    s.skip_space();
    s.read_value(nullptr, 0);
    s.expect_end();
}

void json_scanner::fail(std::size_t at, std::string message) const {
    throw json_syntax_error{at, std::move(message)};
}

void json_scanner::fail_at(const char* at, std::string message) const {
    fail(static_cast<std::size_t>(at - begin_), std::move(message));
}

// Written boards are mostly indentation, so runs of spaces are taken up to
// eight at a time.
void json_scanner::skip_space() {
    using json_bytes::load8;
    using json_bytes::ones;
    const char* p = p_;
    while (p < end_) {
        const char c = *p;
        if (c == ' ' && end_ - p >= 8) {
            const std::uint64_t other = load8(p) ^ (ones * ' ');
            if (other == 0) {
                p += 8;
            } else if constexpr (std::endian::native == std::endian::little) {
                p += std::countr_zero(other) / 8; // at least 1: *p is a space
            } else {
                ++p;
            }
        } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            ++p;
        } else {
            break;
        }
    }
    p_ = p;
}

void json_scanner::expect_end() {
    skip_space();
    if (p_ != end_) {
        fail_at(p_,
                "expected the end of the file after the top-level value, found " + describe(p_));
    }
}

// What stands at p, for a message.
std::string json_scanner::describe(const char* p) const {
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x21 && c < 0x7F) {
        return std::string("'") + static_cast<char>(c) + "'";
    }
    if (c < 0x80) {
        std::string s = "U+00";
        s += upper_hex[c >> 4];
        s += upper_hex[c & 0xF];
        return s;
    }
    const std::size_t length = utf8_length(p);
    if (length == 0) {
        return "the byte " + hex_byte(c);
    }
    std::size_t i = 0;
    const char32_t cp = next_code_point(std::string_view(p, static_cast<std::size_t>(end_ - p)), i);
    std::string s = "U+";
    bool started = false;
    for (int shift = 20; shift >= 0; shift -= 4) {
        const unsigned digit = (cp >> shift) & 0xF;
        if (digit != 0 || shift < 16 || started) {
            s += upper_hex[digit];
            started = true;
        }
    }
    return s;
}

// The length of the strict UTF-8 sequence at p (which is not ASCII), or 0
// where the bytes are not UTF-8: overlong forms, encoded surrogates, code
// points past U+10FFFF and cut-off sequences all count as not.
std::size_t json_scanner::utf8_length(const char* p) const {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(p[k]); };
    const std::size_t left = static_cast<std::size_t>(end_ - p);
    const unsigned char lead = b(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        return 0;
    }
    if (left < length || b(1) < low || b(1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if ((b(k) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

void json_scanner::fail_utf8(const char* at) const {
    std::string bytes;
    for (const char* q = at; q < end_ && q < at + 4; ++q) {
        if (q > at && (static_cast<unsigned char>(*q) & 0xC0) != 0x80) {
            break;
        }
        if (!bytes.empty()) {
            bytes += ' ';
        }
        bytes += hex_byte(static_cast<unsigned char>(*q));
    }
    fail_at(at, "the bytes " + bytes + " are not valid UTF-8");
}

void json_scanner::read_string(std::string* out) {
    const char* const open = p_;
    ++p_;
    const char* const run = p_;
    for (;;) {
        p_ = json_bytes::skip_plain_read(p_, end_);
        if (p_ == end_) {
            fail_at(open, "this string is not closed before the end of the file");
        }
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            if (out != nullptr && out->empty()) {
                *out = std::string(run, p_); // the usual case: no escapes
            } else if (out != nullptr) {
                out->append(run, p_);
            }
            ++p_;
            return;
        }
        if (c == '\\') {
            read_escaped_string(open, run, out);
            return;
        }
        take_utf8_or_fail(c);
    }
}

// At a byte of a string that is neither plain nor a quote nor a backslash:
// a control character is refused, a UTF-8 sequence taken whole.
void json_scanner::take_utf8_or_fail(unsigned char c) {
    if (c < 0x20) {
        fail_at(p_, "the control character " + describe(p_) +
                        " must be written as an escape in a string");
    }
    const std::size_t length = utf8_length(p_);
    if (length == 0) {
        fail_utf8(p_);
    }
    p_ += length;
}

// The rest of the string opened at `open`, from its first escape (p_ at the
// backslash); the bytes from `run` up to it are plain.
void json_scanner::read_escaped_string(const char* open, const char* run, std::string* out) {
    if (out == nullptr) {
        for (;;) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return;
            }
            if (c == '\\') {
                read_escape(open);
            } else {
                take_utf8_or_fail(c);
            }
            p_ = json_bytes::skip_plain_read(p_, end_);
            if (p_ == end_) {
                fail_at(open, "this string is not closed before the end of the file");
            }
        }
    }
    decoded_text text(decoded_);
    for (;;) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            text.append(run, p_, end_);
            text.finish(*out);
            ++p_;
            return;
        }
        if (c == '\\') {
            text.append(run, p_, end_);
            // The usual escape, a \u of a character that is no surrogate,
            // here; the rest, surrogates and pairs of them too, in full.
            const int unit = end_ - p_ >= 6 && p_[1] == 'u' ? hex4(p_ + 2) : -1;
            if (unit >= 0 && (unit < 0xD800 || unit > 0xDFFF)) {
                p_ += 6;
                text.append(static_cast<char32_t>(unit));
            } else {
                text.append(read_escape(open));
            }
            run = p_;
        } else {
            take_utf8_or_fail(c);
        }
        p_ = json_bytes::skip_plain_read(p_, end_);
        if (p_ == end_) {
            fail_at(open, "this string is not closed before the end of the file");
        }
    }
}

// Four hex digits at p, or -1.
int json_scanner::hex4_at(const char* p) const {
    return end_ - p < 4 ? -1 : hex4(p);
}

// p_ at a backslash inside the string opened at `open`: the character the
// escape stands for, p_ past it.
char32_t json_scanner::read_escape(const char* open) {
    const char* const at = p_;
    ++p_;
    if (p_ == end_) {
        fail_at(open, "this string is not closed before the end of the file");
    }
    char plain = 0;
    switch (*p_) {
    case 'u': {
        ++p_;
        const int unit = hex4_at(p_);
        if (unit < 0) {
            fail_at(at, "expected four hexadecimal digits after \\u");
        }
        p_ += 4;
        char32_t cp = static_cast<char32_t>(unit);
        // A high surrogate directly followed by an escaped low one is one
        // character; a surrogate on its own is kept as it is.
        if (cp >= 0xD800 && cp <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
            const int next = hex4_at(p_ + 2);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(next) - 0xDC00);
                p_ += 6;
            }
        }
        return cp;
    }
    case '"':
        plain = '"';
        break;
    case '\\':
        plain = '\\';
        break;
    case '/':
        plain = '/';
        break;
    case 'b':
        plain = '\b';
        break;
    case 'f':
        plain = '\f';
        break;
    case 'n':
        plain = '\n';
        break;
    case 'r':
        plain = '\r';
        break;
    case 't':
        plain = '\t';
        break;
    default:
        fail_at(at, "a backslash followed by " + describe(p_) +
                        " is not a valid escape in a string (valid are \\\" \\\\ \\/ \\b \\f "
                        "\\n \\r \\t and \\u with four hexadecimal digits)");
    }
    ++p_;
    return static_cast<unsigned char>(plain);
}

// p_ at '-' or a digit. The text goes to *out as it stands.
void json_scanner::read_number(std::string* out) {
    const char* const start = p_;
    if (*p_ == '-') {
        ++p_;
        if (p_ == end_ || !is_digit(*p_)) {
            fail_at(p_ == end_ ? start : p_, "expected a digit after '-' in a number");
        }
    }
    if (*p_ == '0') {
        ++p_;
        if (p_ < end_ && is_digit(*p_)) {
            fail_at(p_ - 1, "a number may not start with 0 followed by more digits");
        }
    } else {
        while (p_ < end_ && is_digit(*p_)) {
            ++p_;
        }
    }
    if (p_ < end_ && *p_ == '.') {
        ++p_;
        if (p_ == end_ || !is_digit(*p_)) {
            fail_at(p_ == end_ ? p_ - 1 : p_, "expected a digit after the decimal point");
        }
        while (p_ < end_ && is_digit(*p_)) {
            ++p_;
        }
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        if (p_ < end_ && (*p_ == '+' || *p_ == '-')) {
            ++p_;
        }
        if (p_ == end_ || !is_digit(*p_)) {
            fail_at(p_ == end_ ? p_ - 1 : p_, "expected a digit in the exponent of a number");
        }
        while (p_ < end_ && is_digit(*p_)) {
            ++p_;
        }
    }
    if (out != nullptr) {
        out->assign(start, p_);
    }
}

void json_scanner::fail_no_value() const {
    if (p_ == end_) {
        fail_at(p_, "the file ends where a value was expected");
    }
    switch (*p_) {
    case '/':
        fail_at(p_, "comments are not allowed in JSON");
    case '\'':
        fail_at(p_, "strings must be in double quotes");
    case 'N':
    case 'I':
        fail_at(p_, "NaN and Infinity are not allowed in JSON");
    case 't':
    case 'f':
    case 'n':
        fail_at(p_, "expected true, false or null");
    default:
        fail_at(p_, "expected a value (an object, array, string, number, true, false or "
                    "null), found " +
                        describe(p_));
    }
}

void json_scanner::read_value(json_value* out, std::size_t depth) {
    if (p_ == end_) {
        fail_no_value();
    }
    switch (*p_) {
    case '{':
        read_object(out, depth + 1);
        return;
    case '[':
        read_array(out, depth + 1);
        return;
    case '"':
        if (out != nullptr) {
            out->type = json_value::kind::string;
            read_string(&out->text);
        } else {
            read_string(nullptr);
        }
        return;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        if (out != nullptr) {
            out->type = json_value::kind::number;
            read_number(&out->text);
        } else {
            read_number(nullptr);
        }
        return;
    default:
        break;
    }
    const auto set_boolean = [out](bool value) {
        if (out != nullptr) {
            out->type = json_value::kind::boolean;
            out->boolean = value;
        }
    };
    if (take_word("true")) {
        set_boolean(true);
    } else if (take_word("false")) {
        set_boolean(false);
    } else if (take_word("null")) {
        if (out != nullptr) {
            out->type = json_value::kind::null;
        }
    } else {
        fail_no_value();
    }
}

void json_scanner::check_depth(std::size_t depth) const {
    if (depth > max_depth) {
        fail_at(p_, "arrays and objects nest deeper than " + std::to_string(max_depth) + " levels");
    }
}

bool json_scanner::end_of_array(std::size_t open) {
    skip_space();
    if (p_ == end_) {
        fail(open, "this array is not closed before the end of the file");
    }
    if (*p_ == ']') {
        ++p_;
        return true;
    }
    if (*p_ != ',') {
        fail_at(p_, "expected ',' or ']' in an array, found " + describe(p_));
    }
    ++p_;
    skip_space();
    if (p_ < end_ && *p_ == ']') {
        fail_at(p_, "a comma is not allowed before ']'");
    }
    return false;
}

bool json_scanner::end_of_object(std::size_t open) {
    skip_space();
    if (p_ == end_) {
        fail(open, "this object is not closed before the end of the file");
    }
    if (*p_ == '}') {
        ++p_;
        return true;
    }
    if (*p_ != ',') {
        fail_at(p_, "expected ',' or '}' in an object, found " + describe(p_));
    }
    ++p_;
    skip_space();
    return false;
}

void json_scanner::expect_member_name(std::size_t open, bool first) {
    if (p_ == end_) {
        fail(open, "this object is not closed before the end of the file");
    }
    if (*p_ == '"') {
        return;
    }
    if (*p_ == '}' && !first) {
        fail_at(p_, "a comma is not allowed before '}'");
    }
    if (*p_ == '\'') {
        fail_at(p_, "member names must be in double quotes");
    }
    if (*p_ == '/') {
        fail_at(p_, "comments are not allowed in JSON");
    }
    fail_at(p_, std::string("expected a member name in double quotes") + (first ? " or '}'" : "") +
                    ", found " + describe(p_));
}

void json_scanner::expect_colon() {
    skip_space();
    if (p_ == end_) {
        fail_at(p_, "the file ends where ':' was expected");
    }
    if (*p_ != ':') {
        fail_at(p_, "expected ':' after a member name, found " + describe(p_));
    }
    ++p_;
    skip_space();
}

void json_scanner::read_array(json_value* out, std::size_t depth) {
    check_depth(depth);
    const std::size_t open = offset();
    ++p_;
    skip_space();
    if (out != nullptr) {
        out->type = json_value::kind::array;
    }
    if (p_ < end_ && *p_ == ']') {
        ++p_;
        return;
    }
    do {
        json_value* item = out != nullptr ? &out->items.emplace_back() : nullptr;
        read_value(item, depth);
    } while (!end_of_array(open));
}

void json_scanner::read_object(json_value* out, std::size_t depth) {
    check_depth(depth);
    const std::size_t open = offset();
    ++p_;
    skip_space();
    if (out != nullptr) {
        out->type = json_value::kind::object;
    }
    if (p_ < end_ && *p_ == '}') {
        ++p_;
        return;
    }
    bool first = true;
    do {
        expect_member_name(open, first);
        first = false;
        std::string* name = nullptr;
        json_value* value = nullptr;
        if (out != nullptr) {
            auto& member = out->members.emplace_back(std::string(), json_value());
            name = &member.first;
            value = &member.second;
        }
        read_string(name);
        expect_colon();
        read_value(value, depth);
    } while (!end_of_object(open));
}

} // namespace todo
