// Cutting a text into runs of one face, one script and one direction, and
// putting the runs in visual order (see text_runs.hpp).
#include "text_runs.hpp"

#include "display_text.hpp"
#include "font_faces.hpp"

#include <fribidi.h>
#include <hb.h>
#include <utf8proc.h>

#include <algorithm>

namespace todo {

namespace {

// One code point of the text as drawn.
struct drawn_code_point {
    char32_t cp;
    std::size_t begin; // its bytes in laid_out_text::shown
    std::size_t end;
    int face;
};

// Scripts shaped with no script named, as every text was before scripts
// were told apart: a run of them looks exactly as it always did.
bool shaped_by_default(hb_script_t script) {
    return script == HB_SCRIPT_LATIN || script == HB_SCRIPT_GREEK || script == HB_SCRIPT_CYRILLIC ||
           script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED ||
           script == HB_SCRIPT_UNKNOWN;
}

bool belongs_to_no_script(hb_script_t script) {
    return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED ||
           script == HB_SCRIPT_UNKNOWN;
}

hb_script_t script_of(char32_t cp) {
    return hb_unicode_script(hb_unicode_funcs_get_default(), static_cast<hb_codepoint_t>(cp));
}

// The text as drawn, a code point at a time, each with the face of its
// grapheme cluster. A cluster whose first character no installed font has
// is drawn as one U+FFFD (by whichever font has that): its marks and
// joiners have nothing to sit on.
std::vector<drawn_code_point> choose_faces(font_faces& faces, std::string_view text,
                                           std::string& shown) {
    std::vector<drawn_code_point> drawn;
    shown.reserve(text.size());
    utf8proc_int32_t break_state = 0;
    char32_t previous = 0;
    bool replaced_cluster = false;
    int face = font_faces::board_face;
    hb_script_t letter_script = HB_SCRIPT_UNKNOWN; // of the last letter with a script
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t cp = next_code_point(text, i);
        const bool starts_cluster =
            start == 0 ||
            utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous),
                                             static_cast<utf8proc_int32_t>(cp), &break_state);
        previous = cp;
        if (!starts_cluster) {
            if (!replaced_cluster) {
                const std::size_t from = shown.size();
                shown.append(text.substr(start, i - start));
                drawn.push_back({cp, from, shown.size(), face});
            }
            continue;
        }
        const hb_script_t script = script_of(cp);
        const bool same_script_as_before = !belongs_to_no_script(script) && script == letter_script;
        if (!belongs_to_no_script(script)) {
            letter_script = script;
        }
        const std::size_t from = shown.size();
        if (same_script_as_before && face > font_faces::board_face && faces.has(face, cp)) {
            // stays in the face of the letter before it
        } else {
            face = faces.face_for(cp);
        }
        replaced_cluster = face == font_faces::no_face;
        char32_t drawn_cp = cp;
        if (replaced_cluster) {
            face = std::max(faces.face_for(replacement_character), font_faces::board_face);
            drawn_cp = replacement_character;
            append_code_point(shown, replacement_character);
        } else {
            shown.append(text.substr(start, i - start));
        }
        drawn.push_back({drawn_cp, from, shown.size(), face});
    }
    return drawn;
}

// Each code point's embedding level; all 0 for a text of no right-to-left
// character.
std::vector<FriBidiLevel> embedding_levels(const std::vector<drawn_code_point>& drawn) {
    const auto n = static_cast<FriBidiStrIndex>(drawn.size());
    std::vector<FriBidiChar> chars(drawn.size());
    std::transform(drawn.begin(), drawn.end(), chars.begin(),
                   [](const drawn_code_point& d) { return static_cast<FriBidiChar>(d.cp); });
    std::vector<FriBidiCharType> types(drawn.size());
    std::vector<FriBidiBracketType> brackets(drawn.size());
    std::vector<FriBidiLevel> levels(drawn.size(), 0);
    fribidi_get_bidi_types(chars.data(), n, types.data());
    if (std::none_of(types.begin(), types.end(), [](FriBidiCharType t) {
            return FRIBIDI_IS_RTL(t) || FRIBIDI_IS_ARABIC(t) || FRIBIDI_IS_EXPLICIT(t) ||
                   FRIBIDI_IS_ISOLATE(t);
        })) {
        return levels;
    }
    fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_ON;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction,
                                            levels.data()) == 0) {
        std::fill(levels.begin(), levels.end(), 0);
    }
    return levels;
}

// Each code point's script, where characters of no script of their own
// take that of the letters before them (or, at the start, after them).
std::vector<hb_script_t> resolved_scripts(const std::vector<drawn_code_point>& drawn) {
    std::vector<hb_script_t> scripts(drawn.size(), HB_SCRIPT_COMMON);
    hb_script_t last = HB_SCRIPT_UNKNOWN;
    std::size_t unresolved_from = 0;
    for (std::size_t k = 0; k < drawn.size(); ++k) {
        const hb_script_t own = script_of(drawn[k].cp);
        if (belongs_to_no_script(own)) {
            scripts[k] = last;
            continue;
        }
        if (last == HB_SCRIPT_UNKNOWN) {
            std::fill(scripts.begin() + static_cast<std::ptrdiff_t>(unresolved_from),
                      scripts.begin() + static_cast<std::ptrdiff_t>(k), own);
        }
        scripts[k] = last = own;
        unresolved_from = k + 1;
    }
    return scripts;
}

