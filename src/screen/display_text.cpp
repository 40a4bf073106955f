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

namespace {

// The byte where the grapheme cluster that holds byte `cut` (a code point's
// start) ends, moving on by at most display_text::max_cluster_tail code
// points. The break rules look back (emoji sequences, flag pairs), so the
// text is walked from its start.
std::size_t cluster_end(std::string_view text, std::size_t cut) {
    if (cut == 0 || cut >= text.size()) {
        return cut;
    }
    utf8proc_int32_t state = 0;
    std::size_t i = 0;
    char32_t previous = next_code_point(text, i);
    std::size_t moved = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const char32_t cp = next_code_point(text, i);
        const bool breaks = utf8proc_grapheme_break_stateful(
            static_cast<utf8proc_int32_t>(previous), static_cast<utf8proc_int32_t>(cp), &state);
        previous = cp;
        if (start < cut) {
            continue;
        }
        if (breaks || moved == display_text::max_cluster_tail) {
            return start;
        }
        ++moved;
    }
    return text.size();
}

} // namespace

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
            const std::size_t end = cluster_end(text, keep_end);
            if (end == text.size()) {
                return display_text(text);
            }
            return display_text(std::string_view(text.data(), end), "...");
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
