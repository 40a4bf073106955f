// Which parts of the window a frame must paint again, given the frame that
// was painted before it.
//
// Every frame records its whole picture, from a clear of the window on,
// and the painter could simply draw all of it. But most frames change
// little: a click flips one checkbox and colours one text, a key adds one
// letter. Drawing the rest again costs far more than the frame logic that
// recorded it (blending every text image over its background), and gives
// the same pixels that the window's surface already holds.
//
// So the window is cut into a grid of square cells. For each cell, the
// commands whose pixels can reach it are folded, in the list's order, into
// one hash: each command's data, a text's bytes included. The pixels of a
// cell depend on nothing else: a list that starts with a clear covers every
// pixel first, and each later command sets a pixel from its own data and
// the pixel's value before. Where a cell's hash equals the one it had in
// the frame painted last, its pixels are already right. The cells whose
// hash changed are merged into a few rectangles; the painter repaints each
// one with the renderer clipped to it, replaying, in order, every command
// whose bounds meet it, the clear as a fill of the rectangle. What is drawn
// there is then exactly what a full repaint would draw there: fills set
// each pixel alone, and every text image is copied one to one (an emoji's
// image is scaled once, when the text image is made), so no pixel depends
// on where a clip cuts a copy.
//
// That holds only while the surface still holds the frame painted last.
// Whenever it may not (the first frame, a window that was resized, exposed
// or shown again, a renderer that lost its surface, a paint that failed, a
// text image that could not be made), the cache is told to forget, and the
// next frame paints the whole window.
#pragma once

#include "canvas.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace todo {

class render_cache {
  public:
    static constexpr int cell_size = 32;

    // Starts a frame's hashes for a window `width` x `height`; a window of
    // another size than the last one painted is painted whole.
    void start_frame(int width, int height);
    // One command of the frame, in order: the pixels it may set lie within
    // `bounds` (clipped to the window here), and `hash` stands for all that
    // decides them.
    void add(rect bounds, std::uint64_t hash);
    // The rectangles to repaint, disjoint, together covering every cell
    // whose commands differ from the frame painted last (the whole window
    // when that frame is not known); empty when nothing changed.
    std::span<const rect> changed_areas();
    // The frame was painted as a whole: its hashes describe the surface now.
    void painted();
    // The surface can't be trusted: the next frame is painted whole.
    void forget() { known_ = false; }

  private:
    int width_ = 0;
    int height_ = 0;
    int columns_ = 0;
    int rows_ = 0;
    bool known_ = false;
    std::vector<std::uint64_t> hashes_;         // this frame's, row by row
    std::vector<std::uint64_t> painted_hashes_; // the frame on the surface
    std::vector<rect> areas_;
    std::vector<rect> open_;      // areas still growing downwards, left to right
    std::vector<rect> next_open_; // the same, for the next row
};

// Folds `value` into `hash`; the order of the values counts.
inline std::uint64_t fold_hash(std::uint64_t hash, std::uint64_t value) {
    hash = (hash ^ value) * 0xbf58476d1ce4e5b9ULL;
    return hash ^ (hash >> 31);
}

} // namespace todo
