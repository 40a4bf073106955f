// The board's one persistent form, the to-do file: loaded once at start-up,
// strictly, and saved once at the end, atomically. This is where the pieces
// meet: the reader of the board's shape over the JSON grammar, the writer
// of the fixed layout, and the file-system routines that read a file whole
// and replace one without ever leaving it half written.
#pragma once

#include "board.hpp"
#include "board_reader.hpp"
#include "board_writer.hpp"

#include <filesystem>

namespace todo {

// Reads and parses the file at `path`. On failure `error` says why, in one
// line that starts with the path, and `out` is unchanged.
bool load_board(const std::filesystem::path& path, board& out, file_error& error);

// Writes the board to `path` in the layout, replacing the file atomically;
// a symbolic link is followed and kept, the old file's permission bits are
// kept. On failure the old file is whole, no temporary file is left and
// `error` says why.
bool save_board(const board& b, const std::filesystem::path& path, file_error& error);

} // namespace todo
