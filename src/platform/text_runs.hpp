// A text cut into the runs it is drawn in, in the order they stand on the
// screen from left to right.
//
// SDL_ttf shapes a string with HarfBuzz in one font, one script and one
// direction at a time, so a text is cut wherever any of the three changes:
// - the font: each grapheme cluster goes to the face that draws its first
//   character (font_faces: the board's font, else the first fallback font
//   that has it); a letter stays in the fallback face of the letter before
//   it, when that face has it and both are of one script, so that a word is
//   not split between two fonts, which would break its joining;
// - the script (HarfBuzz's Unicode data): characters common to all scripts
//   (spaces, digits, punctuation) and marks take the script of the letters
//   before them; Latin, Greek and Cyrillic are shaped as they always were,
//   with no script named, so their pixels stay exactly as before;
// - the direction: FriBidi's embedding levels for the text as one
//   paragraph whose direction is that of its first strong character, as
//   Pango and most editors take it.
// Runs of right-to-left level come out in visual order (the Unicode
// bidirectional algorithm's reordering of levels), each to be shaped
// right to left, which puts its glyphs in visual order too. The text as a
// whole keeps its left edge where it is placed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace todo {

class font_faces;

struct text_run {
    int face = 0;          // a face of font_faces, never no_face
    std::size_t begin = 0; // bytes [begin, end) of laid_out_text::shown
    std::size_t end = 0;
    bool right_to_left = false;
    // ISO 15924 tag of the script to shape with, or empty for HarfBuzz's
    // default shaping.
    std::string script;
    bool operator==(const text_run&) const = default;
};

struct laid_out_text {
    // The text as drawn: a cluster whose first character no installed font
    // has is one U+FFFD here.
    std::string shown;
    std::vector<text_run> runs; // visual order, left to right
};

// Lays out `text`, which must already be in the form the font renderer
// takes (renderable_text).
laid_out_text lay_out_text(font_faces& faces, std::string_view text);

// Byte offsets of the starts of the grapheme clusters of `text`, followed
// by its size.
std::vector<std::size_t> cluster_starts(std::string_view text);

} // namespace todo
