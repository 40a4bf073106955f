// Putting new content into a file that may already exist: atomically, by
// a temporary file renamed over it, so that whoever reads the file sees the
// old content or the new, whole, never a mix, and a failure at any point (a
// full disk, a read-only directory, a crash) leaves the old file as it was;
// or, where the directory allows no new file or the file has other names,
// in place. These know nothing of what they write.
#pragma once

#include "bytes_writer.hpp"

#include <filesystem>
#include <functional>

namespace todo {

// Writes the new content of the file at `path`: `write_content` hands every
// byte to the bytes_writer it is given and returns 0, or an errno that
// abandons the replacement.
using content_writer = std::function<int(const bytes_writer& write)>;

// write(2) until every byte is written, an interruption retried: how the
// program puts bytes into a file.
int write_all(int fd, std::string_view bytes);

// Follows a chain of symbolic links from `path` to the file they end at,
// which need not exist yet. Returns 0 or an errno (ELOOP for a loop).
int resolve_links(std::filesystem::path path, std::filesystem::path& target);

// Replaces the file at `path` with what `write_content` writes. The content
// goes to a temporary file in the same directory, every write checked, is
// synced and renamed over the file, and the directory is synced. A symbolic
// link at `path` is followed (through a chain of links, to a target that
// need not exist yet) and stays a link; the old file's permission bits, and
// its owner where that may be set, are kept; a new file gets what the umask
// allows. Returns 0, or the errno of the step that failed, after which the
// temporary file is gone.
int replace_file(const std::filesystem::path& path, const content_writer& write_content,
                 const fd_writer& write = write_all);

// Writes the new content over the regular file at `path` (links followed)
// in place: the file is truncated, written and synced, and stays the same
// file, so that its other hard links and a bind mount of it see the new
// content. Not atomic: a failure or a crash partway leaves the file cut
// short, so the caller keeps a copy of the old content first. Returns 0 or
// an errno (EISDIR or EINVAL when it is not a regular file); `changed`
// tells whether the file was truncated before a failure.
// Makes the names in `dir` durable (a new or renamed file); best effort,
// since the content is already written by then.
void sync_directory(const std::filesystem::path& dir);

int write_in_place(const std::filesystem::path& path, const content_writer& write_content,
                   const fd_writer& write, bool& changed);

} // namespace todo
