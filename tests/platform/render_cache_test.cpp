// Pixel tests of painting only what changed: a sequence of real frames is
// painted one over the other by one painter, and after each the window must
// hold exactly the pixels a fresh painter draws of that frame alone on a
// fresh surface. Also: the painter draws all again once told the surface
// can't be trusted, and the rectangles to repaint cover exactly the cells
// whose commands changed.
#include "board_frame.hpp"
#include "draw_list.hpp"
#include "painter.hpp"
#include "render_cache.hpp"
#include "software_window.hpp"
#include "text_entry.hpp"
#include "undo_keys.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace todo {
namespace {

constexpr int W = 800;
constexpr int H = 600;
constexpr color black{0, 0, 0};
constexpr color caret_color{250, 250, 250};

// What a frame is drawn from; each step of a sequence changes it.
struct scene {
    // The type is qualified because the member has the same name and hides it inside the struct.
    todo::board board;
    board_view view;
    text_entry entry;
    notice shown;
    // A clock that moves only when a step moves it, so a notice comes and goes at exact times and
    // every run draws the same frames.
    std::uint64_t time_ms = 1000;
};

// The ticks are spread so that neighbouring columns differ: group 0 has things 1, 4 and 7 done,
// group 1 has 0, 3, 6 and 9.
todo::board small_board(int groups, int things) {
    todo::board::builder built;
    for (int g = 0; g < groups; ++g) {
        std::vector<thing> list;
        for (int t = 0; t < things; ++t) {
            list.push_back({"Thing " + std::to_string(t) + " of group " + std::to_string(g),
                            (t + g) % 3 == 1,
                            {}});
        }
        built.add("Group " + std::to_string(g), std::move(list));
    }
    return built.take();
}

scene scene_of(todo::board board) {
    scene s;
    s.board = std::move(board);
    return s;
}

// The frame as the program draws it: the board and the notice over it, or
// the typing screen with a caret after the text.
draw_list frame_of(scene& s) {
    // Only records the drawing commands; nothing reaches a surface until a painter is given the
    // list. The same list can therefore go to the long-lived painter and to a fresh one.
    draw_list_canvas canvas(W, H);
    canvas.clear(black);
    if (s.entry.stage == entry_stage::typing) {
        typing_frame(canvas, {}, s.entry);
        // The caret moves nine pixels for each byte of text: x is 21 after "m" and 48 after
        // "milk". From "milk" to "silk" it stays put, so there only the text changes.
        canvas.fill_rect({12 + 9 * static_cast<int>(s.entry.text.size()), 14, 2, 20}, caret_color);
    } else {
        // A new history and empty input for each call, so the picture depends on the scene alone
        // and drawing can't carry over edits from another frame.
        edit_history history;
        board_frame(canvas, s.board, history, frame_input{}, s.entry, s.view);
        draw_notice(canvas, s.shown, s.time_ms);
    }
    return canvas.list;
}

const std::string arabic_and_emoji = [] {
    std::string text;
    for (int i = 0; i < 6; ++i) {
        text += "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 "; // Arabic: hello
        text += "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ";         // thumbs up, skin tone
        text += "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB ";
    }
    return text;
}();

void delete_thing(scene& s, std::size_t group, std::size_t index) {
    auto& things = s.board[group].things;
    // The index must be in range. Everything behind it moves up by one, so a later step that
    // deletes from the same group has to count in the shortened list.
    things.erase(things.begin() + static_cast<std::ptrdiff_t>(index));
}

struct sequence_case {
    const char* name;
    // A function and not a ready scene, so each run gets its own copy to change.
    std::function<scene()> start;
    // Each step changes the scene before the next frame.
    std::vector<std::function<void(scene&)>> steps;
    // The most of the window any frame after the first may repaint.
    double most_repainted;
};

// The limits are shares of the 800 by 600 window, so 0.1 allows 48,000 pixels. With four groups a
// column is about a quarter of the window, so 0.3 lets a deletion repaint its own column but not
// two. Going to the typing screen and back replaces everything, hence 1.0. In the deletion case
// the third step takes index 7 because two of the ten things are already gone, which makes it the
// last row.
std::vector<sequence_case> sequences() {
    return {
        {"a checkbox flips, and back",
         [] { return scene_of(small_board(4, 10)); },
         {[](scene& s) { s.board[1].things[3].done = !s.board[1].things[3].done; },
          [](scene& s) { s.board[1].things[3].done = !s.board[1].things[3].done; }},
         0.1},
        {"deletions shift the rows below them up",
         [] { return scene_of(small_board(4, 10)); },
         {[](scene& s) { delete_thing(s, 2, 1); }, [](scene& s) { delete_thing(s, 2, 0); },
          [](scene& s) { delete_thing(s, 2, 7); }},
         0.3},
        {"a column scrolls down a row, further, and back to its top",
         [] { return scene_of(small_board(3, 40)); },
         {[](scene& s) {
              // Only the first column's entry changes. One column of three is about a third of the
              // window, which fits the limit of 0.5 while two would not.
              s.view.scroll.columns = {{1, 0}, {0, 0}, {0, 0}};
          },
          [](scene& s) {
              s.view.scroll.columns = {{17, 0}, {0, 0}, {0, 0}};
          },
          [](scene& s) {
              s.view.scroll.columns = {{0, 0}, {0, 0}, {0, 0}};
          }},
         0.5},
        {"typing starts, letters come and go, typing ends",
         [] { return scene_of(small_board(4, 10)); },
         {[](scene& s) { start_typing(s.entry, "Group 2"); }, [](scene& s) { s.entry.text = "m"; },
          [](scene& s) { s.entry.text = "milk"; }, [](scene& s) { s.entry.text = "silk"; },
          [](scene& s) { s.entry.text = "mil"; },
          [](scene& s) { s.entry.stage = entry_stage::off; }},
         1.0},
        {"the deletion notice appears and goes",
         [] { return scene_of(small_board(4, 10)); },
         {[](scene& s) {
              // Copied before the deletion, since afterwards index 4 holds the next thing and the
              // notice would name the wrong one.
              const thing deleted = s.board[0].things[4];
              delete_thing(s, 0, 4);
              // The notice ends at the current time plus notice_ms, and the next step moves the
              // clock by exactly that much. The notice must be gone at that very moment, or the
              // test would report a step that changed nothing.
              s.shown = {deleted_notice_text(deleted), s.time_ms + notice_ms};
          },
          [](scene& s) { s.time_ms += notice_ms; }},
         0.35},
        {"a thing's text changes a letter, then turns Arabic and emoji, shown in short",
         [] { return scene_of(small_board(2, 10)); },
         {[](scene& s) { s.board[0].things[2].text = "Thinq 2 of group 0"; },
          [](scene& s) { s.board[0].things[2].text = arabic_and_emoji; },
          [](scene& s) { s.board[0].things[2].text = "\xF0\x9F\x8D\x8E " + arabic_and_emoji; },
          [](scene& s) { s.board[0].things[2].text = "Thing 2 of group 0"; }},
         0.1},
        {"a long Arabic and emoji text is typed, shown whole",
         [] {
             // Starts with typing under way, so the steps change the text and not the whole
             // screen. The last step cuts two bytes, the closing space and the final byte of a
             // four-byte character, so an incomplete character is painted too.
             scene s = scene_of(small_board(4, 10));
             start_typing(s.entry, "Group 1");
             s.entry.text = "milk";
             return s;
         },
         {[](scene& s) { s.entry.text = arabic_and_emoji; },
          [](scene& s) { s.entry.text = "\xF0\x9F\x8D\x8E " + arabic_and_emoji; },
          [](scene& s) { s.entry.text.resize(s.entry.text.size() - 2); }},
         0.2},
    };
}

class painting_what_changed : public testing::software_window {
  protected:
    // The frame painted by a painter of its own on a surface of its own.
    std::vector<std::uint8_t> from_scratch(const draw_list& list) const {
        // Four bytes a pixel, the step in which differences() walks through the pictures.
        SDL_Surface* surface =
            SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
        std::vector<std::uint8_t> out;
        if (renderer != nullptr) {
            // Whatever the surface held before is covered.
            SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 90, 30, 200));
            // A new painter has no earlier frame to compare with, so it must draw everything,
            // reported as a single area.
            painter fresh(renderer, font_, W);
            std::string error;
            EXPECT_TRUE(fresh.paint(list, error)) << error;
            EXPECT_EQ(fresh.repainted_areas().size(), 1u);
            // SDL may queue drawing commands; they have to be carried out before the pixels are
            // read straight from the surface.
            SDL_RenderFlush(renderer);
            out = pixels_of(surface);
            SDL_DestroyRenderer(renderer);
        }
        SDL_FreeSurface(surface);
        // Empty if the surface or renderer couldn't be made, which then fails the comparison as a
        // difference in size.
        return out;
    }

    // How much of the window the last paint drew.
    double repainted_share() const {
        long long pixels = 0;
        // Adding up the areas gives the true share only because they don't overlap, which the
        // render_cache test below checks.
        for (const rect& r : painter_->repainted_areas()) {
            pixels += static_cast<long long>(r.w) * r.h;
        }
        return static_cast<double>(pixels) / (static_cast<double>(W) * H);
    }

    // Where two pictures differ: the count and the first pixel.
    static std::string differences(const std::vector<std::uint8_t>& got,
                                   const std::vector<std::uint8_t>& want) {
        // The loop reads both pictures at the same offsets, so they must be equally long.
        if (got.size() != want.size()) {
            return "pictures of different sizes";
        }
        int wrong = 0;
        std::string first;
        for (std::size_t i = 0; i < got.size(); i += 4) {
            // The count goes up only for pixels that differ, and the first of them also leaves its
            // position. Byte 6436 is pixel 1609, which is (9,2) in a window 800 wide.
            if (std::memcmp(&got[i], &want[i], 4) != 0 && wrong++ == 0) {
                first = " first at (" + std::to_string(i / 4 % W) + "," +
                        std::to_string(i / 4 / W) + ")";
            }
        }
        return std::to_string(wrong) + " pixels differ" + first;
    }
};

