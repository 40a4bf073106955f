// Pixel tests of the drawing operations: a painter rasterises draw lists on
// a software renderer over an 800 x 600 ARGB surface, and the tests read the
// surface back. No display is needed; only the text renderer is started.
// Texts in other scripts need a font that has them: the scripts install
// a CJK font beside the board's.
#include "board_frame.hpp"
#include "display_text.hpp"
#include "draw_list.hpp"
#include "font_faces.hpp"
#include "painter.hpp"
#include "recording_canvas.hpp"
#include "software_window.hpp"
#include "todo_file.hpp"

#include <SDL.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace todo {
namespace {

constexpr int W = 800;
constexpr int H = 600;
constexpr color black{0, 0, 0};
constexpr color red{250, 100, 100};
constexpr color grey{50, 50, 50};

std::string describe(color c) {
    std::ostringstream os;
    os << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
    return os.str();
}

class painting : public testing::software_window {
  protected:
    // A list that starts with a black clear, as every frame does.
    static draw_list frame() {
        draw_list list(W, H);
        list.clear(black);
        return list;
    }

    // The whole picture, for byte-for-byte comparisons.
    std::vector<std::uint8_t> snapshot() const { return pixels_of(surface_); }

    // Compares every pixel of `area` (clipped to the window) with what
    // `expected` says; reports how many differ and the first few.
    void expect_area(rect area, const std::function<color(int, int)>& expected) const {
        int wrong = 0;
        std::ostringstream first;
        for (int y = std::max(0, area.y); y < std::min(H, area.y + area.h); ++y) {
            for (int x = std::max(0, area.x); x < std::min(W, area.x + area.w); ++x) {
                const color want = expected(x, y);
                const color got = at(x, y);
                if (got != want) {
                    if (++wrong <= 5) {
                        first << " (" << x << "," << y << ") is " << describe(got) << " not "
                              << describe(want) << ";";
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "pixels differ:" << first.str();
    }

    // The picture of one text drawn alone, in red, on a black frame.
    std::vector<std::uint8_t> picture_of(const std::string& text, point origin = {100, 100}) {
        draw_list list = frame();
        list.text(text, origin, red);
        paint(list);
        return snapshot();
    }

    // What SDL_ttf draws of a text with the board's font alone, in red, on
    // black: the picture of a text before any other font took part.
    static std::vector<std::uint8_t> board_font_alone(const std::string& text,
                                                      point origin = {100, 100}) {
        SDL_Surface* rendered =
            TTF_RenderUTF8_Blended(font_, text.c_str(), SDL_Color{red.r, red.g, red.b, 255});
        SDL_Surface* picture =
            SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_ARGB8888);
        std::vector<std::uint8_t> out;
        if (rendered != nullptr && picture != nullptr) {
            SDL_FillRect(picture, nullptr, SDL_MapRGB(picture->format, 0, 0, 0));
            SDL_Rect target{origin.x, origin.y, 0, 0};
            SDL_BlitSurface(rendered, nullptr, picture, &target);
            for (int y = 0; y < H; ++y) {
                const auto* row =
                    static_cast<const std::uint8_t*>(picture->pixels) + y * picture->pitch;
                out.insert(out.end(), row, row + 4 * W);
            }
        }
        SDL_FreeSurface(rendered);
        SDL_FreeSurface(picture);
        return out;
    }

    static color color_in(const std::vector<std::uint8_t>& picture, int x, int y) {
        const std::uint8_t* p = picture.data() + 4 * (static_cast<std::size_t>(y) * W + x);
        return {p[2], p[1], p[0]};
    }

    bool all_black() const {
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                if (at(x, y) != black) {
                    return false;
                }
            }
        }
        return true;
    }
};

rect grown(rect r, int by) {
    return {r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by};
}

// ------------------------------------------------------------- rectangles

TEST_F(painting, filled_rectangle_covers_exactly_its_pixels) {
    const color blue{20, 40, 240};
    const rect cases[] = {
        {100, 100, 50, 30}, {0, 0, 1, 1}, {790, 590, 20, 20}, {-5, -5, 10, 10}, {760, 10, 30, 30},
    };
    for (const rect r : cases) {
        SCOPED_TRACE(testing::outline(r, blue));
        draw_list list = frame();
        list.fill_rect(r, blue);
        paint(list);
        expect_area(grown(r, 3), [&](int x, int y) { return contains(r, {x, y}) ? blue : black; });
    }
}

TEST_F(painting, outline_is_four_pixels_inside_the_rectangle) {
    // Rectangles narrower or lower than 8 pixels have no hole left: their
    // bands overlap and cover them whole.
    const rect cases[] = {
        {100, 100, 50, 40}, {300, 300, 7, 5}, {400, 400, 8, 9}, {500, 200, 9, 9},
        {600, 100, 1, 1},   {0, 0, W, H},     {0, 0, 200, 50},  {780, 580, 40, 40},
    };
    for (const rect r : cases) {
        SCOPED_TRACE(testing::outline(r, grey));
        draw_list list = frame();
        list.outline_rect(r, grey);
        paint(list);
        expect_area(grown(r, 3), [&](int x, int y) {
            const bool inside = contains(r, {x, y});
            const bool in_band =
                x < r.x + 4 || x >= r.x + r.w - 4 || y < r.y + 4 || y >= r.y + r.h - 4;
            return inside && in_band ? grey : black;
        });
    }
}

// ------------------------------------------------------------------- lines

TEST_F(painting, axis_parallel_lines_are_four_pixels_wide_and_include_both_ends) {
    // A vertical line at x covers x-2 .. x+1, a horizontal one at y covers
    // y-2 .. y+1; along the line both end points are drawn.
    struct line_case {
        point a, b;
        rect covered;
    };
    const line_case cases[] = {
        {{200, 100}, {200, 300}, {198, 100, 4, 201}},
        {{200, 300}, {200, 100}, {198, 100, 4, 201}},
        {{100, 400}, {300, 400}, {100, 398, 201, 4}},
        {{300, 400}, {100, 400}, {100, 398, 201, 4}},
        // The board's divider of a 200-pixel column, running to the bottom edge.
        {{100, 50}, {100, H}, {98, 50, 4, H - 50}},
        // At the window's left edge only the right half can show.
        {{0, 200}, {0, 250}, {0, 200, 2, 51}},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(testing::line(c.a, c.b, grey));
        draw_list list = frame();
        list.line(c.a, c.b, grey);
        paint(list);
        expect_area(grown(c.covered, 4), [&](int x, int y) {
            return contains(c.covered, {x, y}) ? grey : black;
        });
    }
}

TEST_F(painting, slanted_lines_are_four_pixels_across_their_axis_and_stop_at_their_ends) {
    // Along its longer axis a slanted line has, at every step from one end
    // to the other, one run of exactly 4 pixels across, centred on the exact
    // axis as nearly as whole pixels allow; past its ends it has nothing.
    struct line_case {
        point a, b;
    };
    const line_case cases[] = {
        {{100, 100}, {300, 150}}, // shallow
        {{100, 100}, {150, 300}}, // steep
        {{300, 100}, {100, 300}}, // 45 degrees, right to left
        {{400, 500}, {700, 200}}, // 45 degrees, upwards
        {{600, 450}, {420, 400}}, // shallow, right to left and up
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(testing::line(c.a, c.b, grey));
        draw_list list = frame();
        list.line(c.a, c.b, grey);
        paint(list);

        const bool steep = std::abs(c.b.y - c.a.y) > std::abs(c.b.x - c.a.x);
        // major: coordinate along the longer axis; minor: across it.
        const auto pixel = [&](int major, int minor) {
            return steep ? at(minor, major) : at(major, minor);
        };
        const int major_a = steep ? c.a.y : c.a.x;
        const int major_b = steep ? c.b.y : c.b.x;
        const int minor_a = steep ? c.a.x : c.a.y;
        const int minor_b = steep ? c.b.x : c.b.y;
        const int lo = std::min(major_a, major_b);
        const int hi = std::max(major_a, major_b);
        const int minor_lo = std::min(minor_a, minor_b) - 6;
        const int minor_hi = std::max(minor_a, minor_b) + 6;

        for (int m = lo - 3; m <= hi + 3; ++m) {
            std::vector<int> lit;
            for (int n = minor_lo; n <= minor_hi; ++n) {
                const color p = pixel(m, n);
                if (p != black) {
                    EXPECT_EQ(p, grey) << "at major " << m << ", minor " << n;
                    lit.push_back(n);
                }
            }
            if (m < lo || m > hi) {
                EXPECT_TRUE(lit.empty()) << "pixels past the end, at major " << m;
                continue;
            }
            ASSERT_EQ(lit.size(), 4u) << "at major " << m;
            EXPECT_EQ(lit.back() - lit.front(), 3) << "run not contiguous at major " << m;
            const double axis = minor_a + double(minor_b - minor_a) * double(m - major_a) /
                                              double(major_b - major_a);
            EXPECT_LE(std::abs(axis - (lit.front() + 2)), 0.5 + 1e-9)
                << "run " << lit.front() << ".." << lit.back() << " not centred on " << axis;
        }
    }
}

// ------------------------------------------------------------------- texts

// Bounding box of the pixels that are not `background`.
rect box_of_pixels_not(const std::function<color(int, int)>& at, color background) {
    int x0 = W, y0 = H, x1 = -1, y1 = -1;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            if (at(x, y) != background) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    }
    return x1 < 0 ? rect{} : rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

TEST_F(painting, text_is_antialiased_in_its_colour_from_its_top_left_corner) {
    const point origin{100, 200};
    draw_list list = frame();
    list.text("Milk Wg", origin, red);
    paint(list);

    int exact = 0;
    int partial = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const color p = at(x, y);
            if (p == black) {
                continue;
            }
            if (p == red) {
                ++exact;
                continue;
            }
            // Edge pixels blend the text colour over black: every channel
            // holds the same share of the colour.
            ++partial;
            const double share = p.r / 250.0;
            ASSERT_GT(share, 0.0) << describe(p) << " at " << x << "," << y;
            ASSERT_LT(share, 1.0) << describe(p) << " at " << x << "," << y;
            EXPECT_NEAR(p.g, share * 100, 2.0) << describe(p) << " at " << x << "," << y;
            EXPECT_NEAR(p.b, share * 100, 2.0) << describe(p) << " at " << x << "," << y;
        }
    }
    EXPECT_GT(exact, 50);
    EXPECT_GT(partial, 20);

