// Code points of the program's generalised UTF-8 (see text.hpp), counted,
// cut and decoded without allocating, and the printable rule through
// utf8proc's Unicode data.
#include "text.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstring>

namespace todo {

// The ranges pick the shortest form that holds cp, and each continuation byte carries six bits.
// U+20AC takes the third branch: 0xE0 | 2, 0x80 | 0x02, 0x80 | 0x2C, that is E2 82 AC.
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

namespace {

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

constexpr char32_t replacement = 0xFFFD;

} // namespace

// The byte at i is read unchecked, so i must be below text.size(). Each path moves i on by at
// least one, which is what ends the callers' loops.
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
        return replacement;
    }
    // A sequence cut off by the end of the text gives up only its lead byte: a final E2 82 decodes
    // as two replacements, one for each byte.
    if (i + length > text.size()) {
        ++i;
        return replacement;
    }
    for (std::size_t k = 1; k < length; ++k) {
        // Here too only the lead is skipped, so that an ordinary character after a broken sequence
        // is still decoded: E2 41 gives the replacement, then "A".
        if (!is_continuation(byte(i + k))) {
            ++i;
            return replacement;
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

// The result is a view into text's own bytes and lasts no longer than they do. The cut falls where
// a decode ended, never inside a code point.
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
    // A code point has at most four bytes, so the search goes back three bytes from the last one
    // at most.
    const std::size_t floor = text.size() >= 4 ? text.size() - 4 : 0;
    while (start > floor && is_continuation(static_cast<unsigned char>(text[start]))) {
        --start;
    }
    // Decoding forward from start tells whether the sequence found really reaches the end. If it
    // does, all of it goes; if not, as with "a" followed by a stray 0x82, only the last byte goes
    // and "a" stays.
    std::size_t end = start;
    next_code_point(text, end);
    text.resize(end == text.size() ? start : text.size() - 1);
}

display_text& display_text::operator=(const display_text& other) {
    if (this == &other) {
        return *this;
    }
    // A view into the other object's own buffer must be pointed at this object's copy; copied as
    // it is, it would dangle once the other is gone. A view of text held elsewhere is simply
    // shared.
    if (other.view_.data() == other.buffer_) {
        std::memcpy(buffer_, other.buffer_, other.view_.size());
        view_ = std::string_view(buffer_, other.view_.size());
    } else {
        view_ = other.view_;
    }
    return *this;
}

// With limit 5 and keep 2, "abcde" comes back whole and "abcdef" becomes "ab" and "...". keep must
// not exceed limit, or keep_end is still 0 when the limit is passed.
display_text shorten_by_code_points(std::string_view text, std::size_t limit, std::size_t keep) {
    // Counts lead bytes instead of decoding: in the stored form each code
    // point has exactly one.
    std::size_t count = 0;
    std::size_t keep_end = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(static_cast<unsigned char>(text[i]))) {
            continue;
        }
        // Tested before count goes up, so i is the first byte after the kept code points.
        if (count == keep) {
            keep_end = i;
        }
        if (++count > limit) {
            return display_text(std::string_view(text.data(), keep_end), "...");
        }
    }
    return display_text(text);
}

// The zero byte and surrogates become U+FFFD; other bytes are copied unchanged. A zero byte grows
// to three, so the result can be longer than the text and the space reserved.
std::string renderable_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t cp = next_code_point(text, i);
        if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) {
            append_code_point(out, replacement);
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

bool is_printable_text(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = next_code_point(text, i);
        // The plain space is itself in category ZS, refused below, so it has to be let through
        // first; other ZS spaces, such as U+00A0, are refused. An empty text counts as printable.
        if (cp == U' ') {
            continue;
        }
        switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
        case UTF8PROC_CATEGORY_CC:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_CS:
        case UTF8PROC_CATEGORY_CO:
        case UTF8PROC_CATEGORY_CN:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
        case UTF8PROC_CATEGORY_ZS:
            return false;
        default:
            break;
        }
    }
    return true;
}

} // namespace todo
