// The board's one persistent form, the to-do file: loaded once at start-up,
// strictly, and saved once at the end. This is where the pieces meet: the
// reader of the board's shape over the JSON grammar, the writer of the
// fixed layout, and the small file routines. The save is the one place that
// decides what becomes of the file: replaced, exchanged, written in place,
// another writer's version kept, or the board rescued elsewhere.
//
// Usage, as at start-up and shut-down:
//
//     board groups;
//     file_version loaded;
//     file_error error;
//     if (!load_board("todo.json", groups, error, loaded, data_dir)) { print error.message; fail }
//     ... the frames change `groups` ...
//     const save_options options{data_dir, std::time(nullptr)};
//     const save_result saved = save_board(groups, "todo.json", loaded, options);
//     print each of saved.messages on its own line; fail unless saved.saved
#pragma once

#include "board.hpp"
#include "board_reader.hpp"
#include "board_writer.hpp"
#include "journal.hpp"
#include "read_file.hpp"

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace todo {

// Reads and parses the file at `path`, which must be a regular file (a
// FIFO or a device is refused before anything is read, a file larger than
// the memory free or one whose first bytes can't begin a board before the
// rest is read). On failure `error` says why, in one line that starts with
// the path, and `out` is unchanged; on success `read` describes what was
// read, for the save. Where the file is cut short and a whole copy of its old content
// kept before a write in place is in `data_dir` or beside it, the line
// says where.
bool load_board(const std::filesystem::path& path, board& out, file_error& error,
                file_version& read, const std::filesystem::path& data_dir = {});
bool load_board(const std::filesystem::path& path, board& out, file_error& error);

// At start-up, after the load of `path` gave `loaded` (`read` describes
// it): what saves of this file that were cut short left behind, beside the
// file and in `data_dir`, is looked at (see leftover_files). A leftover is
// removed where it surely holds nothing the board would lose: it begins
// (or is) the file as it is now, the board just loaded in the layout, or
// the board of a board that ended without its save as its journal in
// `journals` holds it, or it is the version that board loaded. Anything
// else may be another writer's version that a save swapped out of the
// file's place just before it was killed: it is kept whole, as it is, as
// <name>.conflict-<now>.json where it lies, with one line each saying so.
std::vector<std::string> tidy_leftovers(const std::filesystem::path& path, const board& loaded,
                                        const file_version& read, const journal_place& journals,
                                        const std::filesystem::path& data_dir, std::time_t now);

// Where a save may put what it must not lose, and what names it.
struct save_options {
    // The user's data directory for the board (see rescue_directory),
    // created when first needed; empty: there is none.
    std::filesystem::path rescue_dir;
    // Names the files kept, in local time.
    std::time_t time = 0;
};

struct save_result {
    bool saved = false;   // the board is in the file
    bool rescued = false; // not saved, but written whole to a rescue file
    // What the user must know, one line each for stderr, each starting
    // with the file's name and saying where the data went.
    std::vector<std::string> messages;
};

// Saves the board to `path` in the layout, to the file `read` describes
// (see docs/saving.md for the whole account):
//
// - Where it was read: a link that was `path` at the load is followed to
//   the same file; anything else now at `path` (a link, a file of other
//   content, a FIFO) is another writer's, kept as it is under
//   <name>.conflict-<time>.json, and the board is written as a regular
//   file. The mode and owner are those it was loaded with.
// - Normally the board is written to a temporary file beside the file and
//   exchanged with it atomically; what was swapped out is then looked at:
//   the version loaded is removed (kept as <name>.as-read-<time>.json where
//   it named a group twice), any other is kept as the conflict copy. Where
//   the exchange is not supported, a lock that every board takes on the
//   directory and a second link to the file made right before the rename
//   do the same.
// - When the directory takes no new file but the file itself may be
//   written, or the file has other hard links, it is written in place,
//   after its old content was copied to the data directory.
// - When the board cannot be saved, the file is left whole where it can
//   be and the board goes to <name>.rescue-<time>.json in the data
//   directory, else beside the file, else in a private directory under
//   $TMPDIR; the message says why and where.
save_result save_board(const board& b, const std::filesystem::path& path, const file_version& read,
                       const save_options& options);

// The board's rescue directory from the environment's values (nullptr or
// empty: unset): $XDG_DATA_HOME/todo-board when that is an absolute path,
// else $HOME/.local/share/todo-board; empty when neither can be used.
std::filesystem::path rescue_directory(const char* xdg_data_home, const char* home);

} // namespace todo
