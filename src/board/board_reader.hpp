// Reads a board from the bytes of its file: the JSON grammar's steps
// (json_scanner.hpp), walked in the shape of a board, an object of groups
// whose values are lists of things, each thing an array of its text, its
// done flag and any further elements. Any other shape is refused, as is
// anything that is not JSON; every refusal is one line for the user in the
// form compilers use, `todo.json:LINE:COLUMN: what is wrong`, the place
// being that of the fault or of the value of the wrong shape.
#pragma once

#include "board.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace todo {

// What went wrong with reading or writing the board file: one line for the
// user, starting with the file's name.
struct file_error {
    std::string message;
};

// Parses a whole to-do file's bytes (a UTF-8 byte order mark at the start
// is allowed). `file_name` starts every message. Returns false and fills
// `error` on any refusal; `out` is then unchanged. Names that stand more
// than once go to `repeated_names` when given, each once, in file order.
bool parse_board(std::string_view bytes, board& out, file_error& error,
                 std::string_view file_name = "todo.json",
                 std::vector<std::string>* repeated_names = nullptr);

// Whether the first bytes of a file already show it is no board: its first
// value can't begin there (a NUL, a letter, ...). Then `error` says so as
// parse_board would. False where the bytes could begin any JSON value.
bool refuses_start(std::string_view first_bytes, file_error& error,
                   std::string_view file_name = "todo.json");

} // namespace todo