TEST_F(painting_what_changed, each_frame_painted_over_the_last_is_the_frame_painted_afresh) {
    for (const sequence_case& c : sequences()) {
        SCOPED_TRACE(c.name);
        // One painter serves all sequences. Without this the first frame would be painted as a
        // change from the last frame of the sequence before.
        painter_->invalidate();
        scene s = c.start();
        draw_list before = frame_of(s);
        paint(before);
        const auto first = pixels_of(surface_);
        const auto first_whole = from_scratch(before);
        // Stops the test if the starting picture is already wrong, as the steps build on it. The
        // pictures are compared inside EXPECT_TRUE and ASSERT_TRUE so that a failure prints a
        // short summary and not every byte.
        ASSERT_TRUE(first == first_whole) << differences(first, first_whole);
        for (std::size_t step = 0; step < c.steps.size(); ++step) {
            SCOPED_TRACE("step " + std::to_string(step + 1));
            c.steps[step](s);
            const draw_list after = frame_of(s);
            // A step without effect would pass the pixel check for nothing.
            ASSERT_FALSE(after == before) << "the step changed nothing";
            paint(after);
            const auto incremental = pixels_of(surface_);
            const auto whole = from_scratch(after);
            EXPECT_TRUE(incremental == whole) << differences(incremental, whole);
            EXPECT_GT(repainted_share(), 0.0);
            // Repainting everything would also give the right pixels, so only this limit shows
            // that the unchanged parts were left alone.
            EXPECT_LE(repainted_share(), c.most_repainted);
            before = after;
        }
    }
}

