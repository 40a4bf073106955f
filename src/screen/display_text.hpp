// Texts as the board shows them: shortened for a row or a header without
// allocating, made safe for the font renderer, and the printable rule that
// decides what typing may add. Lengths count code points (see utf8.hpp); a
// cut, placed by that count, then moves on to the end of the grapheme
// cluster it falls in, so that no letter loses its marks and no syllable or
// emoji sequence is split.
#pragma once

#include "utf8.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace todo {

// A text as shown: the stored text itself when it is short enough, else its
// first few code points, up to the end of their last grapheme cluster, and
// "..." in a small buffer of its own. Made for every row drawn in every
// frame, so it never allocates. It refers to the stored text, which must
// outlive it.
class display_text {
  public:
    static constexpr std::size_t max_keep = 10; // code points before "..."
    // Code points a cut may move on by to end its cluster. A cluster longer
    // than that (a letter under dozens of stacked marks) is cut there.
    static constexpr std::size_t max_cluster_tail = 32;

    explicit display_text(std::string_view whole) : view_(whole) {}
    // Inline: with the parts' lengths known where it is called, the copies
    // become a few fixed-size moves.
    display_text(std::string_view head, std::string_view tail) {
        const std::size_t n = std::min(head.size(), sizeof buffer_ - tail.size());
        std::memcpy(buffer_, head.data(), n);
        std::memcpy(buffer_ + n, tail.data(), tail.size());
        view_ = std::string_view(buffer_, n + tail.size());
    }
    display_text(const display_text& other) { *this = other; }
    display_text& operator=(const display_text& other);

    operator std::string_view() const { return view_; }
    bool operator==(std::string_view other) const { return view_ == other; }

  private:
    char buffer_[(max_keep + max_cluster_tail) * 4 + 3]; // only the bytes in view_ are set
    std::string_view view_;
};

// The cut of a text of more than `limit` bytes, counted in code points and
// ended at a grapheme cluster boundary.
display_text shorten_by_code_points(std::string_view text, std::size_t limit, std::size_t keep);

// Shortens a text for display: more than `limit` code points become the
// first `keep` code points (at most display_text::max_keep), with the rest
// of the grapheme cluster the last of them belongs to, and "..."; a text
// whose cluster runs to its very end is shown whole. Runs for every row
// drawn in every frame, so the common cases are inline: a text of at most
// `limit` bytes, and one that is plain ASCII up to the cut, where every
// character is a cluster of its own (but for CR LF).
inline display_text shorten_for_display(std::string_view text, std::size_t limit,
                                        std::size_t keep) {
    if (text.size() <= limit) {
        return display_text(text);
    }
    unsigned char high_bits = 0;
    for (std::size_t i = 0; i <= limit; ++i) {
        high_bits |= static_cast<unsigned char>(text[i]);
    }
    if (high_bits < 0x80 && !(keep > 0 && text[keep - 1] == '\r' && text[keep] == '\n')) {
        return display_text(text.substr(0, keep), "...");
    }
    return shorten_by_code_points(text, limit, keep);
}

// The same text with U+0000 and lone surrogates replaced by U+FFFD: the form
// a font renderer can take. Returns text unchanged when nothing needs it.
std::string renderable_text(std::string_view text);

// A typed text is printable when none of its code points is a control,
// format, surrogate, private-use, unassigned, line- or paragraph-separator
// or space character, the plain space excepted. An empty text is printable.
bool is_printable_text(std::string_view text);

} // namespace todo
