// Files the save keeps so that nothing is lost: another program's version
// of the board file beside it, a board that could not be saved, or the old
// content before a write in place, in the rescue directory. Each is a new
// file named after the file it comes from and the time, and never takes
// the place of a file that is already there. These know nothing of boards.
#pragma once

#include "replace_file.hpp"

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace todo {

// `<stem>.<what>-YYYYMMDD-HHMMSS<extension>` from the name of `file`, the
// time in local time, e.g. todo.conflict-20261215-134501.json; from the
// second one at the same time on, `-N` follows the time.
std::string kept_file_name(const std::filesystem::path& file, std::string_view what,
                           std::time_t time, int number = 1);

// The permission bits and owner of a kept file: those of `like` when given
// (the owner only where it may be set), else readable by its owner only.
struct kept_file_mode {
    const struct stat* like = nullptr;
};

// Writes a new file in `dir` named by kept_file_name (the first number free
// at the time of creation, so no file is ever overwritten) with what
// `write_content` writes, syncs it and the directory, and puts its path in
// `made`. Returns 0, or an errno after which no part of the file is left.
int write_kept_file(const std::filesystem::path& dir, const std::filesystem::path& file,
                    std::string_view what, std::time_t time, kept_file_mode mode,
                    const content_writer& write_content, const fd_writer& write,
                    std::filesystem::path& made);

// Makes the directory and its missing parents, each new one open to its
// owner only (a directory that exists is left as it is). Returns 0 or an
// errno.
int make_private_directory(const std::filesystem::path& dir);

} // namespace todo