    const rect box = box_of_pixels_not([&](int x, int y) { return at(x, y); }, black);
    EXPECT_GE(box.x, origin.x);
    EXPECT_GE(box.y, origin.y);
    // The glyphs start near the corner, and stay within the font's line.
    EXPECT_LT(box.x, origin.x + 8);
    EXPECT_LT(box.y, origin.y + 12);
    EXPECT_LE(box.y + box.h, origin.y + TTF_FontHeight(font_));
}

TEST_F(painting, same_text_in_two_colours_keeps_each_colour) {
    const color green{100, 250, 100};
    draw_list list = frame();
    list.text("Milk", {100, 100}, red);
    list.text("Milk", {100, 300}, green);
    list.text("Milk", {100, 500}, red);
    paint(list);
    for (const auto& [y, want, other] :
         {std::tuple{100, red, green}, std::tuple{300, green, red}, std::tuple{500, red, green}}) {
        int wanted = 0;
        int others = 0;
        for (int py = y; py < y + 40; ++py) {
            for (int px = 100; px < 200; ++px) {
                wanted += at(px, py) == want;
                others += at(px, py) == other;
            }
        }
        EXPECT_GT(wanted, 50) << "at y " << y;
        EXPECT_EQ(others, 0) << "at y " << y;
    }
}

