// The copies a save keeps so that nothing is lost: another program's
// version of the board file, a board that could not be saved (a rescue),
// the old content before a write in place, the file as it was read where
// it named a group twice. Each is named after the file it comes from and
// the time, is whole before it has that name (it is written under a
// temporary name and renamed), and never takes the place of a file that is
// already there. These know nothing of boards.
#pragma once

#include "file_routines.hpp"

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace todo {

// `<stem>.<what>-YYYYMMDD-HHMMSS<extension>` from the name of `file`, the
// time in local time, e.g. todo.conflict-20261215-134501.json; from the
// second one at the same time on, `-N` follows the time.
std::string copy_name(const std::filesystem::path& file, std::string_view what, std::time_t time,
                      int number = 1);

// What a copy is named after.
struct copy_label {
    std::filesystem::path file; // the file it is a copy of (its name counts)
    std::string_view what;      // "conflict", "rescue", ...
    std::time_t time = 0;
};

// Gives the file under the temporary `name` in the directory (`dir` is its
// path, for `made`) the first copy name free, and puts its path in `made`.
file_status name_copy(int dir_fd, const std::filesystem::path& dir, const std::string& name,
                      const copy_label& label, std::filesystem::path& made);

// Writes a new copy in `dir` with permission bits `mode`: `fill` writes its
// content into the descriptor it is given. The copy is synced before it is
// named. Nothing of it is left where it fails.
file_status write_copy(const std::filesystem::path& dir, const copy_label& label, mode_t mode,
                       const std::function<file_status(int fd)>& fill, std::filesystem::path& made);

} // namespace todo
