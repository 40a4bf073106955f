// Replacing a file's content atomically: whoever reads the file sees the
// old content or the new, whole, never a mix, and a failure at any point
// (a full disk, a read-only directory, a crash) leaves the old file as it
// was. It knows nothing of what it writes.
#pragma once

#include "bytes_writer.hpp"

#include <filesystem>
#include <functional>

namespace todo {

// Writes the new content of the file at `path`: `write_content` hands every
// byte to the bytes_writer it is given and returns 0, or an errno that
// abandons the replacement.
using content_writer = std::function<int(const bytes_writer& write)>;

// Replaces the file at `path` with what `write_content` writes. The content
// goes to a temporary file in the same directory, every write checked, is
// synced and renamed over the file, and the directory is synced. A symbolic
// link at `path` is followed (through a chain of links, to a target that
// need not exist yet) and stays a link; the old file's permission bits, and
// its owner where that may be set, are kept; a new file gets what the umask
// allows. Returns 0, or the errno of the step that failed, after which the
// temporary file is gone.
int replace_file(const std::filesystem::path& path, const content_writer& write_content);

} // namespace todo
