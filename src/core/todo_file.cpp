// Load and save, and the words the user reads when either fails: the
// system's reason after the file's name, and for a missing file where it was
// looked for and how to make one.
#include "todo_file.hpp"

#include "read_file.hpp"
#include "replace_file.hpp"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

namespace todo {

bool load_board(const std::filesystem::path& path, board& out, file_error& error) {
    const std::string name = path.string();
    file_bytes bytes;
    if (const int err = read_whole_file(path, bytes); err != 0) {
        if (err == ENOENT) {
            std::error_code ec;
            std::filesystem::path dir = std::filesystem::absolute(path, ec).parent_path();
            if (ec) {
                dir = path.parent_path();
            }
            error.message = name + ": no such file in " + dir.string() +
                            "; create it with a board such as {\"To do\": []}";
        } else {
            error.message = name + ": could not read the file: " + std::strerror(err);
        }
        return false;
    }
    try {
        return parse_board(bytes.view(), out, error, name);
    } catch (const std::bad_alloc&) {
        error.message = name + ": could not load the board: " + std::strerror(ENOMEM);
        return false;
    }
}

bool save_board(const board& b, const std::filesystem::path& path, file_error& error) {
    const int err =
        replace_file(path, [&](const bytes_writer& write) { return write_board(b, write); });
    if (err != 0) {
        error.message = path.string() + ": could not save the board: " + std::strerror(err) +
                        " (the file was left as it was)";
        return false;
    }
    return true;
}

} // namespace todo