TEST_F(painting, text_has_no_background_box) {
    const color blue{20, 40, 240};
    const rect under{50, 150, 400, 100};
    draw_list list = frame();
    list.fill_rect(under, blue);
    list.text("Milk Wg", {100, 200}, red);
    paint(list);
    int w = 0, h = 0;
    ASSERT_EQ(TTF_SizeUTF8(font_, "Milk Wg", &w, &h), 0);
    const rect text_box{100, 200, w, std::min(h, under.y + under.h - 200)};
    int background_left = 0;
    for (int y = text_box.y; y < text_box.y + text_box.h; ++y) {
        for (int x = text_box.x; x < text_box.x + text_box.w; ++x) {
            EXPECT_NE(at(x, y), black) << "box painted at " << x << "," << y;
            background_left += at(x, y) == blue;
        }
    }
    EXPECT_GT(background_left, w * h / 2);
    int text_pixels = 0;
    for (int y = text_box.y; y < text_box.y + text_box.h; ++y) {
        for (int x = text_box.x; x < text_box.x + text_box.w; ++x) {
            text_pixels += at(x, y) == red;
        }
    }
    EXPECT_GT(text_pixels, 50);
}

TEST_F(painting, empty_and_zero_width_texts_draw_nothing) {
    const std::string cases[] = {
        "",
        "\u200B",             // zero width space
        "\u200B\u200C\u200D", // and the zero width (non-)joiners
    };
    for (const std::string& s : cases) {
        SCOPED_TRACE(::testing::PrintToString(s));
        draw_list list = frame();
        list.text(s, {100, 100}, red);
        list.text(s, {0, 0}, red);
        paint(list);
        EXPECT_TRUE(all_black());
    }
}

TEST_F(painting, nul_and_lone_surrogates_draw_as_replacement_characters) {
    const std::string fffd = "\xEF\xBF\xBD";
    const std::string nul(1, '\0');
    const std::string surrogate = "\xED\xA0\x80"; // U+D800 on its own
    struct text_case {
        std::string text;
        std::string drawn_as;
    };
    const text_case cases[] = {
        {"Mi" + nul + "lk", "Mi" + fffd + "lk"},
        {nul, fffd},
        {"Milk" + nul, "Milk" + fffd},
        {"Mi" + surrogate + "lk", "Mi" + fffd + "lk"},
        {surrogate + surrogate, fffd + fffd},
        {"a" + nul + surrogate + "b", "a" + fffd + fffd + "b"},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        draw_list bad = frame();
        bad.text(c.text, {100, 100}, red);
        paint(bad);
        const auto got = snapshot();

        draw_list good = frame();
        good.text(c.drawn_as, {100, 100}, red);
        paint(good);
        EXPECT_TRUE(got == snapshot()) << "differs from the text with U+FFFD";
        EXPECT_FALSE(all_black());
    }
}

TEST_F(painting, long_text_shows_what_the_whole_text_would_show) {
    // Only the part that can reach the window is rendered; what is seen must
    // be what the whole line would give, wherever the cut falls.
    std::string plain;
    std::string accented; // e + combining acute: two code points a letter
    std::string narrow;
    for (int i = 0; i < 300; ++i) {
        plain += "Wag ";
        accented += "e\xCC\x81x";
        narrow += "il.";
    }
    for (const std::string& s : {plain, accented, narrow}) {
        SCOPED_TRACE(s.substr(0, 12));
        draw_list list = frame();
        list.text(s, {10, 10}, red);
        paint(list);

        SDL_Surface* whole =
            TTF_RenderUTF8_Blended(font_, s.c_str(), SDL_Color{250, 100, 100, 255});
        ASSERT_NE(whole, nullptr) << TTF_GetError();
        SDL_Surface* expected =
            SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_NE(expected, nullptr);
        SDL_FillRect(expected, nullptr, SDL_MapRGB(expected->format, 0, 0, 0));
        SDL_SetSurfaceBlendMode(whole, SDL_BLENDMODE_BLEND);
        SDL_Rect target{10, 10, 0, 0};
        SDL_BlitSurface(whole, nullptr, expected, &target);
        int wrong_rows = 0;
        for (int y = 0; y < H; ++y) {
            const auto* a =
                static_cast<const std::uint8_t*>(surface_->pixels) + y * surface_->pitch;
            const auto* b =
                static_cast<const std::uint8_t*>(expected->pixels) + y * expected->pitch;
            wrong_rows += std::memcmp(a, b, 4 * W) != 0;
        }
        EXPECT_EQ(wrong_rows, 0);
        SDL_FreeSurface(expected);
        SDL_FreeSurface(whole);
    }
}

// ------------------------------------------------------- other scripts

char32_t first_code_point(std::string_view text) {
    std::size_t i = 0;
    return next_code_point(text, i);
}

// U+FFFD, written out, n times.
std::string replacement_characters(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += "\xEF\xBF\xBD";
    }
    return out;
}

// The columns and rows that hold a glyph's ink: one per run of columns with
// pixels not `background`, in the rows [top, top + height) of the picture.
struct ink_box {
    int left, right, top, bottom; // inclusive
};

std::vector<ink_box> glyph_boxes(const std::function<color(int, int)>& at, int top, int height,
                                 color background) {
    std::vector<ink_box> boxes;
    bool inside = false;
    for (int x = 0; x < W; ++x) {
        int first = -1;
        int last = -1;
        for (int y = top; y < top + height; ++y) {
            if (at(x, y) != background) {
                first = first < 0 ? y : first;
                last = y;
            }
        }
        if (first < 0) {
            inside = false;
            continue;
        }
        if (!inside) {
            boxes.push_back({x, x, first, last});
            inside = true;
        }
        ink_box& box = boxes.back();
        box.right = x;
        box.top = std::min(box.top, first);
        box.bottom = std::max(box.bottom, last);
    }
    return boxes;
}

