// Where content goes in pieces: the writer of the board's layout produces
// them, the file-system routines take them into a file. Neither needs to
// know the other.
#pragma once

#include <functional>
#include <string_view>

namespace todo {

// Takes the next bytes of some content: 0, or an errno that ends it.
using bytes_writer = std::function<int(std::string_view bytes)>;

} // namespace todo