std::string script_tag(hb_script_t script) {
    if (shaped_by_default(script)) {
        return {};
    }
    char tag[5] = {};
    hb_tag_to_string(hb_script_to_iso15924_tag(script), tag);
    return tag;
}

// A space stays in the fallback face of the letter before it, when that
// face has it, and the space stands in that letter's right-to-left run or
// the letter after the space is of its script: it belongs to that phrase
// and spaces it as the phrase's font does. Elsewhere, a space is the board
// font's.
void keep_spaces_with_their_phrase(font_faces& faces, std::vector<drawn_code_point>& drawn,
                                   const std::vector<FriBidiLevel>& levels) {
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t letter_before = none;
    for (std::size_t k = 0; k < drawn.size(); ++k) {
        const hb_script_t script = script_of(drawn[k].cp);
        if (!belongs_to_no_script(script)) {
            letter_before = k;
            continue;
        }
        if (letter_before == none ||
            utf8proc_category(static_cast<utf8proc_int32_t>(drawn[k].cp)) != UTF8PROC_CATEGORY_ZS) {
            continue;
        }
        const int face = drawn[letter_before].face;
        if (face <= font_faces::board_face || face == drawn[k].face ||
            !faces.has(face, drawn[k].cp)) {
            continue;
        }
        bool same_script_after = false;
        for (std::size_t n = k + 1; n < drawn.size(); ++n) {
            const hb_script_t after = script_of(drawn[n].cp);
            if (!belongs_to_no_script(after)) {
                same_script_after = after == script_of(drawn[letter_before].cp);
                break;
            }
        }
        const bool in_right_to_left_run = levels[k] % 2 == 1 && levels[k] == levels[letter_before];
        if (in_right_to_left_run || same_script_after) {
            drawn[k].face = face;
        }
    }
}

struct leveled_run {
    text_run run;
    FriBidiLevel level;
};

// The bidirectional algorithm's rule L2: from the highest level down to the
// lowest odd one, every sequence of runs at that level or above is reversed.
void reorder_runs(std::vector<leveled_run>& runs) {
    int highest = 0;
    int lowest_odd = FRIBIDI_BIDI_MAX_EXPLICIT_LEVEL + 2;
    for (const leveled_run& r : runs) {
        highest = std::max<int>(highest, r.level);
        if (r.level % 2 == 1) {
            lowest_odd = std::min<int>(lowest_odd, r.level);
        }
    }
    for (int level = highest; level >= lowest_odd && level > 0; --level) {
        for (auto from = runs.begin(); from != runs.end();) {
            if (from->level < level) {
                ++from;
                continue;
            }
            auto to = std::find_if(from, runs.end(),
                                   [&](const leveled_run& r) { return r.level < level; });
            std::reverse(from, to);
            from = to;
        }
    }
}

} // namespace

laid_out_text lay_out_text(font_faces& faces, std::string_view text) {
    laid_out_text out;
    std::vector<drawn_code_point> drawn = choose_faces(faces, text, out.shown);
    if (drawn.empty()) {
        return out;
    }
    const std::vector<FriBidiLevel> levels = embedding_levels(drawn);
    keep_spaces_with_their_phrase(faces, drawn, levels);
    const std::vector<hb_script_t> scripts = resolved_scripts(drawn);
    std::vector<leveled_run> runs;
    for (std::size_t k = 0; k < drawn.size(); ++k) {
        std::string script = script_tag(scripts[k]);
        const bool right_to_left = levels[k] % 2 == 1;
        if (!runs.empty()) {
            leveled_run& last = runs.back();
            if (last.run.face == drawn[k].face && last.level == levels[k] &&
                last.run.script == script) {
                last.run.end = drawn[k].end;
                continue;
            }
        }
        runs.push_back(
            {{drawn[k].face, drawn[k].begin, drawn[k].end, right_to_left, std::move(script)},
             levels[k]});
    }
    reorder_runs(runs);
    out.runs.reserve(runs.size());
    for (leveled_run& r : runs) {
        out.runs.push_back(std::move(r.run));
    }
    return out;
}

std::vector<std::size_t> cluster_starts(std::string_view text) {
    std::vector<std::size_t> starts;
    utf8proc_int32_t state = 0;
    char32_t previous = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t cp = next_code_point(text, i);
        if (start == 0 ||
            utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous),
                                             static_cast<utf8proc_int32_t>(cp), &state)) {
            starts.push_back(start);
        }
        previous = cp;
    }
    starts.push_back(text.size());
    return starts;
}

} // namespace todo
