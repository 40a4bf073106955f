// Pixel tests of texts in scripts that need shaping and a direction of
// their own: each is compared with what Pango draws of it in the same fonts
// at the same size, by its ink column by column, and each is checked to stay
// inside its row and its column on the board. Needs the fonts the scripts
// install (an Arabic, a Devanagari and a Thai face, a colour emoji font) and
// Pango's pango-view with ImageMagick's convert; a case whose script no
// installed font has is skipped, as is the comparison without pango-view.
#include "board_frame.hpp"
#include "draw_list.hpp"
#include "font_faces.hpp"
#include "painter.hpp"
#include "software_window.hpp"
#include "text_runs.hpp"
#include "todo_file.hpp"

#include <SDL.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace todo {
namespace {

constexpr color black{0, 0, 0};
constexpr color white{255, 255, 255};

struct script_case {
    const char* name;
    std::string text;
};

// Each needs shaping (joining, reordering, conjuncts, stacked marks or
// ligatures) or a direction of its own, or both.
const script_case script_cases[] = {
    {"Arabic", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7"
               "\xD9\x84\xD9\x85"}, // مرحبا بالعالم
    {"Hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D"}, // שלום עולם
    {"Devanagari",
     "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87 "
     "\xE0\xA4\xA6\xE0\xA5\x81\xE0\xA4\xA8\xE0\xA4\xBF\xE0\xA4\xAF\xE0\xA4\xBE"}, // नमस्ते दुनिया
    {"Thai", "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5\xE0\xB8\x84"
             "\xE0\xB8\xA3\xE0\xB8\xB1\xE0\xB8\x9A"},         // สวัสดีครับ
    {"Latin and Arabic", "Tea \xD8\xB4\xD8\xA7\xD9\x8A hot"}, // Tea شاي hot
    {"Arabic and Latin", "\xD8\xB4\xD8\xA7\xD9\x8A tea 42"},  // شاي tea 42
    // thumbs up with a skin tone, woman technologist (a ZWJ sequence),
    // family of three (another), a flag
    {"emoji", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"
              "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
              "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"},
};

double luminance(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// Ink per column: the sum of the luminance of a picture's pixels over each
// column, for a picture of a light text on black.
using ink_profile = std::vector<double>;

// Drops the empty columns on either side.
ink_profile trimmed(ink_profile ink) {
    const auto lit = [](double v) { return v > 1.0; };
    const auto first = std::find_if(ink.begin(), ink.end(), lit);
    const auto last = std::find_if(ink.rbegin(), ink.rend(), lit).base();
    return first < last ? ink_profile(first, last) : ink_profile{};
}

// Pearson's correlation of two profiles laid side by side from their first
// column, the shorter padded with empty columns; the best over shifts of up
// to two columns, as two rasterisers may round a glyph's position apart.
double correlation(const ink_profile& a, const ink_profile& b) {
    double best = -1;
    for (int shift = -2; shift <= 2; ++shift) {
        const int n = static_cast<int>(std::max(a.size(), b.size())) + 2;
        const auto value = [](const ink_profile& p, int i) {
            return i >= 0 && i < static_cast<int>(p.size()) ? p[static_cast<std::size_t>(i)] : 0.0;
        };
        double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
        for (int i = -2; i < n; ++i) {
            const double x = value(a, i);
            const double y = value(b, i + shift);
            sa += x;
            sb += y;
            saa += x * x;
            sbb += y * y;
            sab += x * y;
        }
        const double count = n + 2;
        const double cov = sab - sa * sb / count;
        const double var = (saa - sa * sa / count) * (sbb - sb * sb / count);
        if (var > 0) {
            best = std::max(best, cov / std::sqrt(var));
        }
    }
    return best;
}

bool have_command(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// What Pango draws of `text` in the font list `families` at `pixels`
// pixels, white on black, hinted fully as SDL_ttf hints: its ink per
// column, empty when pango-view or convert failed.
ink_profile pango_ink(const std::string& text, const std::string& families, int pixels) {
    const std::string dir = ::testing::TempDir();
    const std::string text_file = dir + "/pango_text.txt";
    const std::string png = dir + "/pango_text.png";
    const std::string ppm = dir + "/pango_text.ppm";
    std::ofstream(text_file, std::ios::binary) << text;
    const std::string command = "pango-view -q --pixels --margin=0 --background=black "
                                "--foreground=white --hinting=full --hint-metrics=on "
                                "--antialias=gray --font='" +
                                families + " " + std::to_string(pixels) + "' -o '" + png + "' '" +
                                text_file + "' && convert '" + png + "' -depth 8 'ppm:" + ppm + "'";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    std::ifstream in(ppm, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    in >> magic >> w >> h >> maxval;
    in.get();
    if (magic != "P6" || w <= 0 || h <= 0 || maxval != 255) {
        return {};
    }
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    ink_profile ink(static_cast<std::size_t>(w), 0.0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = rgb.data() + 3 * (static_cast<std::size_t>(y) * w + x);
            ink[static_cast<std::size_t>(x)] += luminance(p[0], p[1], p[2]);
        }
    }
    return ink;
}

class drawing_scripts : public testing::software_window {
  protected:
    void paint_text(const std::string& text, point at, color c) {
        draw_list list(window_width, window_height);
        list.clear(black);
        list.text(text, at, c);
        paint(list);
    }

    std::vector<color> picture() const {
        std::vector<color> out;
        out.reserve(static_cast<std::size_t>(window_width) * window_height);
        for (int y = 0; y < window_height; ++y) {
            for (int x = 0; x < window_width; ++x) {
                out.push_back(at(x, y));
            }
        }
        return out;
    }

    ink_profile board_ink() const {
        ink_profile ink(window_width, 0.0);
        for (int y = 0; y < window_height; ++y) {
            for (int x = 0; x < window_width; ++x) {
                const color c = at(x, y);
                ink[static_cast<std::size_t>(x)] += luminance(c.r, c.g, c.b);
            }
        }
        return ink;
    }

    // The families of the faces that draw `text`, the board's font first,
    // as a Pango font list: Pango then takes each character from the first
    // of them that has it, as the board does.
    static std::string families_of(const std::string& text) {
        font_faces faces(font_);
        std::vector<std::string> names{faces.family(font_faces::board_face)};
        for (const text_run& run : lay_out_text(faces, text).runs) {
            const std::string name = faces.family(run.face);
            if (std::find(names.begin(), names.end(), name) == names.end()) {
                names.push_back(name);
            }
        }
        std::string list;
        for (const std::string& name : names) {
            list += (list.empty() ? "" : ",") + name;
        }
        return list;
    }

    // Skips a case whose script no installed font draws.
    static bool drawable(const std::string& text) {
        font_faces faces(font_);
        for (std::size_t i = 0; i < text.size();) {
            const char32_t cp = next_code_point(text, i);
            if (cp > 0x7F && faces.face_for(cp) == font_faces::no_face) {
                return false;
            }
        }
        return true;
    }
};

TEST_F(drawing_scripts, ink_agrees_column_by_column_with_what_pango_draws) {
    if (!have_command("pango-view") || !have_command("convert")) {
        GTEST_SKIP() << "needs pango-view (pango1.0-tools) and convert (imagemagick)";
    }
    // Before shaping and direction, Arabic, Hebrew and Devanagari agreed at
    // -0.5 to 0.5; Latin agrees at 0.999.
    constexpr double least_agreement = 0.9;
    std::vector<script_case> cases(std::begin(script_cases), std::end(script_cases));
    cases.push_back({"Latin", "Remember the milk"});
    for (const script_case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!drawable(c.text)) {
            std::cout << "  " << c.name << ": no installed font has it, skipped\n";
            continue;
        }
        paint_text(c.text, {10, 100}, white);
        const ink_profile ours = trimmed(board_ink());
        const std::string families = families_of(c.text);
        const ink_profile theirs = trimmed(pango_ink(c.text, families, font_point_size));
        ASSERT_FALSE(theirs.empty()) << "pango-view drew nothing";
        ASSERT_FALSE(ours.empty()) << "the board drew nothing";
        const double agreement = correlation(ours, theirs);
        std::cout << "  " << c.name << " in " << families << ": correlation " << agreement
                  << ", widths " << ours.size() << " and " << theirs.size() << " px\n";
        EXPECT_GE(agreement, least_agreement);
        // The same extent, give or take a few pixels of rounding.
        EXPECT_NEAR(static_cast<double>(ours.size()), static_cast<double>(theirs.size()), 4.0);
    }
}

TEST_F(drawing_scripts, every_script_and_emoji_stands_within_a_line_of_the_board_font) {
    for (const script_case& c : script_cases) {
        SCOPED_TRACE(c.name);
        if (!drawable(c.text)) {
            continue;
        }
        const point origin{10, 100};
        paint_text(c.text, origin, white);
        int top = window_height, bottom = -1;
        for (int y = 0; y < window_height; ++y) {
            for (int x = 0; x < window_width; ++x) {
                if (at(x, y) != black) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        ASSERT_GE(bottom, 0) << "nothing drawn";
        EXPECT_GE(top, origin.y);
        // Descenders and marks below may reach a few pixels past the board
        // font's line, but never the next row.
        EXPECT_LT(bottom, origin.y + TTF_FontHeight(font_) + 8);
    }
}

thing make_thing(std::string text, bool done) {
    return {std::move(text), done, {}};
}

TEST_F(drawing_scripts, every_text_stays_inside_its_row_and_its_column) {
    // Each text as a group's name, as a thing not done and as a thing done,
    // on boards of four and of eight columns, in the first column and the
    // last: whatever the board draws with the texts differs from what it
    // draws with them empty only inside the header and the rows that hold
    // them. A long CJK text and a long Latin one run wide too.
    std::vector<std::string> texts;
    for (const script_case& c : script_cases) {
        if (drawable(c.text)) {
            texts.push_back(c.text);
        }
    }
    texts.push_back("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"
                    "\xE6\x97\xA5\xE6\x9C\xAC"); // 日本語日本語日本, 8 characters: shown whole
    texts.push_back("WWWWWWWW");
    for (const int columns : {4, 8}) {
        for (const int which : {0, columns - 1}) {
            for (const std::string& text : texts) {
                SCOPED_TRACE(::testing::Message()
                             << columns << " columns, column " << which << ", " << text);
                const auto drawn = [&](const std::string& shown) {
                    board::builder built;
                    for (int g = 0; g < columns; ++g) {
                        std::vector<thing> list;
                        if (g == which) {
                            list.push_back(make_thing(shown, false));
                            list.push_back(make_thing(shown, true));
                        }
                        built.add(g == which ? shown : std::string(1, char('a' + g)),
                                  std::move(list));
                    }
                    todo::board groups = built.take();
                    draw_list_canvas canvas(window_width, window_height);
                    canvas.clear(black);
                    text_entry entry;
                    board_frame(canvas, groups, frame_input{}, entry);
                    paint(canvas.list);
                    return picture();
                };
                const auto with_text = drawn(text);
                const auto without = drawn("");
                const column_layout col =
                    column_at(static_cast<std::size_t>(which), static_cast<std::size_t>(columns));
                const rect allowed[] = {{col.x, 0, col.width, 50},
                                        row_rect(col, row_top(0)),
                                        row_rect(col, row_top(1))};
                int outside = 0;
                int changed = 0;
                for (int y = 0; y < window_height; ++y) {
                    for (int x = 0; x < window_width; ++x) {
                        const std::size_t k = static_cast<std::size_t>(y) * window_width + x;
                        if (with_text[k] == without[k]) {
                            continue;
                        }
                        ++changed;
                        outside += std::none_of(std::begin(allowed), std::end(allowed),
                                                [&](const rect& r) {
                                                    return contains(r, {x, y});
                                                });
                    }
                }
                EXPECT_GT(changed, 100) << "the texts drew nothing";
                EXPECT_EQ(outside, 0) << "pixels drawn outside the texts' header and rows";
            }
        }
    }
}

// A run as the tests name it: its text, direction and script.
struct shown_run {
    std::string text;
    bool right_to_left;
    std::string script;
    bool operator==(const shown_run&) const = default;
};

void PrintTo(const shown_run& r, std::ostream* os) {
    *os << "\"" << r.text << "\" " << (r.right_to_left ? "rtl" : "ltr") << " "
        << (r.script.empty() ? "default" : r.script);
}

TEST_F(drawing_scripts, runs_stand_in_visual_order_each_with_its_direction) {
    // Hebrew is in the board's font, so runs here split by direction and
    // script only.
    const std::string shalom = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"; // שלום
    struct order_case {
        const char* what;
        std::string text;
        std::vector<shown_run> runs;
    };
    const order_case cases[] = {
        {"Latin alone: one run, shaped as always", "Milk 2x", {{"Milk 2x", false, ""}}},
        {"Hebrew within Latin: the paragraph left to right",
         "Tea " + shalom + " hot",
         // The space takes the script of the letters before it, and the
         // paragraph's direction, as it stands between two directions.
         {{"Tea ", false, ""}, {shalom, true, "Hebr"}, {" ", false, "Hebr"}, {"hot", false, ""}}},
        {"Latin and digits within Hebrew: the paragraph right to left, Latin on the left",
         shalom + " abc 12",
         {{"abc 12", false, ""}, {shalom + " ", true, "Hebr"}}},
        {"a bracket pair in a right-to-left paragraph",
         shalom + " (" + shalom + ")",
         {{shalom + " (" + shalom + ")", true, "Hebr"}}},
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(c.what);
        font_faces faces(font_);
        const laid_out_text laid = lay_out_text(faces, c.text);
        std::vector<shown_run> got;
        for (const text_run& r : laid.runs) {
            EXPECT_EQ(r.face, font_faces::board_face);
            got.push_back({laid.shown.substr(r.begin, r.end - r.begin), r.right_to_left, r.script});
        }
        EXPECT_EQ(got, c.runs);
    }
}

TEST_F(drawing_scripts, right_to_left_text_reads_from_the_right) {
    // The first letter of a Hebrew or Arabic word is its rightmost: the ink
    // at the word's right end is that letter's, the ink at its left end is
    // not. Letters that join no neighbour, so each keeps the form it has
    // alone.
    struct order_case {
        const char* name;
        std::string first, rest;
    };
    const order_case cases[] = {
        {"Hebrew", "\xD7\xA9", "\xD7\x9C\xD7\x95\xD7\x9D"}, // ש + לום
        {"Arabic", "\xD8\xAF", "\xD8\xA7\xD8\xB1"},         // د + ار
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!drawable(c.first + c.rest)) {
            continue;
        }
        paint_text(c.first + c.rest, {10, 100}, white);
        const ink_profile word = trimmed(board_ink());
        paint_text(c.first, {10, 100}, white);
        const ink_profile letter = trimmed(board_ink());
        ASSERT_FALSE(letter.empty());
        ASSERT_GT(word.size(), letter.size() + 5);
        const ink_profile right_end(word.end() - static_cast<std::ptrdiff_t>(letter.size()),
                                    word.end());
        const ink_profile left_end(word.begin(),
                                   word.begin() + static_cast<std::ptrdiff_t>(letter.size()));
        EXPECT_GT(correlation(right_end, letter), 0.95);
        EXPECT_LT(correlation(left_end, letter), correlation(right_end, letter));
    }
}

TEST_F(drawing_scripts, latin_text_is_the_board_fonts_own_picture) {
    // Texts in the scripts the board's font was always used for are drawn
    // exactly as before: SDL_ttf's image of the whole text in that font.
    const std::string cases[] = {
        "Milk", "Wag il.",
        "Entr\xC3\xA9"
        "e",
        "e\xCC\x81t\xC3\xA9", "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xD0\x96\xD1\x83\xD0\xBA"};
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        paint_text(text, {100, 100}, white);
        SDL_Surface* alone = TTF_RenderUTF8_Blended(font_, text.c_str(), {255, 255, 255, 255});
        ASSERT_NE(alone, nullptr) << TTF_GetError();
        SDL_Surface* expected = SDL_CreateRGBSurfaceWithFormat(0, window_width, window_height, 32,
                                                               SDL_PIXELFORMAT_ARGB8888);
        ASSERT_NE(expected, nullptr);
        SDL_FillRect(expected, nullptr, SDL_MapRGB(expected->format, 0, 0, 0));
        SDL_Rect target{100, 100, 0, 0};
        SDL_BlitSurface(alone, nullptr, expected, &target);
        int wrong_rows = 0;
        for (int y = 0; y < window_height; ++y) {
            wrong_rows +=
                std::memcmp(
                    static_cast<const std::uint8_t*>(surface_->pixels) + y * surface_->pitch,
                    static_cast<const std::uint8_t*>(expected->pixels) + y * expected->pitch,
                    4 * window_width) != 0;
        }
        EXPECT_EQ(wrong_rows, 0);
        SDL_FreeSurface(expected);
        SDL_FreeSurface(alone);
    }
}

} // namespace
} // namespace todo
