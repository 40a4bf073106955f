// Rasterising a draw list onto the SDL renderer: bands for outlines and
// lines, cached images for texts, and only in the rectangles where the
// frame changed (see painter.hpp and render_cache.hpp).
#include "painter.hpp"

#include "sdl_error.hpp"
#include "text_image.hpp"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace todo {

namespace {

constexpr int stroke = 4;

bool set_color(SDL_Renderer* renderer, color c) {
    return SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, SDL_ALPHA_OPAQUE) == 0;
}

// The 4-pixel stroke along the rectangle's inner edge, as four bands.
void outline_bands(rect r, SDL_Rect (&bands)[4]) {
    const int sx = std::min(stroke, r.w);
    const int sy = std::min(stroke, r.h);
    bands[0] = {r.x, r.y, r.w, sy};
    bands[1] = {r.x, r.y + r.h - sy, r.w, sy};
    bands[2] = {r.x, r.y, sx, r.h};
    bands[3] = {r.x + r.w - sx, r.y, sx, r.h};
}

// A line 4 pixels wide: pixels axis-2 .. axis+1 across it, end points
// included along it. Steep and shallow lines step along their longer axis.
bool draw_thick_line(SDL_Renderer* renderer, point a, point b) {
    const int dx = b.x - a.x;
    const int dy = b.y - a.y;
    if (dx == 0) {
        const SDL_Rect band{a.x - stroke / 2, std::min(a.y, b.y), stroke, std::abs(dy) + 1};
        return SDL_RenderFillRect(renderer, &band) == 0;
    }
    if (dy == 0) {
        const SDL_Rect band{std::min(a.x, b.x), a.y - stroke / 2, std::abs(dx) + 1, stroke};
        return SDL_RenderFillRect(renderer, &band) == 0;
    }
    const bool steep = std::abs(dy) > std::abs(dx);
    const int steps = steep ? std::abs(dy) : std::abs(dx);
    std::vector<SDL_Rect> spans;
    spans.reserve(static_cast<std::size_t>(steps) + 1);
    for (int k = 0; k <= steps; ++k) {
        // Rounded position along the minor axis, exact in integers.
        const long long minor_num = static_cast<long long>(steep ? dx : dy) * k;
        const int minor =
            static_cast<int>((2 * minor_num + (minor_num >= 0 ? steps : -steps)) / (2LL * steps));
        if (steep) {
            const int y = a.y + (dy > 0 ? k : -k);
            spans.push_back({a.x + minor - stroke / 2, y, stroke, 1});
        } else {
            const int x = a.x + (dx > 0 ? k : -k);
            spans.push_back({x, a.y + minor - stroke / 2, 1, stroke});
        }
    }
    return SDL_RenderFillRects(renderer, spans.data(), static_cast<int>(spans.size())) == 0;
}

bool empty(rect r) {
    return r.w <= 0 || r.h <= 0;
}

// The part of the box from (left, top) to (right, bottom), ends excluded,
// inside `within`; empty when none is.
rect intersection(long long left, long long top, long long right, long long bottom, rect within) {
    left = std::max<long long>(left, within.x);
    top = std::max<long long>(top, within.y);
    right = std::min<long long>(right, static_cast<long long>(within.x) + within.w);
    bottom = std::min<long long>(bottom, static_cast<long long>(within.y) + within.h);
    if (left >= right || top >= bottom) {
        return {};
    }
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
            static_cast<int>(bottom - top)};
}

bool meet(rect a, rect b) {
    return !empty(intersection(a, b));
}

std::uint64_t pair_of(int a, int b) {
    return static_cast<std::uint32_t>(a) | static_cast<std::uint64_t>(static_cast<std::uint32_t>(b))
                                               << 32;
}

// Everything that decides the pixels a command draws, folded into one
// value: its kind, colour, rectangle, clip and, for a text, its bytes.
std::uint64_t hash_of(const draw_list& list, const draw_command& cmd) {
    std::uint64_t h = fold_hash(static_cast<std::uint64_t>(cmd.type),
                                static_cast<std::uint64_t>(cmd.c.r) << 16 |
                                    static_cast<std::uint64_t>(cmd.c.g) << 8 | cmd.c.b);
    h = fold_hash(h, pair_of(cmd.r.x, cmd.r.y));
    h = fold_hash(h, pair_of(cmd.r.w, cmd.r.h));
    if (cmd.type == draw_command::kind::text) {
        const std::string_view text = list.text_of(cmd);
        h = fold_hash(h, pair_of(cmd.clip.x, cmd.clip.y));
        h = fold_hash(h, pair_of(cmd.clip.w, cmd.clip.h));
        h = fold_hash(h, text.size());
        h = fold_hash(h, std::hash<std::string_view>{}(text));
    }
    return h;
}

} // namespace

