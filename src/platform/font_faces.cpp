// Which font draws each character: the board's font first, else the first
// fallback font that has it, remembered per character; fallback fonts are
// opened on first use and only a few are kept open.
#include "font_faces.hpp"

#include "sdl_error.hpp"

#include <SDL_ttf.h>

#include <algorithm>

namespace todo {

namespace {

// When the map of remembered characters reaches this size it is emptied whole, so a forgotten
// character costs one more catalog search.
constexpr std::size_t max_remembered_choices = 4096;

} // namespace

// The caller owns the returned font, as font_faces closes only its fallbacks. On success `error`
// is left untouched.
_TTF_Font* open_board_font(std::string& error) {
    const auto found = find_board_font();
    if (!found) {
        error = "no font found: fontconfig knows no font for \"Arial\" or sans-serif";
        return nullptr;
    }
    TTF_Font* font = TTF_OpenFontIndex(found->path.c_str(), font_point_size, found->index);
    if (font == nullptr) {
        error = sdl_error("could not open the font " + found->path);
        return nullptr;
    }
    TTF_SetFontStyle(font, TTF_STYLE_NORMAL);
    return font;
}

// At least one fallback may stay open: with a limit of 0, open_fallback would look for the oldest
// face in an empty list.
font_faces::font_faces(_TTF_Font* board, std::size_t max_open)
    : board_(board), max_open_(std::max<std::size_t>(max_open, 1)) {}

font_faces::~font_faces() {
    for (const open_face& open : open_) {
        TTF_CloseFont(open.font);
    }
}

int font_faces::face_for(char32_t cp) {
    if (TTF_GlyphIsProvided32(board_, static_cast<Uint32>(cp)) != 0) {
        return board_face;
    }
    // A remembered no_face counts as known too, so a character that no font has isn't searched for
    // at each use.
    if (auto known = chosen_.find(cp); known != chosen_.end()) {
        return known->second;
    }
    const int position = catalog_.first_with(cp);
    // Catalog position 0 becomes face 1 and position 3 face 4; the other methods subtract the same
    // offset to get back.
    const int face = position < 0 ? no_face : board_face + 1 + position;
    if (chosen_.size() >= max_remembered_choices) {
        chosen_.clear();
    }
    chosen_.emplace(cp, face);
    return face;
}

std::string font_faces::family(int face) const {
    if (face <= board_face) {
        const char* name = TTF_FontFaceFamilyName(board_);
        return name != nullptr ? name : "";
    }
    return catalog_.file(face - board_face - 1).family;
}

bool font_faces::has(int face, char32_t cp) const {
    if (face <= board_face) {
        return face == board_face && TTF_GlyphIsProvided32(board_, static_cast<Uint32>(cp)) != 0;
    }
    return catalog_.has(face - board_face - 1, cp);
}

// The pointer holds only until a later call opens another fallback, which may close this one to
// make room.
_TTF_Font* font_faces::font(int face) {
    const open_face* open = open_face_of(face);
    return open != nullptr ? open->font : board_;
}

// A fallback that won't open gives 1.0, which suits the board's font that font() returns in its
// place.
double font_faces::scale(int face) {
    const open_face* open = open_face_of(face);
    return open != nullptr ? open->scale : 1.0;
}

font_faces::open_face* font_faces::open_face_of(int face) {
    if (face <= board_face) {
        return nullptr;
    }
    // Counted before the search, so a face found open and one newly opened both get the newest
    // stamp.
    ++uses_;
    for (open_face& open : open_) {
        if (open.face == face) {
            open.last_used = uses_;
            return &open;
        }
    }
    // A newly opened face is appended, so it is the last element.
    return open_fallback(face) != nullptr ? &open_.back() : nullptr;
}

_TTF_Font* font_faces::open_fallback(int face) {
    const font_file file = catalog_.file(face - board_face - 1);
    TTF_Font* opened = TTF_OpenFontIndex(file.path.c_str(), font_point_size, file.index);
    if (opened == nullptr) {
        return nullptr;
    }
    TTF_SetFontStyle(opened, TTF_STYLE_NORMAL);
    // Room is made only after the new font has opened, so a failed open closes nothing. With
    // stamps 5, 9 and 7, the face stamped 5 goes.
    if (open_.size() >= max_open_) {
        auto oldest = std::min_element(
            open_.begin(), open_.end(),
            [](const open_face& a, const open_face& b) { return a.last_used < b.last_used; });
        TTF_CloseFont(oldest->font);
        open_.erase(oldest);
    }
    const double scale = file.bitmap_size > 0 ? font_point_size / file.bitmap_size : 1.0;
    open_.push_back({face, opened, uses_, scale});
    return opened;
}

} // namespace todo
