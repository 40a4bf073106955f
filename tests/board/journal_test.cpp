// The journal: its reader, cut at every byte and with every bit flipped,
// gives back the snapshot with a prefix of the changes, never a wrong
// board; and a start finds a journal its board left behind and makes the
// right thing of it: the changes applied when the board file is still the
// version they began from, a rescue file when it changed, nothing taken
// from a board still running, nothing read of an unknown format.
#include "journal.hpp"

#include "board_writer.hpp"
#include "content_hash.hpp"
#include "file_test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

using namespace todo;
using namespace todo::file_test;

const thing milk{"milk", false, {}};
// Holds a two-byte character, a set done flag and extra elements, so a record that dropped any of
// them would give back a board unequal to the expected one.
const thing eggs{"eggs \xC3\xA9", true, {number("2"), json_value{}}};
const thing tea{"tea", false, {}};

board loaded_board() {
    return board({{"Shop", {milk, eggs}}, {"", {tea}}});
}

// Every kind of change, an undo among them (the inverse of the insert).
std::vector<board_edit> some_changes() {
    // Each position is for the board left by the changes before it. From Shop {milk, eggs} and ""
    // {tea}: eggs goes, "new" comes after tea, milk is flipped, "new" goes, eggs returns to place
    // 1. The end differs from the start only in milk being done. A remove carries the thing it
    // takes, and `apply` refuses it when another one stands there, so reordering these lines
    // breaks the replay.
    return {
        {board_edit::kind::remove, 0, 1, eggs},
        {board_edit::kind::insert, 1, 1, thing{"new", false, {}}},
        {board_edit::kind::flip, 0, 0, {}},
        {board_edit::kind::remove, 1, 1, thing{"new", false, {}}},
        {board_edit::kind::insert, 0, 1, eggs},
    };
}

// Builds a version from bytes alone, without touching the disk, so a test can claim any content
// for the board file. Two versions made here match when size and hash match.
file_version version_of(std::string_view bytes) {
    file_version v;
    v.known = true;
    v.size = bytes.size();
    content_hash hash;
    hash.add(bytes);
    v.hash = hash.value();
    return v;
}

// The two vectors grow together: a journal cut at `record_ends[k]` holds k whole changes and must
// read back as `prefixes[k]`. With five changes both have six entries, entry 0 standing for the
// snapshot alone.
struct written_journal {
    std::string bytes;
    std::vector<std::size_t> record_ends; // the snapshot's, then each change's
    std::vector<board> prefixes;          // the board after k changes
};

written_journal write_whole() {
    written_journal w;
    const board b = loaded_board();
    // The header counts as part of the first record's end, so `record_ends[0]` is the smallest
    // length from which a board can be read.
    w.bytes = std::string(journal_header) +
              snapshot_record(b, version_of(board_to_json(b)), "/home/me/todo.json");
    w.record_ends.push_back(w.bytes.size());
    w.prefixes.push_back(b);
    for (const board_edit& e : some_changes()) {
        w.bytes += change_record(e);
        w.record_ends.push_back(w.bytes.size());
        board next = w.prefixes.back();
        // A change that does not fit would leave `next` as it was and make the expected prefixes
        // wrong, so the fixture checks itself here.
        EXPECT_TRUE(apply(next, e));
        w.prefixes.push_back(std::move(next));
    }
    return w;
}

TEST(JournalDirectory, FromTheEnvironment) {
    EXPECT_EQ(journal_directory("/state", "/home/me"), fs::path("/state/todo-board"));
    EXPECT_EQ(journal_directory(nullptr, "/home/me"), fs::path("/home/me/.local/state/todo-board"));
    // A relative or empty XDG_STATE_HOME is not used, as the XDG rules say.
    EXPECT_EQ(journal_directory("state", "/home/me"), fs::path("/home/me/.local/state/todo-board"));
    EXPECT_EQ(journal_directory("", "/home/me"), fs::path("/home/me/.local/state/todo-board"));
    // With neither variable set there is no place for journals, which the empty path stands for.
    EXPECT_EQ(journal_directory(nullptr, nullptr), fs::path());
}

TEST(JournalReader, AWholeJournalGivesTheBoardWithEveryChange) {
    const written_journal w = write_whole();
    const journal_contents read = read_journal(w.bytes);
    ASSERT_EQ(read.status, journal_contents::state::read);
    EXPECT_EQ(read.changes, some_changes().size());
    EXPECT_EQ(read.recovered, w.prefixes.back());
    EXPECT_EQ(read.board_file, "/home/me/todo.json");
    // The base is the board file's size in bytes as passed to the snapshot, not the size of the
    // journal or of the recovered board.
    EXPECT_EQ(read.base_size, board_to_json(loaded_board()).size());
}

