// The board in the one layout of its file: 4-space indentation, one element
// a line, ASCII only with \u escapes (lower case, astral characters as
// surrogate pairs) for everything else, no line break at the end. Python's
// json.dumps(board, indent=4, ensure_ascii=True) writes the same bytes. The
// layout is fixed, so the writer goes straight from the board to bytes; it
// is the whole board's output either way, into one string or handed on in
// pieces of a bounded size, so that a large board is never held twice.
#pragma once

#include "board.hpp"
#include "bytes_writer.hpp"

#include <string>
#include <string_view>

namespace todo {

// The board's file content.
std::string board_to_json(const board& b);

// The board's file content in pieces of at most about a megabyte. Returns 0,
// or the first errno `write` gave (nothing more is written then); ENOMEM
// when memory ran out.
int write_board(const board& b, const bytes_writer& write);

// A text as a JSON string in the layout's form, quotes included: the way a
// message names a group, on one line of ASCII whatever the name holds.
std::string json_string(std::string_view text);

} // namespace todo