painter::painter(SDL_Renderer* renderer, _TTF_Font* font, int width, std::size_t max_open_fallbacks)
    : renderer_(renderer), faces_(font, max_open_fallbacks), width_(width) {}

painter::~painter() {
    for (text_image& image : lru_) {
        if (image.texture != nullptr) {
            SDL_DestroyTexture(image.texture);
        }
    }
}

bool painter::paint(const draw_list& list, std::string& error) {
    repainted_.clear();
    int width = 0;
    int height = 0;
    if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) {
        cache_of_cells_.forget();
        error = sdl_error("could not find the window's size");
        return false;
    }
    const rect window{0, 0, width, height};
    const std::span<const draw_command> commands = list.commands();
    cache_of_cells_.start_frame(width, height);
    bounds_.clear();
    text_not_made_ = false;
    for (const draw_command& cmd : commands) {
        bounds_.push_back(bounds_of(list, cmd, window));
        cache_of_cells_.add(bounds_.back(), hash_of(list, cmd));
    }
    // Only a list that starts with a clear decides every pixel. Any other
    // is drawn whole over the picture there, which it then doesn't describe.
    const bool whole_picture =
        !commands.empty() && commands.front().type == draw_command::kind::clear;
    if (whole_picture) {
        const std::span<const rect> areas = cache_of_cells_.changed_areas();
        repainted_.assign(areas.begin(), areas.end());
    } else if (!empty(window)) {
        repainted_.push_back(window);
    }
    bool ok = true;
    for (const rect& area : repainted_) {
        if (!replay(list, area, error)) {
            ok = false;
            break;
        }
    }
    if (SDL_RenderSetClipRect(renderer_, nullptr) != 0 && ok) {
        error = sdl_error("could not draw");
        ok = false;
    }
    if (ok && whole_picture && !text_not_made_) {
        cache_of_cells_.painted();
    } else {
        cache_of_cells_.forget();
    }
    return ok;
}

rect painter::bounds_of(const draw_list& list, const draw_command& cmd, rect window) {
    switch (cmd.type) {
    case draw_command::kind::clear:
        return window;
    case draw_command::kind::fill_rect:
    case draw_command::kind::outline_rect:
        return intersection(cmd.r, window);
    case draw_command::kind::line: {
        // The line's pixels lie within 2 of its bounding box.
        const long long left = std::min(cmd.r.x, cmd.r.w) - 2LL;
        const long long top = std::min(cmd.r.y, cmd.r.h) - 2LL;
        const long long right = std::max(cmd.r.x, cmd.r.w) + 3LL;
        const long long bottom = std::max(cmd.r.y, cmd.r.h) + 3LL;
        return intersection(left, top, right, bottom, window);
    }
    case draw_command::kind::text: {
        std::string not_made;
        const text_image* image = text_image_for(list.text_of(cmd), cmd.c, not_made);
        if (image == nullptr) {
            // Tried again when drawn; wherever it may show, to be safe.
            text_not_made_ = true;
            return intersection(cmd.clip, window);
        }
        if (image->texture == nullptr) {
            return {};
        }
        return intersection(intersection(cmd.clip, {cmd.r.x, cmd.r.y, image->w, image->h}), window);
    }
    }
    return window;
}

bool painter::replay(const draw_list& list, rect area, std::string& error) {
    const SDL_Rect clip{area.x, area.y, area.w, area.h};
    if (SDL_RenderSetClipRect(renderer_, &clip) != 0) {
        error = sdl_error("could not draw");
        return false;
    }
    const std::span<const draw_command> commands = list.commands();
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (meet(bounds_[i], area) && !draw(list, commands[i], area, error)) {
            return false;
        }
    }
    return true;
}

bool painter::draw(const draw_list& list, const draw_command& cmd, rect area, std::string& error) {
    if (cmd.type != draw_command::kind::text && !set_color(renderer_, cmd.c)) {
        error = sdl_error("could not set the drawing colour");
        return false;
    }
    bool ok = true;
    switch (cmd.type) {
    case draw_command::kind::clear: {
        // A fill of the area being drawn: SDL's clear would ignore the clip.
        const SDL_Rect r{area.x, area.y, area.w, area.h};
        ok = SDL_RenderFillRect(renderer_, &r) == 0;
        break;
    }
    case draw_command::kind::fill_rect: {
        const SDL_Rect r{cmd.r.x, cmd.r.y, cmd.r.w, cmd.r.h};
        ok = SDL_RenderFillRect(renderer_, &r) == 0;
        break;
    }
    case draw_command::kind::outline_rect: {
        SDL_Rect bands[4];
        outline_bands(cmd.r, bands);
        ok = SDL_RenderFillRects(renderer_, bands, 4) == 0;
        break;
    }
    case draw_command::kind::line:
        ok = draw_thick_line(renderer_, {cmd.r.x, cmd.r.y}, {cmd.r.w, cmd.r.h});
        break;
    case draw_command::kind::text:
        return draw_text(list.text_of(cmd), {cmd.r.x, cmd.r.y}, cmd.c, cmd.clip, error);
    }
    if (!ok) {
        error = sdl_error("could not draw");
        return false;
    }
    return true;
}

