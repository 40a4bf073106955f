// fontconfig look-ups: the board's font by family, and, only when a text
// needs it, the installed fonts in the order the user's configuration gives
// "sans-serif", each with the characters it covers.
#include "font_lookup.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace todo {

namespace {

// Families drawn to Arial's metrics, so a board looks laid out the same.
constexpr std::array<std::string_view, 3> arial_like{"Arial", "Liberation Sans", "Arimo"};

// A pattern for regular upright text of `pattern_text`, with the user's and
// the system's substitutions applied, as a match or sort expects it.
FcPattern* regular_pattern(FcConfig* config, const char* pattern_text) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text));
    if (pattern == nullptr) {
        return nullptr;
    }
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    return pattern;
}

std::optional<font_file> file_of(FcPattern* font) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) {
        return std::nullopt;
    }
    font_file found{reinterpret_cast<const char*>(file), 0, ""};
    FcPatternGetInteger(font, FC_INDEX, 0, &found.index);
    FcChar8* family = nullptr;
    if (FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch) {
        found.family = reinterpret_cast<const char*>(family);
    }
    return found;
}

std::optional<font_file> best_match(FcConfig* config, const char* pattern_text) {
    FcPattern* pattern = regular_pattern(config, pattern_text);
    if (pattern == nullptr) {
        return std::nullopt;
    }
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) {
        return std::nullopt;
    }
    std::optional<font_file> found = file_of(match);
    FcPatternDestroy(match);
    return found;
}

} // namespace

std::optional<font_file> find_board_font() {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) {
        return std::nullopt;
    }
    std::optional<font_file> found = best_match(config, "Arial");
    const bool arial = found && std::find(arial_like.begin(), arial_like.end(),
                                          std::string_view(found->family)) != arial_like.end();
    if (!arial) {
        // fontconfig always answers with something; when it is not Arial or
        // a stand-in, its best sans-serif reads better than an arbitrary face.
        std::optional<font_file> sans = best_match(config, "sans-serif");
        if (sans) {
            found = sans;
        }
    }
    FcConfigDestroy(config);
    return found;
}

fallback_catalog::~fallback_catalog() {
    if (sorted_ != nullptr) {
        FcFontSetDestroy(sorted_);
    }
    if (config_ != nullptr) {
        FcConfigDestroy(config_);
    }
}

int fallback_catalog::first_with(char32_t cp) {
    if (!loaded_) {
        load();
    }
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
        if (FcCharSetHasChar(fonts_[i].covered, static_cast<FcChar32>(cp)) != FcFalse) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool fallback_catalog::has(int position, char32_t cp) const {
    return position >= 0 && static_cast<std::size_t>(position) < fonts_.size() &&
           FcCharSetHasChar(fonts_[static_cast<std::size_t>(position)].covered,
                            static_cast<FcChar32>(cp)) != FcFalse;
}

font_file fallback_catalog::file(int position) const {
    return fonts_.at(static_cast<std::size_t>(position)).file;
}

void fallback_catalog::load() {
    loaded_ = true;
    config_ = FcInitLoadConfigAndFonts();
    if (config_ == nullptr) {
        return;
    }
    FcPattern* pattern = regular_pattern(config_, "sans-serif");
    if (pattern == nullptr) {
        return;
    }
    // Trimmed: a font that adds no character to those before it in the
    // order could never be the first to have one.
    FcResult result = FcResultNoMatch;
    sorted_ = FcFontSort(config_, pattern, FcTrue, nullptr, &result);
    FcPatternDestroy(pattern);
    if (sorted_ == nullptr) {
        return;
    }
    for (int i = 0; i < sorted_->nfont; ++i) {
        FcPattern* font = sorted_->fonts[i];
        // Fonts of fixed bitmap sizes only are left out, but for those
        // fontconfig calls scalable (colour emoji): SDL_ttf draws them at the
        // bitmap size nearest the board's, several times the height of a
        // row, and their images are scaled down to the board's size, as
        // their size in pixels says.
        FcBool scalable = FcFalse;
        FcCharSet* covered = nullptr;
        std::optional<font_file> found = file_of(font);
        if (!found || FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch ||
            scalable == FcFalse ||
            FcPatternGetCharSet(font, FC_CHARSET, 0, &covered) != FcResultMatch) {
            continue;
        }
        FcBool outline = FcTrue;
        double pixel_size = 0;
        if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch &&
            outline == FcFalse) {
            if (FcPatternGetDouble(font, FC_PIXEL_SIZE, 0, &pixel_size) != FcResultMatch ||
                pixel_size <= 0) {
                continue;
            }
            found->bitmap_size = pixel_size;
        }
        fonts_.push_back({std::move(*found), covered});
    }
}

} // namespace todo