TEST_F(painting_what_changed, a_frame_like_the_last_paints_nothing) {
    scene s;
    s.board = small_board(4, 10);
    paint(frame_of(s));
    EXPECT_EQ(painter_->repainted_areas().size(), 1u) << "the first frame is painted whole";
    // The frame is recorded anew, so the painter has to recognise it by its commands and not as
    // the same object.
    paint(frame_of(s));
    EXPECT_TRUE(painter_->repainted_areas().empty());
}

TEST_F(painting_what_changed, a_surface_that_cant_be_trusted_is_painted_whole) {
    scene s;
    s.board = small_board(4, 10);
    const draw_list frame = frame_of(s);
    // Drawn on a surface of its own, so the scribbles below can't reach it.
    const auto expected = from_scratch(frame);

    // Scribbles over the board, as a lost or re-made surface would hold.
    const auto scribble = [&] {
        for (const SDL_Rect r :
             {SDL_Rect{0, 0, 300, 200}, SDL_Rect{350, 320, 17, 90}, SDL_Rect{780, 590, 20, 10}}) {
            SDL_FillRect(surface_, &r, SDL_MapRGB(surface_->format, 200, 30, 90));
        }
    };

    struct loss {
        const char* name;
        std::function<void(painter&)> between;
    };
    const loss losses[] = {
        {"told so", [](painter& p) { p.invalidate(); }},
        {"a list drawn over the picture without a clear",
         [](painter& p) {
             // Without a clear this list adds to the picture already there, so the frame the
             // painter remembers no longer describes the surface. The next frame has to be painted
             // whole, although it equals the one before this list.
             draw_list over(W, H);
             over.fill_rect({100, 100, 50, 50}, caret_color);
             std::string error;
             EXPECT_TRUE(p.paint(over, error)) << error;
         }},
    };
    for (const loss& l : losses) {
        SCOPED_TRACE(l.name);
        paint(frame);
        paint(frame);
        scribble();
        // Trusted, the surface keeps what it holds: the scribbles stay.
        paint(frame);
        ASSERT_TRUE(painter_->repainted_areas().empty());
        // Makes sure the damage is really there; otherwise the final comparison would pass without
        // any repair.
        ASSERT_FALSE(pixels_of(surface_) == expected);

        l.between(*painter_);
        paint(frame);
        const auto got = pixels_of(surface_);
        EXPECT_TRUE(got == expected) << differences(got, expected);
    }
}

