// The faces a text is drawn with: the board's font for every character it
// has, so a text it covers looks exactly as it always did, and for any
// other character the first installed font, in the user's order for
// sans-serif text, that has it. Fallback fonts are opened on first use at
// the board's point size and only a few are kept open at once (a board in
// many scripts reopens the least recently used); what each character was
// given is remembered, as texts are rasterised a character at a time.
#pragma once

#include "font_lookup.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct _TTF_Font;

namespace todo {

inline constexpr int font_point_size = 30;

// Opens the board's font (found through fontconfig) at its one size.
// Needs TTF_Init. Returns nullptr and fills `error` when no font opens.
_TTF_Font* open_board_font(std::string& error);

class font_faces {
  public:
    static constexpr int board_face = 0;
    static constexpr int no_face = -1; // no installed font has the character
    static constexpr std::size_t default_max_open = 8;

    // `board` stays the caller's; the fallback fonts are closed here.
    explicit font_faces(_TTF_Font* board, std::size_t max_open = default_max_open);
    ~font_faces();
    font_faces(const font_faces&) = delete;
    font_faces& operator=(const font_faces&) = delete;

    _TTF_Font* board() const { return board_; }

    // The face that draws `cp`: board_face, a fallback (above board_face),
    // or no_face.
    int face_for(char32_t cp);

    // The family of a face that face_for gave, as fontconfig names it.
    std::string family(int face) const;

    // Whether a face that face_for gave has a glyph for `cp`.
    bool has(int face, char32_t cp) const;

    // How much a face's images are scaled to stand at the board's size: 1
    // but for fonts of bitmaps only, drawn at their own size.
    double scale(int face);

    // The font of a face that face_for gave. A fallback font that will not
    // open is replaced by the board's font, which then draws its own
    // missing-glyph box: a damaged font file must not stop the board.
    _TTF_Font* font(int face);

    std::size_t open_fallbacks() const { return open_.size(); }

  private:
    struct open_face {
        int face;
        _TTF_Font* font;
        std::uint64_t last_used;
        double scale;
    };
    open_face* open_face_of(int face);
    _TTF_Font* open_fallback(int face);

    _TTF_Font* board_;
    std::size_t max_open_;
    fallback_catalog catalog_;
    // Characters the board's font lacks and the face each was given;
    // emptied when it grows past a bound, as a text may hold any of them.
    std::unordered_map<char32_t, int> chosen_;
    std::vector<open_face> open_;
    std::uint64_t uses_ = 0;
};

} // namespace todo
