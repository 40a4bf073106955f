// The journal: a private file that a hard kill, a crash or a power cut
// can't beat. The board file is still written once, whole, at the close;
// until then each change lives in memory and in the journal, as an editor's
// swap file holds what its buffer does. A start after a board that never
// reached its close finds that board's journal and gives its changes back.
//
// - Where: one journal per running board in the state directory
//   ($XDG_STATE_HOME/todo-board, else ~/.local/state/todo-board, open to
//   its owner only), never beside the board file, where sync tools would
//   carry it. Its name begins with the board file's stem and a hash of the
//   board file's full path, so that a start finds the journals of its own
//   file (the path inside it settles a clash of hashes).
// - What: a header line naming the format, then records, each with its
//   length and a CRC-32, so that a tail torn by a crash is recognised and
//   dropped. The first record, written at the first change, holds the
//   board as it was before it (and which version of the board file that
//   was); each later record holds one change. Undo and redo are changes
//   too: an undo is recorded as the edit that takes the change back.
// - When: each frame's changes are written before the frame that shows them
//   is presented, so a hard kill loses nothing that was shown. They reach
//   the disk (fdatasync) from a thread of the journal's own, woken by each
//   write, so a power cut loses at most the last moment and the frame never
//   waits for the disk.
// - Who: a running board holds its journal locked (flock). A start takes
//   only journals it can lock, and of those only one still linked in the
//   directory: another board starting at the same moment may have taken it.
#pragma once

#include "board.hpp"
#include "edit_history.hpp"
#include "read_file.hpp"

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace todo {

// The first line of every journal: the format's name and number.
inline constexpr std::string_view journal_header = "todo-board journal 1\n";

// The directory journals go to, from the environment's values (nullptr or
// empty: unset): $XDG_STATE_HOME/todo-board when that is an absolute path,
// else $HOME/.local/state/todo-board; empty when neither can be used.
std::filesystem::path journal_directory(const char* xdg_state_home, const char* home);

// Which board file a journal belongs to, and where its journals are.
struct journal_place {
    std::filesystem::path dir;
    std::filesystem::path board_file; // the board file's full path
    // Every journal of that board file is named <prefix><more>.journal.
    std::string prefix;
};

// The place of the journals of the board file at `board_file`, in `dir`.
journal_place place_of_journals(const std::filesystem::path& dir,
                                const std::filesystem::path& board_file);

// The records, each whole with its length and checksum.
std::string snapshot_record(const board& b, const file_version& base,
                            const std::filesystem::path& board_file);
std::string change_record(const board_edit& change);

// What a journal's bytes give back.
struct journal_contents {
    enum class state {
        empty,          // nothing was recorded, or not even the first record is whole
        unknown_format, // not a journal of this format: not read
        read,           // the board as recorded, up to the first record that is not whole
    };
    state status = state::empty;
    std::filesystem::path board_file;
    std::uint64_t base_size = 0; // the board file's version the journal began from
    std::uint64_t base_hash = 0;
    board recovered;         // the snapshot with every whole change made on it
    std::size_t changes = 0; // how many changes that is
};

// Reads a journal. A record that is cut short, fails its checksum, is of an
// unknown kind or does not fit the board ends the reading there: the board
// given back is always the snapshot with a prefix of the changes made on it.
journal_contents read_journal(std::string_view bytes);

// The running board's journal. Nothing is made until the first change.
class journal {
  public:
    journal() = default;
    ~journal();
    journal(const journal&) = delete;
    journal& operator=(const journal&) = delete;

    // Where to write, and which version of the board file the board began
    // from. An empty directory leaves the journal off.
    void begin(journal_place place, const file_version& base);

    // Writes `changes`, every change made to `b` since the last call (`b`
    // has them already). The first call writes the board as it was before
    // them first. Returns at once; the disk is reached from the thread
    // (here, where no thread could be started).
    void record(board& b, std::span<const board_edit> changes);

    // Starts the journal with the board as it is now, on the disk before
    // this returns: for a board that starts with recovered changes. The
    // journals given are removed once it is (they hold those changes until
    // then), else kept until remove().
    bool start_now(const board& b, std::vector<std::filesystem::path> recovered_from);

    // After a clean save: the journal and any it took over are removed.
    void remove();
    // Without one: what was written is made durable and kept for the next
    // start.
    void keep();

    // A line for stderr, once, when the journal stopped protecting changes.
    std::optional<std::string> take_warning();

    // The journal's path, once it is made.
    const std::filesystem::path& path() const { return path_; }

  private:
    bool open_file();
    bool write_bytes(std::string_view bytes);
    // Turns the journal off; `what` failed with the errno `err`.
    void fail(const std::string& what, int err);
    void stop_syncing();
    void sync_loop();

    journal_place place_;
    file_version base_;
    bool on_ = false;      // the journal is to be written
    bool started_ = false; // its snapshot is written
    int fd_ = -1;
    std::filesystem::path path_;
    std::vector<std::filesystem::path> taken_over_;
    std::optional<std::string> warning_;
    bool warned_ = false;

    // The thread that makes the writes durable.
    std::thread syncer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool unsynced_ = false;
    bool stopping_ = false;
    int sync_error_ = 0;
};

// The journals of the board file that no running board holds, as read:
// what the boards that ended without their save loaded and held. Nothing
// is taken or removed; recover_journals does that.
std::vector<journal_contents> read_ended_journals(const journal_place& place);

// What a start made of the journals it found.
struct recovery {
    std::vector<std::string> messages; // one line each for stderr
    bool applied = false;              // the board now holds recovered changes
    std::vector<std::filesystem::path> applied_from;
};

// At start-up, after the load: every journal of the board file that no
// running board holds is read. One whose board is the board just loaded
// (its save was killed after the board stood in the file) is done with.
// The first that began from the version of the file just loaded (`loaded`)
// gives the board its changes; any other's
// board goes to a rescue file in `rescue_dir`, named after the board file
// and `now`. A journal done with is removed, except the ones applied (see
// journal::start_now), one of an unknown format, and one whose board could
// not be rescued.
recovery recover_journals(const journal_place& place, board& groups, const file_version& loaded,
                          const std::filesystem::path& rescue_dir, std::time_t now);

} // namespace todo