TEST(JournalReader, CutAtEveryByteGivesThePrefixOfWholeRecords) {
    const written_journal w = write_whole();
    for (std::size_t cut = 0; cut <= w.bytes.size(); ++cut) {
        const journal_contents read = read_journal(std::string_view(w.bytes).substr(0, cut));
        // Covers cuts inside the header as well as inside the snapshot, cut 0 included: without a
        // whole snapshot there is no board to build on, so the reader gives an empty one.
        if (cut < w.record_ends[0]) {
            EXPECT_EQ(read.status, journal_contents::state::empty) << "cut at " << cut;
            EXPECT_EQ(read.recovered, board()) << "cut at " << cut;
            continue;
        }
        ASSERT_EQ(read.status, journal_contents::state::read) << "cut at " << cut;
        // `upper_bound` counts the records that end at or before the cut, and the 1 taken off is
        // the snapshot. A cut exactly at `record_ends[0]` gives 1 - 1 = 0 changes; one byte short
        // of `record_ends[2]` gives 2 - 1 = 1, as the second change is not whole. The check above
        // keeps the count at 1 or more, so the subtraction cannot wrap.
        const std::size_t whole =
            static_cast<std::size_t>(
                std::upper_bound(w.record_ends.begin(), w.record_ends.end(), cut) -
                w.record_ends.begin()) -
            1;
        EXPECT_EQ(read.changes, whole) << "cut at " << cut;
        EXPECT_EQ(read.recovered, w.prefixes[whole]) << "cut at " << cut;
    }
}

TEST(JournalReader, AFlippedBitEndsTheReadingAtItsRecord) {
    const written_journal w = write_whole();
    for (std::size_t at = 0; at < w.bytes.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string damaged = w.bytes;
            damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
            const journal_contents read = read_journal(damaged);
            // A damaged header is unlike a cut one: the bytes there contradict the expected
            // header, so the file counts as another format, not as a journal that was barely
            // begun.
            if (at < journal_header.size()) {
                EXPECT_EQ(read.status, journal_contents::state::unknown_format) << at;
                continue;
            }
            if (at < w.record_ends[0]) {
                EXPECT_EQ(read.status, journal_contents::state::empty) << at << ":" << bit;
                continue;
            }
            ASSERT_EQ(read.status, journal_contents::state::read) << at << ":" << bit;
            // The changes wholly before the damaged record, and no more.
            const std::size_t before =
                static_cast<std::size_t>(
                    std::upper_bound(w.record_ends.begin(), w.record_ends.end(), at) -
                    w.record_ends.begin()) -
                1;
            EXPECT_EQ(read.changes, before) << at << ":" << bit;
            EXPECT_EQ(read.recovered, w.prefixes[before]) << at << ":" << bit;
        }
    }
}

TEST(JournalReader, OtherFormatsAreNotRead) {
    EXPECT_EQ(read_journal("todo-board journal 2\n").status,
              journal_contents::state::unknown_format);
    EXPECT_EQ(read_journal("{\"Shop\": []}").status, journal_contents::state::unknown_format);
    // No bytes, or only a beginning of the header, is what an interrupted start leaves, so it
    // reads as empty and not as an unknown format.
    EXPECT_EQ(read_journal("").status, journal_contents::state::empty);
    EXPECT_EQ(read_journal("todo-board jour").status, journal_contents::state::empty);
}

// A board as the program runs it: its edits go through the history, and
// each frame's changes are handed to the journal.
struct running_board {
    journal j;
    board b = loaded_board();
    edit_history history;
    std::vector<board_edit> changes;

    running_board(const journal_place& place, const file_version& base) { j.begin(place, base); }
    // Call it after the frame's edits: the journal gets the board as it stands after them, along
    // with the changes that led there. `take_changes` replaces what the vector held, so reusing it
    // does not record a change twice.
    void end_frame() {
        history.take_changes(changes);
        j.record(b, changes);
    }
};

// A board file, its state and rescue directories, and a journal of it.
class JournalOnDisk : public temp_dir_test {
  protected:
    void SetUp() override {
        // The base class makes `dir_`, which the paths below are built from, so it has to run
        // first.
        temp_dir_test::SetUp();
        board_file_ = dir_ / "todo.json";
        loaded_bytes_ = board_to_json(loaded_board());
        write_file(board_file_, loaded_bytes_);
        place_ = place_of_journals(dir_ / "state", board_file_);
    }

