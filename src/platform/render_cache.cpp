// The cells' hashes and the rectangles to repaint (see render_cache.hpp).
#include "render_cache.hpp"

#include <algorithm>
#include <utility>

namespace todo {

namespace {

// Where every cell's hash starts: a cell no command reaches has this one.
constexpr std::uint64_t empty_cell = 0x9e3779b97f4a7c15ULL;

} // namespace

void render_cache::start_frame(int width, int height) {
    if (width != width_ || height != height_) {
        width_ = std::max(width, 0);
        height_ = std::max(height, 0);
        // Rounded up, so a partial cell at the right or bottom edge still gets a hash: a width of
        // 100 gives (100 + 31) / 32 = 4 columns, the last one 4 pixels wide.
        columns_ = (width_ + cell_size - 1) / cell_size;
        rows_ = (height_ + cell_size - 1) / cell_size;
        painted_hashes_.assign(static_cast<std::size_t>(columns_) * rows_, empty_cell);
        known_ = false;
    }
    // Needed at an unchanged size too: after painted() swaps the vectors, this one holds an older
    // frame's hashes.
    hashes_.assign(static_cast<std::size_t>(columns_) * rows_, empty_cell);
}

void render_cache::add(rect bounds, std::uint64_t hash) {
    const rect shown = intersection(bounds, {0, 0, width_, height_});
    // With x and w both 0, the last column would come out as -1 / 32 = 0, and a command that shows
    // nothing would alter the first column's hashes.
    if (shown.w == 0) {
        return;
    }
    const int first_column = shown.x / cell_size;
    // The right edge is excluded: x = 0 with w = 32 stays in column 0, while w = 33 reaches column
    // 1.
    const int last_column = (shown.x + shown.w - 1) / cell_size;
    const int first_row = shown.y / cell_size;
    const int last_row = (shown.y + shown.h - 1) / cell_size;
    for (int row = first_row; row <= last_row; ++row) {
        std::uint64_t* cell = hashes_.data() + static_cast<std::size_t>(row) * columns_;
        for (int column = first_column; column <= last_column; ++column) {
            cell[column] = fold_hash(cell[column], hash);
        }
    }
}

// The span views `areas_`, so the next call overwrites what it shows.
std::span<const rect> render_cache::changed_areas() {
    areas_.clear();
    if (!known_) {
        if (width_ > 0 && height_ > 0) {
            areas_.push_back({0, 0, width_, height_});
        }
        return areas_;
    }
    // Each row's runs of changed cells; a run under an area of the row
    // above with the same left and right edges makes that area taller.
    open_.clear();
    for (int row = 0; row < rows_; ++row) {
        const std::size_t first = static_cast<std::size_t>(row) * columns_;
        const int y = row * cell_size;
        const int h = std::min(cell_size, height_ - y);
        next_open_.clear();
        std::size_t above = 0; // open_ is ordered left to right
        for (int column = 0; column < columns_;) {
            if (hashes_[first + column] == painted_hashes_[first + column]) {
                ++column;
                continue;
            }
            const int start = column;
            while (column < columns_ &&
                   hashes_[first + column] != painted_hashes_[first + column]) {
                ++column;
            }
            const int x = start * cell_size;
            const int w = std::min(column * cell_size, width_) - x;
            // Runs come left to right, so an open area that starts left of this one can't be
            // continued any more and is finished.
            while (above < open_.size() && open_[above].x < x) {
                areas_.push_back(open_[above++]);
            }
            // On equal x but another width, `above` stays put; the old area is finished by a later
            // run or after the row, and a new one starts here.
            if (above < open_.size() && open_[above].x == x && open_[above].w == w) {
                rect grown = open_[above++];
                grown.h += h;
                next_open_.push_back(grown);
            } else {
                next_open_.push_back({x, y, w, h});
            }
        }
        areas_.insert(areas_.end(), open_.begin() + static_cast<std::ptrdiff_t>(above),
                      open_.end());
        std::swap(open_, next_open_);
    }
    // Areas that reach the last row have no row below to close them.
    areas_.insert(areas_.end(), open_.begin(), open_.end());
    return areas_;
}

// Call it once after a frame's add() calls: a second swap would bring the older hashes back.
void render_cache::painted() {
    std::swap(hashes_, painted_hashes_);
    known_ = true;
}

} // namespace todo