// ----------------------------------------------------- the cells' areas

TEST(render_cache, areas_cover_exactly_the_changed_cells_once) {
    // A window whose width and height are no whole number of cells.
    constexpr int width = 7 * render_cache::cell_size + 5;
    constexpr int height = 5 * render_cache::cell_size + 17;
    // Seven whole columns and a narrow one of 5 pixels, five whole rows and a low one of 17
    // pixels.
    constexpr int columns = 8;
    constexpr int rows = 6;
    // A fixed seed, so a failing round fails again in the next run.
    std::mt19937 random(11);
    render_cache cache;

    // Reports every cell at full size, so the last column and row reach past the window. The areas
    // that come back must be cut to it all the same.
    const auto paint_cells = [&](const std::vector<std::uint64_t>& values) {
        cache.start_frame(width, height);
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                cache.add({column * render_cache::cell_size, row * render_cache::cell_size,
                           render_cache::cell_size, render_cache::cell_size},
                          values[static_cast<std::size_t>(row * columns + column)]);
            }
        }
    };

    std::vector<std::uint64_t> values(columns * rows, 1);
    paint_cells(values);
    const auto first = cache.changed_areas();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], (rect{0, 0, width, height}));
    // Makes this frame the one the next is compared with. It has to follow each round, or changes
    // from earlier rounds would be reported again.
    cache.painted();

    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Some rounds change few cells, some most of them.
        const unsigned one_in = 1 + random() % 6;
        std::vector<bool> changed(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (random() % one_in == 0) {
                changed[i] = true;
                // Counting up guarantees a value different from the last frame's, so each marked
                // cell has really changed.
                ++values[i];
            }
        }
        paint_cells(values);
        std::vector<int> times_covered(static_cast<std::size_t>(width) * height, 0);
        for (const rect& r : cache.changed_areas()) {
            ASSERT_GT(r.w, 0);
            ASSERT_GT(r.h, 0);
            // Checked before counting, because an area outside the window would write past the end
            // of times_covered.
            ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.w <= width && r.y + r.h <= height) << r.x;
            for (int y = r.y; y < r.y + r.h; ++y) {
                for (int x = r.x; x < r.x + r.w; ++x) {
                    ++times_covered[static_cast<std::size_t>(y) * width + x];
                }
            }
        }
        int wrong = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::size_t cell = static_cast<std::size_t>(
                    y / render_cache::cell_size * columns + x / render_cache::cell_size);
                // A pixel must be covered once if its cell changed and not at all otherwise, so
                // gaps, needless repaints and overlaps all count as wrong.
                wrong += times_covered[static_cast<std::size_t>(y) * width + x] !=
                         (changed[cell] ? 1 : 0);
            }
        }
        EXPECT_EQ(wrong, 0);
        cache.painted();
    }
}

} // namespace
} // namespace todo
