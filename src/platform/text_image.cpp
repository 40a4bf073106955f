// One text's image: runs of characters by the font that draws them, each
// rendered by SDL_ttf and placed on the board font's baseline, side by side
// until the window's right edge.
#include "text_image.hpp"

#include "font_faces.hpp"
#include "sdl_error.hpp"
#include "display_text.hpp"

#include <SDL.h>
#include <SDL_ttf.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace todo {

namespace {


// Texts longer than this are cut before anything else: only the first few
// dozen characters can ever reach the window, and zero-width ones are capped
// along with them.
constexpr std::size_t max_code_points = 4096;

// Bytes [begin, end) of the shown text, all drawn by one face.
struct run {
    int face;
    std::size_t begin;
    std::size_t end;
};

// The text as it is drawn, split into runs: each grapheme cluster goes to
// the face that draws its first character. A cluster whose first character
// no installed font has is drawn as one U+FFFD (by whichever font has
// that): its marks and joiners have nothing to sit on.
std::string split_into_runs(font_faces& faces, std::string_view text, std::vector<run>& runs) {
    std::string shown;
    shown.reserve(text.size());
    utf8proc_int32_t break_state = 0;
    char32_t previous = 0;
    bool replaced_cluster = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t cp = next_code_point(text, i);
        const bool starts_cluster =
            start == 0 ||
            utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous),
                                             static_cast<utf8proc_int32_t>(cp), &break_state);
        previous = cp;
        if (!starts_cluster) {
            if (!replaced_cluster) {
                shown.append(text.substr(start, i - start));
                runs.back().end = shown.size();
            }
            continue;
        }
        const std::size_t from = shown.size();
        int face = faces.face_for(cp);
        replaced_cluster = face == font_faces::no_face;
        if (replaced_cluster) {
            face = std::max(faces.face_for(replacement_character), font_faces::board_face);
            append_code_point(shown, replacement_character);
        } else {
            shown.append(text.substr(start, i - start));
        }
        if (!runs.empty() && runs.back().face == face) {
            runs.back().end = shown.size();
        } else {
            runs.push_back({face, from, shown.size()});
        }
    }
    return shown;
}

// The part of a text that can reach `width` pixels from where it starts: a
// prefix that runs past that edge. The font's count of what fits is in
// glyphs, not code points (shaping joins a letter and its combining accent
// into one glyph), so it is only a first guess, widened until the prefix
// really crosses the edge; a few code points more keep the marks that sit on
// the glyph across the edge.
std::string visible_prefix(TTF_Font* font, std::string text, int width) {
    int extent = 0;
    int fitting = 0;
    if (TTF_MeasureUTF8(font, text.c_str(), width, &extent, &fitting) != 0) {
        return text;
    }
    constexpr std::size_t step = 8;
    std::size_t keep = static_cast<std::size_t>(fitting) + 1;
    for (;;) {
        const std::string prefix(code_point_prefix(text, keep));
        int w = 0;
        int h = 0;
        if (prefix.size() == text.size() || TTF_SizeUTF8(font, prefix.c_str(), &w, &h) != 0 ||
            w > width) {
            break;
        }
        keep += step;
    }
    text.resize(code_point_prefix(text, keep + step).size());
    return text;
}

struct surface_free {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using surface_ptr = std::unique_ptr<SDL_Surface, surface_free>;

// One rendered run and where its top-left corner goes in the text's image.
struct piece {
    surface_ptr image;
    int x;
    int y;
};

// The runs side by side in one image. Each run's pixels are copied, not
// blended: runs do not overlap, and blending onto a transparent image
// would darken the edges of the glyphs.
SDL_Surface* compose(const std::vector<piece>& pieces, color c, std::string& error) {
    int w = 0;
    int h = 0;
    for (const piece& p : pieces) {
        w = std::max(w, p.x + p.image->w);
        h = std::max(h, p.y + p.image->h);
    }
    surface_ptr whole(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!whole) {
        error = sdl_error("could not make a text image");
        return nullptr;
    }
    SDL_FillRect(whole.get(), nullptr, SDL_MapRGBA(whole->format, c.r, c.g, c.b, 0));
    for (const piece& p : pieces) {
        SDL_Rect target{p.x, p.y, p.image->w, p.image->h};
        if (SDL_SetSurfaceBlendMode(p.image.get(), SDL_BLENDMODE_NONE) != 0 ||
            SDL_BlitSurface(p.image.get(), nullptr, whole.get(), &target) != 0) {
            error = sdl_error("could not compose a text");
            return nullptr;
        }
    }
    return whole.release();
}

} // namespace

bool render_text_image(font_faces& faces, std::string_view utf8, color c, int width,
                       SDL_Surface*& image, std::string& error) {
    image = nullptr;
    // The font renderer takes neither U+0000 nor lone surrogates; they are
    // drawn as U+FFFD while the stored text keeps them.
    std::vector<run> runs;
    const std::string shown =
        split_into_runs(faces, renderable_text(code_point_prefix(utf8, max_code_points)), runs);
    const int baseline = TTF_FontAscent(faces.board());
    std::vector<piece> pieces;
    int x = 0;
    for (const run& r : runs) {
        if (x > width) {
            break;
        }
        TTF_Font* font = faces.font(r.face);
        const std::string_view whole = std::string_view(shown).substr(r.begin, r.end - r.begin);
        const std::string part = visible_prefix(font, std::string(whole), width - x);
        int w = 0;
        int h = 0;
        if (TTF_SizeUTF8(font, part.c_str(), &w, &h) != 0) {
            error = sdl_error("could not measure a text");
            return false;
        }
        // A run of nothing but zero-width characters has no pixels to
        // draw, and the renderer refuses to make an image of width 0.
        if (w > 0 && h > 0) {
            surface_ptr rendered(
                TTF_RenderUTF8_Blended(font, part.c_str(), SDL_Color{c.r, c.g, c.b, 255}));
            if (!rendered) {
                error = sdl_error("could not render a text");
                return false;
            }
            pieces.push_back({std::move(rendered), x, baseline - TTF_FontAscent(font)});
        }
        x += w;
        if (part.size() < whole.size()) {
            break;
        }
    }
    if (pieces.empty()) {
        return true;
    }
    // A text the board's font draws alone is SDL_ttf's own image of it.
    if (pieces.size() == 1 && pieces.front().x == 0 && pieces.front().y == 0) {
        image = pieces.front().image.release();
        return true;
    }
    image = compose(pieces, c, error);
    return image != nullptr;
}

} // namespace todo