TEST_F(painting, characters_the_board_font_lacks_are_drawn_from_a_font_that_has_them) {
    // Before any fallback, each of these was the board font's missing-glyph
    // box, pixel for pixel the same as a character no font has.
    const std::string cases[] = {
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", // 日本語
        "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", // 한국어
        "\xE2\x88\xB0",                         // ∰ (a mathematical symbol)
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        ASSERT_FALSE(TTF_GlyphIsProvided32(font_, first_code_point(text)))
            << "the board's font has this script itself";
        const auto drawn = picture_of(text);
        EXPECT_FALSE(all_black());
        EXPECT_FALSE(drawn == picture_of(replacement_characters(code_point_count(text))))
            << "drawn as U+FFFD";
        EXPECT_FALSE(drawn == board_font_alone(text)) << "drawn as the board font's boxes";
    }
    // Each character its own glyph, not one box for all.
    EXPECT_FALSE(picture_of("\xE6\x97\xA5") == picture_of("\xE6\x9C\xAC")) << "日 and 本 alike";
}

TEST_F(painting, code_points_no_font_has_are_drawn_as_the_replacement_character) {
    struct text_case {
        std::string text;
        std::string drawn_as;
    };
    const std::string fffd = replacement_characters(1);
    const text_case cases[] = {
        {"a\xCD\xB8z", "a" + fffd + "z"},          // U+0378, unassigned
        {"\xF4\x8F\xBF\xBD", fffd},                // U+10FFFD, private use
        {"\xEE\x80\x80\xEE\x80\x80", fffd + fffd}, // U+E000 twice
        // A combining mark goes with the character it sits on.
        {"x\xCD\xB8\xCC\x81y", "x" + fffd + "y"},
        {"tab\there", "tab" + fffd + "here"},
        {"\xE6\x97\xA5\xCD\xB8z", "\xE6\x97\xA5" + fffd + "z"}, // among fallback text
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        const auto drawn = picture_of(c.text);
        EXPECT_FALSE(all_black());
        EXPECT_TRUE(drawn == picture_of(c.drawn_as)) << "differs from the text with U+FFFD";
    }
}

TEST_F(painting, board_font_draws_every_character_it_has_in_a_mixed_text) {
    // The Latin part of a mixed text is the board font's own picture of it,
    // starting right where the fallback text before it ends.
    struct mixed_case {
        std::string before; // of one fallback font
        std::string latin;
        std::string after;
    };
    const mixed_case cases[] = {
        {"", "Milk \xC3\xA9t\xC3\xA9 ", "\xE6\x97\xA5\xE6\x9C\xAC"}, // Milk été 日本
        {"\xE6\x97\xA5\xE6\x9C\xAC", " Milk", ""},                   // 日本 Milk
        {"\xE2\x88\xB0", "Wg", "\xE8\xAA\x9E"},                      // ∰Wg語
    };
    font_faces faces(font_);
    const point origin{100, 100};
    for (const mixed_case& c : cases) {
        SCOPED_TRACE(c.before + c.latin + c.after);
        int before_w = 0;
        int latin_w = 0;
        int h = 0;
        if (!c.before.empty()) {
            const int face = faces.face_for(first_code_point(c.before));
            ASSERT_GT(face, font_faces::board_face);
            ASSERT_EQ(TTF_SizeUTF8(faces.font(face), c.before.c_str(), &before_w, &h), 0);
        }
        ASSERT_EQ(TTF_SizeUTF8(font_, c.latin.c_str(), &latin_w, &h), 0);
        const point latin_at{origin.x + before_w, origin.y};
        const auto alone = board_font_alone(c.latin, latin_at);
        picture_of(c.before + c.latin + c.after, origin);
        expect_area({latin_at.x, 0, latin_w, H},
                    [&](int x, int y) { return color_in(alone, x, y); });
        // and the rest is drawn on either side.
        const auto ink = [&](int from, int to) {
            int lit = 0;
            for (int y = 0; y < H; ++y) {
                for (int x = from; x < to; ++x) {
                    lit += at(x, y) != black;
                }
            }
            return lit;
        };
        EXPECT_EQ(ink(origin.x, latin_at.x) > 50, !c.before.empty());
        EXPECT_EQ(ink(latin_at.x + latin_w, W) > 50, !c.after.empty());
    }
}

TEST_F(painting, mixed_scripts_sit_on_the_board_fonts_baseline) {
    // Each glyph's ink, drawn by whichever font has it, must be where that
    // font puts it below its own ascent, counted from the board font's
    // baseline: the fonts' baselines line up, while their ascents differ.
    // Spaced, so that each glyph's ink stands apart from the next; the
    // spaces are the board font's, so the fonts alternate.
    const std::string text =
        "a \xC3\xA9 \xE6\x97\xA5 \xE6\x9C\xAC \xF0\x9F\x99\x82 x"; // a é 日 本 🙂 x
    const point origin{100, 200};
    picture_of(text, origin);
    const auto boxes = glyph_boxes([&](int x, int y) { return at(x, y); }, 0, H, black);

    font_faces faces(font_);
    const int baseline = origin.y + TTF_FontAscent(font_);
    std::vector<char32_t> glyphs;
    for (std::size_t i = 0; i < text.size();) {
        if (const char32_t cp = next_code_point(text, i); cp != U' ') {
            glyphs.push_back(cp);
        }
    }
    ASSERT_EQ(boxes.size(), glyphs.size()) << "glyphs not told apart by their ink";
    std::vector<_TTF_Font*> fonts;
    for (std::size_t k = 0; k < glyphs.size(); ++k) {
        int face = faces.face_for(glyphs[k]);
        char32_t drawn = glyphs[k];
        if (face == font_faces::no_face) {
            drawn = 0xFFFD;
            face = std::max(faces.face_for(drawn), font_faces::board_face);
        }
        _TTF_Font* font = faces.font(face);
        SCOPED_TRACE(::testing::Message()
                     << "glyph " << k << " U+" << std::hex << static_cast<unsigned>(drawn));
        std::string one;
        append_code_point(one, drawn);
        SDL_Surface* alone = TTF_RenderUTF8_Blended(font, one.c_str(), {255, 255, 255, 255});
        ASSERT_NE(alone, nullptr) << TTF_GetError();
        const auto parts = glyph_boxes(
            [&](int x, int y) {
                if (x >= alone->w || y >= alone->h) {
                    return black;
                }
                std::uint32_t v = 0;
                std::memcpy(
                    &v, static_cast<const std::uint8_t*>(alone->pixels) + y * alone->pitch + 4 * x,
                    sizeof v);
                return (v >> 24) != 0 ? color{255, 255, 255} : black;
            },
            0, alone->h, black);
        ASSERT_FALSE(parts.empty());
        int own_top = parts.front().top;
        int own_bottom = parts.front().bottom;
        for (const ink_box& part : parts) {
            own_top = std::min(own_top, part.top);
            own_bottom = std::max(own_bottom, part.bottom);
        }
        const int own_baseline = TTF_FontAscent(font);
        // A font of colour bitmaps is drawn at its own size and scaled to
        // the board's, which may move an edge of the ink by a pixel.
        const double scale = faces.scale(face);
        const auto scaled = [&](int y) { return static_cast<int>(std::lround(y * scale)); };
        const int slack = scale == 1.0 ? 0 : 1;
        const int top = std::max(baseline + scaled(own_top - own_baseline), origin.y);
        const int bottom = baseline + scaled(own_bottom + 1 - own_baseline) - 1;
        SDL_FreeSurface(alone);
        EXPECT_NEAR(boxes[k].top, top, slack);
        EXPECT_NEAR(boxes[k].bottom, bottom, slack);
        fonts.push_back(font);
    }
    // The text uses more than one font, and more than one ascent.
    EXPECT_NE(fonts.front(), fonts[2]) << "日 drawn by the board font";
}

