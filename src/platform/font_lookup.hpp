// Finds font files through fontconfig: the board's font (the family
// "Arial", a metric-compatible stand-in for it, else the best sans-serif
// there is), and, for the characters that font lacks, the installed fonts
// in the order the user's configuration prefers them for sans-serif text.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct _FcConfig;
struct _FcFontSet;
struct _FcCharSet;

namespace todo {

struct font_file {
    std::string path;
    int index = 0;      // face index within the file
    std::string family; // as fontconfig names it
    // For a font of bitmaps only (colour emoji are such fonts): the size
    // in pixels its bitmaps are drawn for; 0 for a font of outlines.
    double bitmap_size = 0;
};

std::optional<font_file> find_board_font();

// The fonts to draw a character from when the board's font lacks it, in
// the order of fontconfig's sort of the user's "sans-serif" (so configured
// fallbacks come first), each with the characters it covers. Loaded on the
// first question, as a board of Latin text never asks one and need not pay
// for fontconfig's configuration a second time at start-up.
class fallback_catalog {
  public:
    fallback_catalog() = default;
    ~fallback_catalog();
    fallback_catalog(const fallback_catalog&) = delete;
    fallback_catalog& operator=(const fallback_catalog&) = delete;

    // The position of the first font that has a glyph for `cp`, or -1 when
    // no installed font has one.
    int first_with(char32_t cp);
    // Whether the font at a position first_with gave has a glyph for `cp`.
    bool has(int position, char32_t cp) const;
    // The file of the font at a position first_with gave.
    font_file file(int position) const;

  private:
    struct entry {
        font_file file;
        const _FcCharSet* covered; // owned by `sorted_`
    };
    void load();

    bool loaded_ = false;
    _FcConfig* config_ = nullptr;
    _FcFontSet* sorted_ = nullptr;
    std::vector<entry> fonts_;
};

} // namespace todo
