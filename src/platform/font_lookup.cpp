#include "font_lookup.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace todo {

namespace {

// Families drawn to Arial's metrics, so a board looks laid out the same.
constexpr std::array<std::string_view, 3> arial_like{"Arial", "Liberation Sans", "Arimo"};

std::optional<font_file> best_match(FcConfig* config, const char* pattern_text) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text));
    if (pattern == nullptr) {
        return std::nullopt;
    }
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) {
        return std::nullopt;
    }
    std::optional<font_file> found;
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        found = font_file{reinterpret_cast<const char*>(file), index, ""};
        if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch) {
            found->family = reinterpret_cast<const char*>(family);
        }
    }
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

} // namespace todo
