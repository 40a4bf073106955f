// Finds the board's font file through fontconfig: the family "Arial", or
// a metric-compatible stand-in for it, else the best sans-serif there is.
#pragma once

#include <optional>
#include <string>

namespace todo {

struct font_file {
    std::string path;
    int index = 0;      // face index within the file
    std::string family; // as fontconfig names it
};

std::optional<font_file> find_board_font();

} // namespace todo
