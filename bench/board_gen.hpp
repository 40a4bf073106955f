// A generated board for the file benchmarks: groups of many things, texts of
// 5 to 60 characters made of words, some of them non-ASCII, about a third
// of the things done and a few carrying an extra element. The same seed
// gives the same board.
#pragma once

#include "board.hpp"

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace todo::bench {

// Bytes a string takes in the file: the quotes and, for each code point,
// 1 (plain ASCII), 6 (\uxxxx) or 12 (an astral character's pair).
inline std::size_t written_string_size(const std::string& s) {
    std::size_t size = 2;
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        if (lead < 0x80) {
            size += (lead < 0x20 || lead == '"' || lead == '\\') ? 2 : 1;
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

// A board whose file (in the written layout) is about `target_bytes` long.
inline board make_board(std::size_t target_bytes, std::uint32_t seed = 20240611) {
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
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::size_t> word(0, words.size() - 1);
    std::uniform_int_distribution<std::size_t> ascii_word(0, 40);
    std::uniform_int_distribution<std::size_t> text_length(5, 60);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<std::size_t> group_size(20, 3000);

    board::builder built;
    // "{" + "\n}" and, per group, the name line and the closing bracket line.
    std::size_t size = 3;
    int group_number = 0;
    while (size < target_bytes) {
        std::string name = words[ascii_word(rng)] + " " + std::to_string(++group_number);
        size += 15 + written_string_size(name);
        std::vector<thing> things;
        const std::size_t count = group_size(rng);
        things.reserve(count);
        for (std::size_t t = 0; t < count && size < target_bytes; ++t) {
            // Mostly ASCII words; one text in ten may draw from all of them.
            const bool mixed = percent(rng) < 10;
            const std::size_t length = text_length(rng);
            std::string text;
            while (text.size() < length) {
                if (!text.empty()) {
                    text += ' ';
                }
                text += words[mixed ? word(rng) : ascii_word(rng)];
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
