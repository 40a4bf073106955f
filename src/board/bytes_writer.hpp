// Where content goes in pieces: the writer of the board's layout produces
// them, the file-system routines take them into a file. Neither needs to
// know the other. The file-system routines in turn put bytes into an open
// file through an fd_writer, so that a test can fail a write where the
// real failure (a disk that fills halfway) cannot be made.
#pragma once

#include <functional>
#include <string_view>

namespace todo {

// Takes the next bytes of some content: 0, or an errno that ends it.
using bytes_writer = std::function<int(std::string_view bytes)>;

// Writes all of `bytes` to the open file `fd`: 0, or an errno.
using fd_writer = std::function<int(int fd, std::string_view bytes)>;

} // namespace todo