    // A board that made the changes and then ended without its save.
    fs::path killed_board() {
        // Three changes over two frames. Deleting milk moves eggs to place 0, so the flip hits
        // eggs and unticks it, and "later" lands after tea. Neither `remove` nor `keep` is called,
        // which is what leaves the journal behind as after a sudden end.
        running_board r(place_, version_of(loaded_bytes_));
        r.history.delete_thing(r.b, 0, 0);
        r.history.flip_done(r.b, 0, 0);
        r.end_frame();
        r.history.append_thing(r.b, 1, "later");
        r.end_frame();
        EXPECT_FALSE(r.j.take_warning().has_value());
        after_kill_ = r.b;
        return r.j.path(); // its destructor closes it, as an ending process does
    }

    // `file_bytes` is what the starting board is said to have read; the file on disk is not
    // rewritten. The same bytes as `loaded_bytes_` match the journal's base, others stand for a
    // file changed since. `b` is changed in place when the changes are applied.
    recovery start(board& b, const std::string& file_bytes) {
        return recover_journals(place_, b, version_of(file_bytes), dir_ / "rescue", 0);
    }

    fs::path board_file_;
    std::string loaded_bytes_;
    journal_place place_;
    board after_kill_;
};

TEST_F(JournalOnDisk, TheJournalIsPrivateAndNamedAfterItsBoardFile) {
    const fs::path path = killed_board();
    EXPECT_EQ(path.parent_path(), dir_ / "state");
    // The mask leaves out bits such as set-group-ID, which a directory may inherit from its
    // parent, and compares only the permissions of owner, group and others.
    EXPECT_EQ(fs::status(dir_ / "state").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(path.filename().string().starts_with(place_.prefix));
    EXPECT_TRUE(path.filename().string().starts_with("todo-"));
    // Another board file has journals of another name.
    EXPECT_NE(place_of_journals(dir_ / "state", dir_ / "other" / "todo.json").prefix,
              place_.prefix);
    // The prefix depends on the file meant, not on how its path is spelled: a "." in the path must
    // not hide the journals of an earlier run.
    EXPECT_EQ(place_of_journals(dir_ / "state", dir_ / "." / "todo.json").prefix, place_.prefix);
}

TEST_F(JournalOnDisk, TheSameVersionStartsWithTheChanges) {
    const fs::path old = killed_board();
    board b = loaded_board();
    const recovery r = start(b, loaded_bytes_);
    EXPECT_EQ(b, after_kill_);
    ASSERT_TRUE(r.applied);
    ASSERT_EQ(r.messages.size(), 1u);
    // "... at HH:MM": the time the board ended, in local time.
    const std::string said = "todo-board: recovered 3 changes made before the board ended "
                             "unexpectedly at ";
    const std::string& line = r.messages[0];
    // Five more characters are HH:MM. Being an assertion that ends the test, it also guards the
    // indexing of `hh_mm` below.
    ASSERT_EQ(line.size(), said.size() + 5) << line;
    EXPECT_EQ(line.substr(0, said.size()), said);
    const std::string hh_mm = line.substr(said.size());
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(hh_mm[0])) &&
                std::isdigit(static_cast<unsigned char>(hh_mm[1])) && hh_mm[2] == ':' &&
                std::isdigit(static_cast<unsigned char>(hh_mm[3])) &&
                std::isdigit(static_cast<unsigned char>(hh_mm[4])))
        << line;
    // Kept until the new journal holds the changes, then gone.
    EXPECT_TRUE(fs::exists(old));
    journal next;
    next.begin(place_, version_of(loaded_bytes_));
    // The order protects the changes: the new journal is written with the recovered board first,
    // and only then is the one in `applied_from` deleted, so at each moment one of them holds the
    // changes.
    ASSERT_TRUE(next.start_now(b, r.applied_from));
    EXPECT_FALSE(fs::exists(old));
    // The new journal alone gives the same board back.
    EXPECT_EQ(read_journal(read_file(next.path())).recovered, after_kill_);
    next.remove();
    EXPECT_TRUE(names_in(dir_ / "state").empty());
}

TEST_F(JournalOnDisk, AChangedFileStaysTheBoardAndTheRecoveredOneIsRescued) {
    const fs::path old = killed_board();
    const std::string now_bytes = "{\"Changed\": []}";
    board b({{"Changed", {}}});
    const recovery r = start(b, now_bytes);
    EXPECT_FALSE(r.applied);
    EXPECT_EQ(b, board({{"Changed", {}}}));
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_NE(r.messages[0].find("todo.json changed since"), std::string::npos) << r.messages[0];
    const std::set<std::string> rescued = names_in(dir_ / "rescue");
    // Must end the test on failure, as `begin()` of an empty set cannot be dereferenced.
    ASSERT_EQ(rescued.size(), 1u);
    const fs::path rescue = dir_ / "rescue" / *rescued.begin();
    EXPECT_NE(r.messages[0].find(rescue.string()), std::string::npos) << r.messages[0];
    EXPECT_EQ(parse(read_file(rescue)).board, after_kill_);
    EXPECT_FALSE(fs::exists(old)) << "the rescue file is whole: the journal is done with";
}

