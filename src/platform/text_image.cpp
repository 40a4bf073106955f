// One text's image: runs of one font, script and direction in visual order
// (text_runs), each shaped and rendered by SDL_ttf and placed on the board
// font's baseline, side by side until the window's right edge.
#include "text_image.hpp"

#include "display_text.hpp"
#include "font_faces.hpp"
#include "sdl_error.hpp"
#include "text_runs.hpp"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace todo {

namespace {

// Texts longer than this are cut before anything else: only the first few
// dozen characters can ever reach the window, and zero-width ones are capped
// along with them.
constexpr std::size_t max_code_points = 4096;

// Sets a font's direction and script for the runs drawn with it, and puts
// back the defaults afterwards: the board's font is shared, and a text of
// Latin letters must find it as it always was.
class shaping_for_run {
  public:
    shaping_for_run(TTF_Font* font, const text_run& run) : font_(font) {
        if (run.right_to_left) {
            TTF_SetFontDirection(font_, TTF_DIRECTION_RTL);
        }
        if (!run.script.empty()) {
            TTF_SetFontScriptName(font_, run.script.c_str());
        }
    }
    ~shaping_for_run() {
        TTF_SetFontDirection(font_, TTF_DIRECTION_LTR);
        TTF_SetFontScriptName(font_, default_script);
    }
    shaping_for_run(const shaping_for_run&) = delete;
    shaping_for_run& operator=(const shaping_for_run&) = delete;

  private:
    // "Unknown": HarfBuzz's default shaping, as SDL_ttf starts every font.
    static constexpr const char* default_script = "Zzzz";
    TTF_Font* font_;
};

// The part of a run that can reach `width` pixels from the run's left edge:
// the whole run when it fits, else whole grapheme clusters from the run's
// visual left (its start, or its end when it runs right to left) until
// they cross that edge, and a few more so that what lies across the edge
// is shaped with the glyphs that follow it.
std::string_view visible_part(TTF_Font* font, std::string_view run, bool right_to_left,
                              double width) {
    const std::string whole(run);
    int w = 0;
    int h = 0;
    if (TTF_SizeUTF8(font, whole.c_str(), &w, &h) != 0 || w <= width) {
        return run;
    }
    const std::vector<std::size_t> starts = cluster_starts(run);
    const std::size_t clusters = starts.size() - 1;
    const auto part = [&](std::size_t n) {
        n = std::min(n, clusters);
        return right_to_left ? run.substr(starts[clusters - n]) : run.substr(0, starts[n]);
    };
    constexpr std::size_t margin = 8;
    std::size_t n = 16;
    while (n < clusters) {
        const std::string tried(part(n));
        if (TTF_SizeUTF8(font, tried.c_str(), &w, &h) != 0 || w > width) {
            break;
        }
        n *= 2;
    }
    return part(n + margin);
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

// A run's image made `scale` times as large (less than 1): each new pixel
// the average of the source pixels it covers, weighed by how much of each it
// covers, with colours weighed by their alpha so that transparent pixels
// lend a glyph's edge no colour of their own.
surface_ptr scaled_down(SDL_Surface* source, double scale) {
    const int w = std::max(1, static_cast<int>(std::lround(source->w * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(source->h * scale)));
    surface_ptr argb(SDL_ConvertSurfaceFormat(source, SDL_PIXELFORMAT_ARGB8888, 0));
    surface_ptr out(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!argb || !out) {
        return nullptr;
    }
    // The source span [first, last) of each target pixel along one axis,
    // with the weight of every source pixel in it.
    struct span {
        int first;
        std::vector<double> weights;
    };
    const auto spans = [](int from, int to) {
        std::vector<span> out_spans(static_cast<std::size_t>(to));
        const double step = static_cast<double>(from) / to;
        for (int t = 0; t < to; ++t) {
            const double lo = t * step;
            const double hi = std::min<double>(from, (t + 1) * step);
            span& s = out_spans[static_cast<std::size_t>(t)];
            s.first = static_cast<int>(lo);
            for (int k = s.first; k < hi; ++k) {
                s.weights.push_back(std::min<double>(hi, k + 1) - std::max<double>(lo, k));
            }
        }
        return out_spans;
    };
    const std::vector<span> across = spans(argb->w, w);
    const std::vector<span> down = spans(argb->h, h);
    const auto pixel = [&](int x, int y) {
        std::uint32_t v = 0;
        std::memcpy(&v, static_cast<const std::uint8_t*>(argb->pixels) + y * argb->pitch + 4 * x,
                    sizeof v);
        return v;
    };
    for (int ty = 0; ty < h; ++ty) {
        const span& sy = down[static_cast<std::size_t>(ty)];
        auto* row = static_cast<std::uint8_t*>(out->pixels) + ty * out->pitch;
        for (int tx = 0; tx < w; ++tx) {
            const span& sx = across[static_cast<std::size_t>(tx)];
            double a = 0, r = 0, g = 0, b = 0, area = 0;
            for (std::size_t j = 0; j < sy.weights.size(); ++j) {
                for (std::size_t i = 0; i < sx.weights.size(); ++i) {
                    const double weight = sy.weights[j] * sx.weights[i];
                    const std::uint32_t v =
                        pixel(sx.first + static_cast<int>(i), sy.first + static_cast<int>(j));
                    const double alpha = (v >> 24) * weight;
                    a += alpha;
                    r += ((v >> 16) & 0xFF) * alpha;
                    g += ((v >> 8) & 0xFF) * alpha;
                    b += (v & 0xFF) * alpha;
                    area += weight;
                }
            }
            std::uint32_t v = 0;
            if (a > 0) {
                const auto channel = [](double value) {
                    return static_cast<std::uint32_t>(std::clamp(std::lround(value), 0L, 255L));
                };
                v = channel(a / area) << 24 | channel(r / a) << 16 | channel(g / a) << 8 |
                    channel(b / a);
            }
            std::memcpy(row + 4 * tx, &v, sizeof v);
        }
    }
    return out;
}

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
    const laid_out_text laid =
        lay_out_text(faces, renderable_text(code_point_prefix(utf8, max_code_points)));
    const int baseline = TTF_FontAscent(faces.board());
    std::vector<piece> pieces;
    int x = 0;
    for (const text_run& r : laid.runs) {
        if (x > width) {
            break;
        }
        TTF_Font* font = faces.font(r.face);
        const double scale = faces.scale(r.face);
        const shaping_for_run shaping(font, r);
        const std::string_view whole =
            std::string_view(laid.shown).substr(r.begin, r.end - r.begin);
        const std::string part(visible_part(font, whole, r.right_to_left, (width - x) / scale));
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
            if (rendered && scale != 1.0) {
                rendered = scaled_down(rendered.get(), scale);
            }
            if (!rendered) {
                error = sdl_error("could not render a text");
                return false;
            }
            const int ascent = static_cast<int>(std::lround(TTF_FontAscent(font) * scale));
            pieces.push_back({std::move(rendered), x, baseline - ascent});
        }
        x += static_cast<int>(std::lround(w * scale));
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
