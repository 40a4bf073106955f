// Rasterises one text, as the window shows it, into one image.
//
// SDL_ttf 2.20 draws a text with one font only, so the text is cut into
// runs of the one face that draws each character (font_faces), each run is
// rendered on its own, and the runs are laid side by side on the board
// font's baseline: every run's ascent ends on the row where the board's
// font puts its baseline. A character goes by the start of its grapheme
// cluster, so a combining mark, a joiner or a variation selector stays in
// the run of the character it belongs to. The image's top-left corner is
// the text's top-left corner, as with a single font: the little a taller
// fallback font rises above the board font's ascent is cut off, since
// nothing of a text is drawn above or left of where it is placed.
//
// Only what can reach a window `width` wide is rendered: the runs up to
// the one that crosses the right edge, that one cut a little past it.
#pragma once

#include "canvas.hpp"

#include <string>
#include <string_view>

struct SDL_Surface;

namespace todo {

class font_faces;

// Sets `image` to the image of `utf8` in colour `c`, in ARGB with the
// colour in every pixel and the coverage in alpha, for the caller to free;
// to nullptr when the text has no pixels to draw (it is empty or all
// zero-width). Returns false and fills `error` when rendering failed.
bool render_text_image(font_faces& faces, std::string_view utf8, color c, int width,
                       SDL_Surface*& image, std::string& error);

} // namespace todo