bool painter::draw_text(std::string_view utf8, point at, color c, rect clip, std::string& error) {
    // A text image that can't be made (no memory for it) is drawn as
    // nothing, and made again in a later frame: the board goes on.
    std::string not_made;
    const text_image* image = text_image_for(utf8, c, not_made);
    if (image == nullptr) {
        text_not_made_ = true;
        return true;
    }
    if (image->texture == nullptr) {
        return true;
    }
    // The part of the image inside the clip, copied one to one.
    const SDL_Rect whole{at.x, at.y, image->w, image->h};
    const SDL_Rect allowed{clip.x, clip.y, clip.w, clip.h};
    SDL_Rect target;
    if (SDL_IntersectRect(&whole, &allowed, &target) == SDL_FALSE) {
        return true;
    }
    const SDL_Rect source{target.x - at.x, target.y - at.y, target.w, target.h};
    if (SDL_RenderCopy(renderer_, image->texture, &source, &target) != 0) {
        error = sdl_error("could not draw a text");
        return false;
    }
    return true;
}

int painter::text_width(std::string_view utf8, color c) {
    std::string error;
    const text_image* image = text_image_for(utf8, c, error);
    return image != nullptr ? image->w : 0;
}

const painter::text_image* painter::text_image_for(std::string_view utf8, color c,
                                                   std::string& error) {
    key_scratch_.assign(reinterpret_cast<const char*>(&c), sizeof c);
    key_scratch_.append(utf8);
    if (auto hit = cache_.find(key_scratch_); hit != cache_.end()) {
        lru_.splice(lru_.begin(), lru_, hit->second);
        return &*hit->second;
    }

    // Memory that runs out on the way (SDL's, or the C++ library's for the
    // runs and the cache's own entries) leaves the text without an image,
    // as any other failure does.
    SDL_Surface* surface = nullptr;
    text_image image;
    try {
        image.key = key_scratch_;
        if (!render_text_image(faces_, utf8, c, width_, surface, error)) {
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
        error = "could not make a text image: out of memory";
        return nullptr;
    }
    if (surface != nullptr) {
        image.texture = SDL_CreateTextureFromSurface(renderer_, surface);
        image.w = surface->w;
        image.h = surface->h;
        SDL_FreeSurface(surface);
        if (image.texture == nullptr) {
            error = sdl_error("could not make a text image");
            return nullptr;
        }
        SDL_SetTextureBlendMode(image.texture, SDL_BLENDMODE_BLEND);
    }
    const long long pixels = static_cast<long long>(image.w) * image.h;
    evict_to_fit(pixels);
    SDL_Texture* const texture = image.texture;
    bool listed = false;
    try {
        lru_.push_front(std::move(image));
        listed = true;
        cache_.emplace(lru_.front().key, lru_.begin());
    } catch (const std::bad_alloc&) {
        if (listed) {
            lru_.pop_front();
        }
        if (texture != nullptr) {
            SDL_DestroyTexture(texture);
        }
        error = "could not make a text image: out of memory";
        return nullptr;
    }
    cached_pixels_ += pixels;
    return &lru_.front();
}

void painter::evict_to_fit(long long incoming_pixels) {
    while (!lru_.empty() && (cache_.size() >= max_cached_texts ||
                             cached_pixels_ + incoming_pixels > max_cached_pixels)) {
        text_image& oldest = lru_.back();
        cached_pixels_ -= static_cast<long long>(oldest.w) * oldest.h;
        if (oldest.texture != nullptr) {
            SDL_DestroyTexture(oldest.texture);
        }
        cache_.erase(oldest.key);
        lru_.pop_back();
    }
}

void release_drawing_memory(std::unique_ptr<painter>& painter, _TTF_Font*& board_font) {
    painter.reset();
    if (board_font != nullptr) {
        TTF_CloseFont(board_font);
        board_font = nullptr;
    }
}

} // namespace todo
