// The board's one persistent form, the to-do file: loaded once at start-up,
// strictly, and saved once at the end. This is where the pieces meet: the
// reader of the board's shape over the JSON grammar, the writer of the
// fixed layout, and the file-system routines that read a file whole,
// replace one atomically or write it in place, and keep copies. The save
// loses nothing it can help: another program's version of the file is kept
// beside it before the board is saved over it, and a board that cannot be
// saved is written to a rescue file in the user's data directory.
//
// Usage, as at start-up and shut-down:
//
//     board groups;
//     file_version loaded;
//     file_error error;
//     if (!load_board("todo.json", groups, error, loaded)) { print error.message; fail }
//     ... the frames change `groups` ...
//     const save_options options{rescue_directory(getenv("XDG_DATA_HOME"), home),
//                                std::time(nullptr)};
//     const save_result saved = save_board(groups, "todo.json", loaded, options);
//     print each of saved.messages on its own line; fail unless saved.saved
#pragma once

#include "board.hpp"
#include "board_reader.hpp"
#include "board_writer.hpp"
#include "read_file.hpp"
#include "replace_file.hpp"

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace todo {

// Reads and parses the file at `path`, which must be a regular file (a
// FIFO or a device is refused before anything is read). On failure `error`
// says why, in one line that starts with the path, and `out` is unchanged;
// on success `read` describes what was read, for the save.
bool load_board(const std::filesystem::path& path, board& out, file_error& error,
                file_version& read);
bool load_board(const std::filesystem::path& path, board& out, file_error& error);

// Where a save may put what it must not lose, and what names it.
struct save_options {
    // The user's data directory for the board (see rescue_directory),
    // created when first needed; empty: there is none.
    std::filesystem::path rescue_dir;
    // Names the files kept, in local time.
    std::time_t time = 0;
    // How bytes reach a file; a test fails writes here.
    fd_writer write = write_all;
};

struct save_result {
    bool saved = false; // the board is in the file
    bool rescued = false; // not saved, but written whole to a rescue file
    // What the user must know, one line each for stderr, each starting
    // with the file's name and saying where the data went.
    std::vector<std::string> messages;
};

// Saves the board to `path` in the layout.
//
// - Normally the file is replaced atomically (a symbolic link is followed
//   and kept, the permission bits and owner are kept).
// - When the file on disk is no longer the version `read` (changed or
//   replaced since it was loaded), that version is first kept whole as
//   <name>.conflict-<time>.json beside it (or in the rescue directory where
//   the directory takes no new file), with the file's mode; a message says
//   where. A version that cannot be kept is not overwritten. A file deleted
//   meanwhile is simply created again. An unknown `read` checks nothing.
// - When the directory takes no new file but the file itself may be
//   written (a bind-mounted file, a directory without write permission), or
//   the file has other hard links, it is written in place, after its old
//   content was copied to the rescue directory (removed again once the
//   write succeeded).
// - When the board cannot be saved (a full disk, a read-only file system,
//   no permission, a file made read-only, a file-size limit, an I/O
//   error), the file is left whole where it can be, the board is written to
//   <name>.rescue-<time>.json in the rescue directory, and the message says
//   why and where the board went (or that the rescue failed too).
save_result save_board(const board& b, const std::filesystem::path& path, const file_version& read,
                       const save_options& options);

// The board's rescue directory from the environment's values (nullptr or
// empty: unset): $XDG_DATA_HOME/todo-board when that is an absolute path,
// else $HOME/.local/share/todo-board; empty when neither can be used.
std::filesystem::path rescue_directory(const char* xdg_data_home, const char* home);

} // namespace todo
