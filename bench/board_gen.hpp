// Generated boards for the file benchmarks. The same seed gives the same
// board.
//
// Plain: groups of many things, texts of 5 to 60 characters made of words,
// nearly all plain ASCII (one text in ten may draw a non-ASCII word), about
// a third of the things done and a few carrying an extra element. Most of
// its texts take the reader's and writer's fast paths.
//
// Rich: the texts that keep both off those paths: every text draws from
// words in many scripts (two-, three- and four-byte characters, the last
// written as surrogate pairs), one in five carries something the file must
// escape (quotes, backslashes, line breaks, control characters, U+0000, a
// lone surrogate), and one in eight is long, hundreds to thousands of
// characters. Group names are rich too.
#pragma once

#include "board.hpp"
#include "utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace todo::bench {

enum class board_style { plain, rich };

// Bytes a string takes in the file: the quotes and, for each code point,
// 1 (printable ASCII), 2 (a short escape), 6 (\uxxxx) or 12 (an astral
// character's surrogate pair).
inline std::size_t written_string_size(const std::string& s) {
    std::size_t size = 2;
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        if (lead < 0x80) {
            const bool short_escape = lead == '"' || lead == '\\' || lead == '\n' || lead == '\r' ||
                                      lead == '\t' || lead == '\b' || lead == '\f';
            size += short_escape ? 2 : (lead < 0x20 || lead == 0x7F) ? 6 : 1;
            i += 1;
        } else if (lead < 0xE0) {
            size += 6;
            i += 2;
        } else if (lead < 0xF0) {
            size += 6;
            i += 3;
        } else {
            size += 12;
            i += 4;
        }
    }
    return size;
}

// Pieces of text a rich board mixes in, each of which the file must escape.
inline std::vector<std::string> escaped_pieces() {
    std::string lone_surrogate;
    append_code_point(lone_surrogate, 0xDC00);
    return {"\"quoted\"", "C:\\path\\to", "two\nlines",
            "tab\there",  "bell\x07",     std::string("nul\0byte", 8),
            "cr\r",       "\x1b[0m",      lone_surrogate};
}

// A board whose file (in the written layout) is about `target_bytes` long.
inline board make_board(std::size_t target_bytes, std::uint32_t seed = 20240611,
                        board_style style = board_style::plain) {
    static const std::vector<std::string> words = {
        "buy",
        "milk",
        "call",
        "mum",
        "fix",
        "the",
        "bike",
        "write",
        "report",
        "for",
        "Monday",
        "send",
        "invoice",
        "to",
        "Anna",
        "book",
        "flight",
        "clean",
        "kitchen",
        "water",
        "plants",
        "review",
        "pull",
        "request",
        "pay",
        "rent",
        "renew",
        "passport",
        "dentist",
        "at",
        "3pm",
        "order",
        "new",
        "shoes",
        "read",
        "chapter",
        "7",
        "and",
        "notes",
        "bring",
        "cake",
        "caf\xC3\xA9",
        "M\xC3\xBCller",
        "Stra\xC3\x9F"
        "e",
        "na\xC3\xAFve",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
        "\xF0\x9F\x8E\x89",
        "r\xC3\xA9sum\xC3\xA9",
        "\xD0\xBC\xD0\xBE\xD0\xBB\xD0\xBE\xD0\xBA\xD0\xBE"};
    // Words in further scripts, for rich boards only, so that plain boards
    // stay as they were.
    static const std::vector<std::string> more_words = {
        "\xCE\xBA\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1",         // Greek
        "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7",                                 // Arabic
        "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",                                         // Hebrew
        "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87", // Devanagari
        "\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94",             // Korean
        "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5", // Thai
        "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE7\xAC\xA6",                         // Chinese
        "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", // an emoji with a skin-tone modifier
        "\xF0\x9D\x94\x98\xF0\x9D\x94\xAB\xF0\x9D\x94\xA6\xF0\x9D\x94\xA0\xF0\x9D\x94\xAC"
        "\xF0\x9D\x94\xA1\xF0\x9D\x94\xA2", // mathematical Fraktur letters
        "\xC3\x86\x72\xC3\xB8",             // Latin with diacritics
        "\xC5\x81\xC3\xB3\x64\xC5\xBA",
        "\xEF\xAC\x81\x6E\x61\x6E\x63\x65", // a ligature
    };
    static const std::vector<std::string> escaped = escaped_pieces();
    const bool rich = style == board_style::rich;
    std::vector<std::string> all_words = words;
    if (rich) {
        all_words.insert(all_words.end(), more_words.begin(), more_words.end());
    }

    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::size_t> word(0, all_words.size() - 1);
    std::uniform_int_distribution<std::size_t> ascii_word(0, 40);
    std::uniform_int_distribution<std::size_t> text_length(5, 60);
    std::uniform_int_distribution<std::size_t> long_text_length(200, 2000);
    std::uniform_int_distribution<std::size_t> piece(0, escaped.size() - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<std::size_t> group_size(20, 3000);

    board::builder built;
    // "{" + "\n}" and, per group, the name line and the closing bracket line.
    std::size_t size = 3;
    int group_number = 0;
    while (size < target_bytes) {
        std::string name = (rich ? all_words[word(rng)] : words[ascii_word(rng)]) + " " +
                           std::to_string(++group_number);
        size += 15 + written_string_size(name);
        std::vector<thing> things;
        const std::size_t count = group_size(rng);
        things.reserve(count);
        for (std::size_t t = 0; t < count && size < target_bytes; ++t) {
            // Plain: mostly ASCII words; one text in ten may draw from all of
            // them. Rich: every text draws from all of them.
            const bool mixed = rich || percent(rng) < 10;
            const std::size_t length =
                rich && percent(rng) < 12 ? long_text_length(rng) : text_length(rng);
            std::string text;
            while (text.size() < length) {
                if (!text.empty()) {
                    text += ' ';
                }
                if (rich && percent(rng) < 4) {
                    text += escaped[piece(rng)];
                } else {
                    text += mixed ? all_words[word(rng)] : words[ascii_word(rng)];
                }
            }
            if (!mixed && text.size() > length) {
                text.resize(length);
                if (text.back() == ' ') {
                    text.back() = '.';
                }
            }
            thing th{std::move(text), percent(rng) < 35, {}};
            if (percent(rng) < 2) {
                json_value note;
                note.type = json_value::kind::number;
                note.text = std::to_string(percent(rng) * 1000 + 7);
                th.extra.push_back(note);
                size += 14 + note.text.size();
            }
            // "\n" + 8 + "[" + "\n" + 12 + text + "," + "\n" + 12 + flag +
            // "\n" + 8 + "]" + ","
            size += 48 + written_string_size(th.text) + (th.done ? 4 : 5);
            things.push_back(std::move(th));
        }
        built.add(std::move(name), std::move(things));
    }
    return built.take();
}

} // namespace todo::bench