TEST_F(painting, long_mixed_text_shows_what_the_whole_text_would_show) {
    // Cut at this window's edge, a text of several fonts must show what a
    // painter for a window three times as wide shows of it in the same
    // columns: the runs before the edge whole, the one across it cut late
    // enough.
    // Long runs crossing the edge, in a fallback font and in the board's,
    // and runs of a character or two.
    std::string latin_then_cjk = "Wag ";
    std::string cjk_then_latin = "\xE6\x97\xA5\xE6\x9C\xAC"; // 日本
    std::string marks_on_both;                               // e + acute and 日 + acute
    std::string three_fonts;                                 // W, ∰ and 語
    // Right to left, where the part that shows is the run's end: Arabic
    // words (joined), and Hebrew after Latin.
    std::string arabic;
    std::string latin_then_hebrew = "Wag ";
    for (int i = 0; i < 200; ++i) {
        latin_then_cjk += "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
        cjk_then_latin += " Wag il.";
        marks_on_both += "e\xCC\x81\xE6\x97\xA5\xCC\x81";
        three_fonts += "W\xE2\x88\xB0\xE8\xAA\x9E";
        arabic += "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 ";    // مرحبا
        latin_then_hebrew += "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D "; // שלום
    }
    constexpr int wide = 3 * W;
    SDL_Surface* large = SDL_CreateRGBSurfaceWithFormat(0, wide, H, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(large, nullptr) << SDL_GetError();
    SDL_Renderer* large_renderer = SDL_CreateSoftwareRenderer(large);
    ASSERT_NE(large_renderer, nullptr) << SDL_GetError();
    {
        painter wide_painter(large_renderer, font_, wide);
        for (const std::string& s : {latin_then_cjk, cjk_then_latin, marks_on_both, three_fonts,
                                     arabic, latin_then_hebrew}) {
            SCOPED_TRACE(s.substr(0, 24));
            for (const int x : {10, 0, 37}) {
                const auto narrow = picture_of(s, {x, 10});
                draw_list list(wide, H);
                list.clear(black);
                list.text(s, {x, 10}, red);
                std::string error;
                ASSERT_TRUE(wide_painter.paint(list, error)) << error;
                SDL_RenderFlush(large_renderer);
                int wrong_rows = 0;
                for (int y = 0; y < H; ++y) {
                    const auto* row =
                        static_cast<const std::uint8_t*>(large->pixels) + y * large->pitch;
                    wrong_rows += std::memcmp(row, narrow.data() + 4 * W * y, 4 * W) != 0;
                }
                EXPECT_EQ(wrong_rows, 0) << "at x " << x;
            }
        }
    }
    SDL_DestroyRenderer(large_renderer);
    SDL_FreeSurface(large);
}

// ------------------------------------------------------------- text cache

TEST_F(painting, text_cache_stays_bounded_and_redraws_evicted_texts_alike) {
    // Short texts, so the bound on entries is reached before the one on
    // pixels; twice as many as it allows, so that the first is evicted.
    const auto text_number = [](int i) { return std::to_string(i); };
    const auto draw_alone = [&](const std::string& s) {
        draw_list list = frame();
        list.text(s, {10, 10}, red);
        paint(list);
        return snapshot();
    };
    const auto first = draw_alone(text_number(0));

    const int count = 2 * static_cast<int>(painter::max_cached_texts);
    for (int batch = 0; batch * 100 < count; ++batch) {
        draw_list list = frame();
        for (int i = batch * 100; i < batch * 100 + 100; ++i) {
            list.text(text_number(i), {(i % 7) * 100, (i % 17) * 35}, red);
        }
        paint(list);
        ASSERT_LE(painter_->cached_texts(), painter::max_cached_texts) << "after batch " << batch;
    }
    EXPECT_EQ(painter_->cached_texts(), painter::max_cached_texts);
    EXPECT_TRUE(draw_alone(text_number(0)) == first) << "an evicted text comes back different";
}

TEST_F(painting, text_cache_is_bounded_by_pixels_as_well) {
    // Each of these texts runs past the window's right edge, so each image
    // is at least a window wide and a line high.
    const long long least_pixels_each = static_cast<long long>(W) * TTF_FontHeight(font_);
    const int count = 3000;
    // Enough of them to pass the bound on pixels, and more than it allows
    // would stay if only the bound on entries held.
    ASSERT_GT(count * least_pixels_each, painter::max_cached_pixels);
    ASSERT_GT(static_cast<long long>(painter::max_cached_texts) * least_pixels_each,
              painter::max_cached_pixels);
    for (int i = 0; i < count; ++i) {
        draw_list list = frame();
        list.text(std::to_string(i) + std::string(120, 'W'), {0, 0}, red);
        paint(list);
    }
    EXPECT_LE(static_cast<long long>(painter_->cached_texts()) * least_pixels_each,
              painter::max_cached_pixels);
    EXPECT_GT(painter_->cached_texts(), 0u);
}

TEST_F(painting, text_cache_stays_bounded_with_texts_of_several_fonts) {
    // A text of several runs is one entry, counted by the pixels of its one
    // image; evicted, it comes back the same.
    const auto text_number = [](int i) {
        return std::to_string(i) + "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E" + std::string(60, 'W');
    };
    const long long least_pixels_each = static_cast<long long>(W) * TTF_FontHeight(font_);
    const auto first = picture_of(text_number(0), {0, 0});
    const int count = 3000;
    ASSERT_GT(count * least_pixels_each, painter::max_cached_pixels);
    for (int i = 0; i < count; ++i) {
        draw_list list = frame();
        list.text(text_number(i), {0, 0}, red);
        paint(list);
    }
    EXPECT_LE(static_cast<long long>(painter_->cached_texts()) * least_pixels_each,
              painter::max_cached_pixels);
    EXPECT_GT(painter_->cached_texts(), 0u);
    EXPECT_TRUE(picture_of(text_number(0), {0, 0}) == first)
        << "an evicted text comes back different";
}

// ------------------------------------------------ when memory runs short

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's own count; GCC ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// The bytes the heap has handed out and not taken back, as the allocator
// in use counts them: the sanitizer's own where it runs.
std::size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

TEST_F(painting, released_drawing_memory_is_given_back) {
    // What the window frees before the save: the painter with its text
    // images and fallback fonts, and the board font with its glyph images.
    painter_.reset();
    const std::size_t at_rest = heap_in_use();

    // A board's worth of distinct texts, of many glyphs and two fonts,
    // fills the text cache towards its bound.
    painter_ = std::make_unique<painter>(renderer_, font_, W);
    for (int i = 0; i < 400; ++i) {
        draw_list list = frame();
        std::string text = std::to_string(i) + " \xE6\x97\xA5 ";
        for (int c = 0; c < 60; ++c) {
            text += static_cast<char>(0x21 + (i * 7 + c * 13) % 94);
        }
        list.text(text, {0, 0}, red);
        paint(list);
    }
    const std::size_t drawing = heap_in_use();
    ASSERT_GT(drawing, at_rest + (std::size_t{8} << 20)) << "the texts took less than expected";

    std::unique_ptr<painter> alone = std::move(painter_);
    alone.reset();
    const std::size_t without_painter = heap_in_use();
    painter_ = std::make_unique<painter>(renderer_, font_, W);
    release_drawing_memory(painter_, font_);
    const std::size_t released = heap_in_use();
    EXPECT_EQ(painter_, nullptr);
    EXPECT_EQ(font_, nullptr);
    EXPECT_LT(without_painter, at_rest + (std::size_t{1} << 20))
        << "the text images were not freed with the painter";
    // The glyph images the board font held go with it; all that stays of
    // the drawing is what fontconfig keeps of its lookups.
    EXPECT_LT(released + (std::size_t{64} << 10), without_painter) << "the glyph images stayed";
    EXPECT_LT(released, at_rest + (std::size_t{64} << 10));

    // The rest of the suite draws with the font.
    std::string error;
    font_ = open_board_font(error);
    ASSERT_NE(font_, nullptr) << error;
    painter_ = std::make_unique<painter>(renderer_, font_, W);
}

// SDL's allocator, refusing every block of `refused_from` bytes or more
// while `refusing`: how a text image that finds no memory is made.
struct refusing_allocator {
    static inline bool refusing = false;
    static constexpr std::size_t refused_from = std::size_t{16} << 10;
    static inline SDL_malloc_func malloc_ = nullptr;
    static inline SDL_calloc_func calloc_ = nullptr;
    static inline SDL_realloc_func realloc_ = nullptr;
    static inline SDL_free_func free_ = nullptr;

    static void* malloc(std::size_t size) {
        return refusing && size >= refused_from ? nullptr : malloc_(size);
    }
    static void* calloc(std::size_t n, std::size_t size) {
        return refusing && n * size >= refused_from ? nullptr : calloc_(n, size);
    }
    static void* realloc(void* p, std::size_t size) {
        return refusing && size >= refused_from ? nullptr : realloc_(p, size);
    }
    static void free(void* p) { free_(p); }

    // SDL's own functions stay the ones every block goes back to, so
    // blocks from before and after mix freely.
    refusing_allocator() {
        SDL_GetOriginalMemoryFunctions(&malloc_, &calloc_, &realloc_, &free_);
        SDL_SetMemoryFunctions(malloc, calloc, realloc, free);
    }
    ~refusing_allocator() {
        refusing = false;
        SDL_SetMemoryFunctions(malloc_, calloc_, realloc_, free_);
    }
};

TEST_F(painting, a_text_image_that_finds_no_memory_is_drawn_as_nothing_and_made_later) {
    const std::string text = "A text whose image finds no memory";
    const rect box{500, 400, 100, 50};
    const auto whole_frame = [&] {
        draw_list list = frame();
        list.fill_rect(box, grey);
        list.text(text, {10, 100}, red);
        list.text("ok", {10, 300}, red);
        return list;
    };
    paint(whole_frame());
    const auto whole = snapshot();

    // A new painter, with the small text's image made before memory runs
    // short and the long one's not yet.
    painter_ = std::make_unique<painter>(renderer_, font_, W);
    {
        draw_list list = frame();
        list.fill_rect(box, grey);
        list.text("ok", {10, 300}, red);
        paint(list);
    }
    const auto without_text = snapshot();
    const refusing_allocator allocator;
    refusing_allocator::refusing = true;
    std::string error;
    EXPECT_TRUE(painter_->paint(whole_frame(), error)) << error;
    SDL_RenderFlush(renderer_);
    EXPECT_TRUE(snapshot() == without_text) << "the text without an image was drawn as something";
    EXPECT_EQ(painter_->text_width(text, red), 0);

    // Memory back: the next frame makes the image and shows the text.
    refusing_allocator::refusing = false;
    paint(whole_frame());
    EXPECT_TRUE(snapshot() == whole) << "the text did not come back once memory did";
}

TEST_F(painting, few_fallback_fonts_stay_open_and_a_reopened_one_draws_alike) {
    // With room for one open fallback font, texts that alternate between
    // two of them close and reopen each in turn.
    font_faces faces(font_);
    const int cjk_face = faces.face_for(U'\u65E5');
    const int symbol_face = faces.face_for(U'\u2230');
    if (cjk_face <= font_faces::board_face || symbol_face <= font_faces::board_face ||
        cjk_face == symbol_face) {
        GTEST_SKIP() << "needs two fallback fonts: one for 日, another for ∰";
    }
    painter_ = std::make_unique<painter>(renderer_, font_, W, 1);
    std::vector<std::uint8_t> first;
    for (int i = 0; i < 6; ++i) {
        // A new text each time, so that none comes from the text cache.
        const std::string number = std::to_string(i);
        const auto cjk = picture_of("\xE6\x97\xA5\xE6\x9C\xAC" + std::string(i, ' '));
        EXPECT_LE(painter_->open_fallback_fonts(), 1u);
        picture_of("\xE2\x88\xB0" + number);
        EXPECT_LE(painter_->open_fallback_fonts(), 1u);
        if (i == 0) {
            first = cjk;
        } else {
            EXPECT_TRUE(cjk == first) << "reopened font draws another picture, round " << i;
        }
    }
}

// ------------------------------------------- culled list, same picture

thing make_thing(std::string text, bool done) {
    return {std::move(text), done, {}};
}

board board_of(int groups, int things, bool long_texts) {
    board::builder built;
    const char* names[] = {"Work", "Home", "A very long group name", "Shop", "Ideas"};
    for (int g = 0; g < groups; ++g) {
        std::vector<thing> list;
        for (int t = 0; t < things; ++t) {
            std::string text =
                long_texts && t % 3 == 0 ? "Remember the milk and the eggs " : "Call";
            text += std::to_string(t);
            list.push_back(make_thing(std::move(text), (t + g) % 4 == 1));
        }
        built.add(std::string(names[g % 5]) + std::to_string(g), std::move(list));
    }
    return built.take();
}

void replay(const testing::call& k, draw_list& list) {
    switch (k.type) {
    case testing::call::kind::clear:
        list.clear(k.c);
        break;
    case testing::call::kind::fill_rect:
        list.fill_rect(k.r, k.c);
        break;
    case testing::call::kind::outline_rect:
        list.outline_rect(k.r, k.c);
        break;
    case testing::call::kind::line:
        list.line(k.a, k.b, k.c);
        break;
    case testing::call::kind::text:
        list.text(k.text, k.a, k.c, k.r);
        break;
    }
}

// A point at distance d from one of the window's edges (negative: outside
// it), `along` pixels along that edge.
point near_edge(int edge, int d, int along) {
    switch (edge) {
    case 0:
        return {d, along};
    case 1:
        return {W - 1 - d, along};
    case 2:
        return {along, d};
    default:
        return {along, H - 1 - d};
    }
}

color colour_number(int i) {
    const auto v = static_cast<std::uint8_t>(40 + (i * 37) % 200);
    return {v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(60 + (i * 11) % 190)};
}

// Small shapes of every kind just inside, on and just outside each edge of
// the window, far enough apart not to cover one another.
std::vector<testing::call> shapes_around_the_edges() {
    std::vector<testing::call> calls{{testing::call::kind::clear, black, {}, {}, {}, {}}};
    int n = 0;
    for (int edge = 0; edge < 4; ++edge) {
        int along = 8;
        for (int d : {-6, -5, -4, -3, -2, -1, 0, 1, 3}) {
            const auto p = [&] { return near_edge(edge, d, along); };
            calls.push_back(testing::fill({p().x, p().y, 5, 5}, colour_number(++n)));
            along += 10;
            calls.push_back(testing::outline({p().x, p().y, 6, 6}, colour_number(++n)));
            along += 10;
            calls.push_back(testing::line(p(), {p().x, p().y + 3}, colour_number(++n)));
            along += 10;
            calls.push_back(testing::line(p(), {p().x + 3, p().y}, colour_number(++n)));
            along += 10;
            calls.push_back(testing::line(p(), {p().x - 3, p().y + 3}, colour_number(++n)));
            along += 12;
        }
    }
    return calls;
}

// Texts starting just inside, on and just outside each edge.
std::vector<testing::call> texts_around_the_edges() {
    std::vector<testing::call> calls{{testing::call::kind::clear, black, {}, {}, {}, {}}};
    int n = 0;
    const std::pair<int, std::vector<int>> edges[] = {
        {0, {-40, -20, -10, -3, 0, 3}},
        {1, {-1, 0, 1, 2, 5, 10}},
        {2, {-30, -20, -10, -3, 0, 3}},
        {3, {-1, 0, 3, 6, 10, 20, 30}},
    };
    for (const auto& [edge, distances] : edges) {
        int along = 20;
        for (int d : distances) {
            calls.push_back(
                testing::text("Wg", near_edge(edge, d, along), colour_number(++n), {0, 0, W, H}));
            along += edge < 2 ? 40 : 60;
        }
    }
    return calls;
}

// A line repeated with a culled call between, then over a visible one.
std::vector<testing::call> repeated_lines() {
    const testing::call divider = testing::line({400, 50}, {400, H}, grey);
    return {
        {testing::call::kind::clear, black, {}, {}, {}, {}},
        divider,
        testing::text("below", {400, H}, red, {0, 0, W, H}), // culled
        divider,                                             // so this one is dropped
        testing::fill({390, 300, 20, 20}, red),
        divider, // drawn again over the fill
        testing::line({100, 100}, {300, 200}, red),
        testing::outline({100, 700, 10, 10}, grey),
        testing::line({100, 100}, {300, 200}, red),
        testing::line({100, 100}, {300, 200}, grey), // the same line, another colour
    };
}

TEST_F(painting, culled_draw_list_paints_the_same_picture_as_every_call) {
    struct board_case {
        const char* name;
        todo::board board;
    };
    board_case cases[] = {
        {"3 groups of 15, rows below the window", board_of(3, 15, true)},
        {"8 groups: checkboxes cut by the right edge, done texts outside", board_of(8, 12, true)},
        {"25 groups: add buttons left of their columns", board_of(25, 3, false)},
        {"1 group of 30", board_of(1, 30, true)},
        {"7 groups, uneven columns", board_of(7, 13, true)},
    };
    constexpr int margin = 64;
    std::vector<std::pair<std::string, std::vector<testing::call>>> call_lists;
    for (board_case& c : cases) {
        testing::recording_canvas recorder;
        recorder.clear(black);
        text_entry entry;
        edit_history history;
        board_frame(recorder, c.board, history, frame_input{}, entry);
        call_lists.emplace_back(c.name, std::move(recorder.calls));
    }
    call_lists.emplace_back("shapes around the window's edges", shapes_around_the_edges());
    call_lists.emplace_back("texts around the window's edges", texts_around_the_edges());
    call_lists.emplace_back("repeated lines", repeated_lines());

    for (const auto& [name, calls] : call_lists) {
        SCOPED_TRACE(name);

        draw_list culled(W, H);
        for (const testing::call& k : calls) {
            replay(k, culled);
        }
        EXPECT_LT(culled.commands().size(), calls.size()) << "nothing was culled";
        paint(culled);
        const auto from_culled = snapshot();

        // Every call on its own, moved onto a larger surface by a margin on
        // each side and painted from a list too large to cull anything; the
        // window is the part of it inside the margins.
        SDL_Surface* large = SDL_CreateRGBSurfaceWithFormat(0, W + 2 * margin, H + 2 * margin, 32,
                                                            SDL_PIXELFORMAT_ARGB8888);
        ASSERT_NE(large, nullptr) << SDL_GetError();
        SDL_Renderer* large_renderer = SDL_CreateSoftwareRenderer(large);
        ASSERT_NE(large_renderer, nullptr) << SDL_GetError();
        {
            painter every_call(large_renderer, font_, W + 2 * margin);
            for (testing::call k : calls) {
                k.r.x += margin;
                k.r.y += margin;
                k.a = {k.a.x + margin, k.a.y + margin};
                k.b = {k.b.x + margin, k.b.y + margin};
                draw_list one(1 << 30, 1 << 30);
                replay(k, one);
                // Only a text wholly outside its clip is left out.
                ASSERT_EQ(one.commands().size(),
                          k.type == testing::call::kind::text &&
                                  (k.a.x >= k.r.x + k.r.w || k.a.y >= k.r.y + k.r.h)
                              ? 0u
                              : 1u)
                    << k;
                std::string error;
                ASSERT_TRUE(every_call.paint(one, error)) << error;
            }
        }
        SDL_RenderFlush(large_renderer);
        std::vector<std::uint8_t> from_every_call;
        for (int y = margin; y < margin + H; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(large->pixels) + y * large->pitch;
            from_every_call.insert(from_every_call.end(), row + 4 * margin, row + 4 * (margin + W));
        }
        SDL_DestroyRenderer(large_renderer);
        SDL_FreeSurface(large);
        EXPECT_TRUE(from_culled == from_every_call) << "the culled list paints another picture";
    }
}

// ------------------------------------------- scroll cue and focus ring

TEST_F(painting, scroll_cue_and_focus_ring_read_on_black) {
    // Two columns: the first of 30 things scrolled to its eleventh, with the
    // focus on its thirteenth (the third row as shown); the second fits.
    todo::board b = board_of(2, 30, false);
    b[1].things.resize(5);
    board_view view;
    view.scroll.columns = {{10, 0}, {0, 0}};
    view.focus = {true, 0, 12};
    draw_list_canvas canvas(W, H);
    canvas.clear(black);
    text_entry entry;
    edit_history history;
    board_frame(canvas, b, history, frame_input{}, entry, view);
    paint(canvas.list);

    const rect cue = scroll_cue_rect(column_at(0, 2), 30, 10);
    ASSERT_GT(cue.h, 0);
    // Every pixel of the bar, and nothing else in the window, in its colour:
    // the text and the lines around it keep theirs.
    int cue_pixels = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            cue_pixels += at(x, y) == scroll_cue_color;
        }
    }
    EXPECT_EQ(cue_pixels, cue.w * cue.h) << "the second column, which fits, has no bar";
    expect_area(cue, [](int, int) { return scroll_cue_color; });
    // Black on either side of it, the column's outline to its right.
    const int mid = cue.y + cue.h / 2;
    EXPECT_EQ(at(cue.x - 1, mid), black);
    EXPECT_EQ(at(cue.x + cue.w, mid), black);
    EXPECT_EQ(at(399, mid), grey);

    // The ring covers the focused row's own outline in its colour.
    const rect row = row_rect(column_at(0, 2), row_top(2));
    expect_area(row, [&](int x, int y) {
        const bool in_band =
            x < row.x + 4 || x >= row.x + row.w - 4 || y < row.y + 4 || y >= row.y + row.h - 4;
        return in_band ? focus_ring_color : at(x, y);
    });
    EXPECT_EQ(at(row.x + 2, row.y - 2), grey) << "the row above keeps its outline";
}

} // namespace
} // namespace todo