TEST_F(JournalOnDisk, ARescueThatFailsKeepsTheJournal) {
    const fs::path old = killed_board();
    // A plain file in the directory's place makes the rescue impossible to write, whatever user
    // runs the test.
    write_file(dir_ / "rescue", "a file where the directory would be");
    board b({{"Changed", {}}});
    const recovery r = start(b, "{\"Changed\": []}");
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_NE(r.messages[0].find("was kept"), std::string::npos) << r.messages[0];
    EXPECT_TRUE(fs::exists(old));
}

TEST_F(JournalOnDisk, ARunningBoardsJournalIsNotTaken) {
    // Stays in scope to the end of the test, so its journal is still open and in use while the
    // second board starts.
    running_board running(place_, version_of(loaded_bytes_));
    running.history.flip_done(running.b, 0, 0);
    running.end_frame();

    board second = loaded_board();
    const recovery r = start(second, loaded_bytes_);
    EXPECT_FALSE(r.applied);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(second, loaded_board());
    EXPECT_TRUE(fs::exists(running.j.path()));
}

TEST_F(JournalOnDisk, AnUnknownFormatIsKeptWithOneLine) {
    fs::create_directories(dir_ / "state");
    // The name must carry the board's prefix, or recovery would not take the file for one of this
    // board's journals and the test would show nothing.
    const fs::path other = dir_ / "state" / (place_.prefix + "1-1.journal");
    write_file(other, "todo-board journal 9\nsomething newer");
    board b = loaded_board();
    const recovery r = start(b, loaded_bytes_);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_NE(r.messages[0].find("format"), std::string::npos);
    EXPECT_EQ(b, loaded_board());
    EXPECT_EQ(read_file(other), "todo-board journal 9\nsomething newer");
}

TEST_F(JournalOnDisk, ANewJournalThatRecordedNothingIsRemovedQuietly) {
    fs::create_directories(dir_ / "state");
    const fs::path torn = dir_ / "state" / (place_.prefix + "1-1.journal");
    // Five bytes of the header read as an empty journal: no change can be lost with it, so it goes
    // without a message.
    write_file(torn, journal_header.substr(0, 5));
    board b = loaded_board();
    const recovery r = start(b, loaded_bytes_);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_FALSE(fs::exists(torn));
}

TEST_F(JournalOnDisk, AnUnwritableJournalSaysSoOnceAndChangesNothing) {
    write_file(dir_ / "blocked", "not a directory");
    running_board r(place_of_journals(dir_ / "blocked" / "state", board_file_),
                    version_of(loaded_bytes_));
    // The state directory would lie beneath a plain file and cannot be made, so recording this
    // first change fails and leaves the warning to be taken.
    r.history.flip_done(r.b, 0, 0);
    r.end_frame();
    const auto warning = r.j.take_warning();
    ASSERT_TRUE(warning.has_value());
    EXPECT_NE(warning->find("not protected until the board is closed"), std::string::npos);
    r.history.delete_thing(r.b, 0, 0);
    r.end_frame();
    EXPECT_FALSE(r.j.take_warning().has_value()) << "said once";
    board expected = loaded_board();
    // The flip went to milk, which the delete then took away, so the expected board lacks milk and
    // is otherwise as loaded.
    expected[0].things.erase(expected[0].things.begin());
    EXPECT_EQ(r.b, expected) << "the board works on";
}

TEST_F(JournalOnDisk, ACleanSaveRemovesAndAFailedOneKeeps) {
    const auto run = [&](bool clean) {
        running_board r(place_, version_of(loaded_bytes_));
        r.history.flip_done(r.b, 1, 0);
        r.end_frame();
        // Copied before the journal is closed, as the caller checks the file after `r` is gone.
        const fs::path path = r.j.path();
        clean ? r.j.remove() : r.j.keep();
        return path;
    };
    EXPECT_FALSE(fs::exists(run(true)));
    const fs::path kept = run(false);
    ASSERT_TRUE(fs::exists(kept));
    EXPECT_EQ(read_journal(read_file(kept)).changes, 1u);
}

} // namespace
