// Shortening, the renderer's form of a text and the printable rule through
// utf8proc's Unicode data (see display_text.hpp).
#include "display_text.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstring>

namespace todo {

display_text& display_text::operator=(const display_text& other) {
    if (this == &other) {
        return *this;
    }
    if (other.view_.data() == other.buffer_) {
        std::memcpy(buffer_, other.buffer_, other.view_.size());
        view_ = std::string_view(buffer_, other.view_.size());
    } else {
        view_ = other.view_;
    }
    return *this;
}

display_text shorten_by_code_points(std::string_view text, std::size_t limit, std::size_t keep) {
    // Counts lead bytes instead of decoding: in the stored form each code
    // point has exactly one.
    std::size_t count = 0;
    std::size_t keep_end = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation_byte(static_cast<unsigned char>(text[i]))) {
            continue;
        }
        if (count == keep) {
            keep_end = i;
        }
        if (++count > limit) {
            return display_text(std::string_view(text.data(), keep_end), "...");
        }
    }
    return display_text(text);
}

std::string renderable_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t cp = next_code_point(text, i);
        if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) {
            append_code_point(out, replacement_character);
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

bool is_printable_text(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = next_code_point(text, i);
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
