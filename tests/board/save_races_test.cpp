// A save that no other writer, planted link or shortage of memory can beat,
// and what a killed save leaves found at the next start. Other writers act
// at the points between the save's steps (the save seam pauses there);
// each case checks the bytes of every file in the board's directory and
// in the data directory against what must be there, so that nothing is
// lost and nothing is written where it must not be.
#include "todo_file.hpp"

#include "edit_history.hpp"
#include "file_copy.hpp"
#include "file_test_support.hpp"
#include "journal.hpp"
#include "save_seam_for_tests.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using namespace todo::file_test;
using step = todo::save_seam::step;

// The save, the copy names and the age checks all take the time from this constant instead of the
// clock, so expected file names can be built before the save runs and a leftover's age is an exact
// number of seconds.
constexpr std::time_t save_time = 1797342301; // 2026-12-15 13:45:01 UTC

// A valid board whose one group is empty. Appending "ours" to its group 0 gives a board equal to
// board_of("ours"), which the journal cases rely on when they compare a recovered board with it.
const std::string old_content = "{\n    \"To do\": []\n}";

// Two of these boards differ only in the text of their single thing, so the JSON found in a file
// tells which writer put it there. The group name must stay that of old_content for the journal
// cases to match.
todo::board board_of(const char* text) {
    return todo::board({{"To do", {thing{text, false, {}}}}});
}

// Every entry in a directory: a regular file's bytes, a link's target
// after "-> ", anything else as "<special>". Nothing is read through a link.
std::map<std::string, std::string> contents(const fs::path& dir) {
    // The map sorts by name, so two directories compare equal whatever order the iterator lists
    // them in.
    std::map<std::string, std::string> found;
    // A directory that was never made reads as an empty one. The cases check data_dir_ against an
    // empty map even where no save had a reason to create it.
    if (!fs::exists(dir)) {
        return found;
    }
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // This test has to come first: is_regular_file follows links, so a link to a regular file
        // would otherwise be reported with the bytes of its target.
        if (entry.is_symlink()) {
            found[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            found[name] = read_file(entry.path());
        } else {
            // Subdirectories land here as well as FIFOs, which is why a directory named "real" is
            // expected as "<special>". A FIFO must not be opened to look inside, since a read
            // would wait for a writer.
            found[name] = "<special>";
        }
    }
    return found;
}

// Uses lstat, so for a link this gives the link's own mode and not its target's. The mask drops
// the file type and keeps the permission, set-id and sticky bits. A missing file gives 0, which
// matches no mode the cases expect.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The cases' other writers act on the fixture, so what they use is public.
class SaveAgainstOthers : public temp_dir_test {
  public:
    // The base class runs first because every path below is built from its dir_. The data
    // directory is only named here and not created, so whatever appears in it was put there by a
    // load, a save or the case itself.
    void SetUp() override {
        temp_dir_test::SetUp();
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        board_dir_ = dir_ / "board";
        fs::create_directory(board_dir_);
        path_ = board_dir_ / "todo.json";
        data_dir_ = dir_ / "data" / "todo-board";
        // The directory given to the save for rescue files is the same one that load() and the
        // start-up calls search, so a copy put there by a killed save can be found by the next
        // load.
        options_.rescue_dir = data_dir_;
        // The journals live under "state", outside both directories that the cases compare, so a
        // journal never shows up as an unexpected file in contents().
        journals_ = todo::place_of_journals(dir_ / "state", path_);
        options_.time = save_time;
    }

    // The board directory afresh, `content` at the board's name (and, with
    // `second_link`, under "other-name.json" too), and no rescue directory.
    void board_file_afresh(const std::string& content, bool second_link = false) {
        // Both directories are emptied so that copies kept in an earlier round of a loop can't
        // satisfy, or upset, the checks of the next one. Any file_version loaded before this call
        // describes a file that is gone.
        fs::remove_all(board_dir_);
        fs::remove_all(data_dir_);
        fs::create_directory(board_dir_);
        write_file(path_, content);
        // With a second name on the same file, the save writes into it in place instead of
        // exchanging it, since an exchange would leave the other name on the old content. The
        // in-place cases depend on this link.
        if (second_link) {
            fs::create_hard_link(path_, board_dir_ / "other-name.json");
        }
    }

    // Uses EXPECT because a fatal assertion can't be used in a function that returns a value.
    // After a failed load the case therefore goes on with whatever load_board left in `read`, and
    // the first failure printed is the one to look at.
    todo::file_version load(const fs::path& path) {
        todo::board board;
        todo::file_error error;
        todo::file_version read;
        EXPECT_TRUE(todo::load_board(path, board, error, read, data_dir_)) << error.message;
        return read;
    }
    todo::file_version load() { return load(path_); }

    // Passes options_ along, so each save made through the fixture, including those of the
    // simulated other board, has the same fixed time and rescue directory. Both boards therefore
    // draw their copy names from the same second.
    todo::save_result save(const todo::board& board, const todo::file_version& read) {
        return todo::save_board(board, path_, read, options_);
    }

    std::string copy(const char* what, int number = 1) const {
        return todo::copy_name("todo.json", what, save_time, number);
    }

    fs::path board_dir_;
    fs::path path_;
    fs::path data_dir_;
    todo::journal_place journals_;
    todo::save_options options_;
};

// A save in a child process, after `prepare` changed what only that
// process sees (a limit, another user): 1 when saved, 0 when not, 2 when
// `prepare` failed; its messages one a line.
std::pair<int, std::string> save_in_child(SaveAgainstOthers& t, const todo::board& board,
                                          const todo::file_version& read,
                                          const std::function<bool()>& prepare) {
    // `prepare` runs inside the child because an address space limit or a change of user can't be
    // taken back by the process that made it. The test itself keeps its memory and its rights, and
    // can still inspect files the child could not.
    return in_child([&](int pipe) {
        if (!prepare()) {
            return 2;
        }
        // The result object can't cross the process boundary, so its messages go through the pipe
        // and the saved flag becomes the exit code. Code 0 means "not saved" here, the reverse of
        // what some other in_child calls in these tests use.
        const todo::save_result saved = t.save(board, read);
        for (const std::string& line : saved.messages) {
            send(pipe, line + "\n");
        }
        return saved.saved ? 1 : 0;
    });
}

// ---------------------------------------------------------------------------
// Races: another board, or an editor, writes the file at a moment of the save

TEST_F(SaveAgainstOthers, AWriterAtAnyMomentOfTheSaveLosesNothing) {
    const std::string ours = todo::board_to_json(board_of("ours"));
    const std::string theirs = todo::board_to_json(board_of("theirs"));
    // What the other writer does: a board that loaded the same file saves
    // its own; an editor renames its file over todo.json; an editor writes
    // into todo.json in place.
    // Every line the other board printed: one of the two boards says where
    // the other's version went.
    std::size_t their_messages = 0;
    // `act` gets the version loaded before the race, so that the other board saves from the same
    // starting point as ours. The two editors ignore it, as an editor knows nothing of loaded
    // versions.
    struct writer {
        const char* what;
        std::function<void(SaveAgainstOthers&, const todo::file_version&)> act;
    };
    const writer writers[] = {
        {"another board",
         [&](SaveAgainstOthers& t, const todo::file_version& read) {
             // This save may run nested inside ours, from within a step hook. It must succeed in
             // its own right, and its messages are counted because it may be the one that finds
             // and reports the other's board.
             const todo::save_result saved = t.save(board_of("theirs"), read);
             EXPECT_TRUE(saved.saved);
             their_messages += saved.messages.size();
         }},
        {"an editor by rename",
         [&](SaveAgainstOthers& t, const todo::file_version&) {
             // The rename puts a different file at the name, while the in-place writer below
             // changes the bytes of the file already there. The save has to notice both, so a
             // check of the inode alone or of the open file alone would not do.
             write_file(t.board_dir_ / "todo.json.swp", theirs);
             fs::rename(t.board_dir_ / "todo.json.swp", t.path_);
         }},
        {"an editor in place",
         [&](SaveAgainstOthers& t, const todo::file_version&) { write_file(t.path_, theirs); }},
    };
    // When: before the save, with the board whole in its temporary file,
    // or right after the board took the file's place.
    const std::optional<step> moments[] = {std::nullopt, step::temporary_written, step::exchanged};
    // Two ways of replacing the file, three writers and three moments make 18 rounds, each started
    // from a fresh directory and a fresh load.
    for (const bool exchange : {true, false}) {
        for (const writer& w : writers) {
            for (const std::optional<step>& moment : moments) {
                SCOPED_TRACE(std::string(w.what) + (exchange ? "" : ", no exchange") + ", at " +
                             (moment ? std::to_string(static_cast<int>(*moment)) : "start"));
                fs::remove_all(board_dir_);
                fs::create_directory(board_dir_);
                write_file(path_, old_content);
                const todo::file_version read = load();
                their_messages = 0;
                bool acted = false;
                save_hooks hooks;
                hooks.no_exchange = !exchange;
                hooks.at_step = [&](step at) {
                    if (moment && at == *moment && !acted) {
                        // Set before the call, not after. The other board's save passes the same
                        // steps with the same hooks in place, so without the flag already up it
                        // would start itself again without end.
                        acted = true;
                        w.act(*this, read);
                    }
                };
                // The writer acts before any hook is installed, so here the other board's save
                // runs to its end undisturbed and ours then meets a file that changed since the
                // load.
                if (!moment) {
                    w.act(*this, read);
                }
                todo::save_result saved;
                {
                    // The hooks are in place only for this block. They refer to locals of this
                    // round, and leaving the block takes them away before the checks.
                    const scoped_save_hooks in_place(hooks);
                    saved = save(board_of("ours"), read);
                }
                EXPECT_TRUE(saved.saved);
                // Exactly one message in total: none would mean a version was set aside without
                // telling anyone, and two would mean both boards reported the same copy.
                EXPECT_EQ(saved.messages.size() + their_messages, 1u);
                // Before the board stands at the name, the other version is
                // kept beside; after, the board is.
                const bool board_first = moment == step::exchanged;
                EXPECT_EQ(contents(board_dir_),
                          (std::map<std::string, std::string>{
                              {"todo.json", board_first ? theirs : ours},
                              {copy("conflict"), board_first ? ours : theirs}}));
                EXPECT_EQ(contents(data_dir_), (std::map<std::string, std::string>{}));
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Links and modes: the file loaded is written, nothing planted is followed

TEST_F(SaveAgainstOthers, PlantedLinksAreKeptAndNeverFollowed) {
    const std::string ours = todo::board_to_json(board_of("ours"));
    const fs::path notes = dir_ / "notes.txt";
    const fs::path elsewhere = dir_ / "elsewhere";
    // Another member's link in todo.json's place.
    const auto link_in_place = [](SaveAgainstOthers& t, const fs::path& target) {
        // The old name has to go first, since create_symlink fails when something is already
        // there. The target need not exist, which the case with stolen.json uses.
        fs::remove(t.path_);
        fs::create_symlink(target, t.path_);
    };
    struct link_case {
        const char* what;
        bool loaded_through_link; // todo.json -> real/board.json at the load
        std::function<void(SaveAgainstOthers&)> plant;
        // What todo.json (or the link's target) and the kept copy hold after.
        std::map<std::string, std::string> board_dir;
        // Compared only where the file was loaded through a link; in the other cases the directory
        // "real" does not exist, and the list is left empty.
        std::map<std::string, std::string> real_dir;
    };
    // The cases separate a link that was there at the load from one that came later. The first is
    // the user's own arrangement, so it stays and its target is written. The second is moved aside
    // as a conflict copy, unopened, and the board takes the name it stood at.
    const link_case cases[] = {
        {"a link to the owner's notes put in its place",
         false,
         [&](SaveAgainstOthers& t) { link_in_place(t, notes); },
         {{"todo.json", ours}, {copy("conflict"), "-> " + notes.string()}},
         {}},
        {"a link to a file not yet there",
         false,
         [&](SaveAgainstOthers& t) { link_in_place(t, elsewhere / "stolen.json"); },
         {{"todo.json", ours}, {copy("conflict"), "-> " + (elsewhere / "stolen.json").string()}},
         {}},
        {"a FIFO put in its place",
         false,
         [](SaveAgainstOthers& t) {
             // Opening a FIFO for reading blocks until a writer comes, so a save that simply
             // opened what it found here would hang this case rather than fail it.
             fs::remove(t.path_);
             ASSERT_EQ(::mkfifo(t.path_.c_str(), 0600), 0);
         },
         {{"todo.json", ours}, {copy("conflict"), "<special>"}},
         {}},
        {"a link kept from the load",
         true,
         [](SaveAgainstOthers&) {},
         {{"todo.json", "-> real/board.json"}},
         {{"board.json", ours}}},
        {"a link kept from the load, its target deleted",
         true,
         [](SaveAgainstOthers& t) { fs::remove(t.board_dir_ / "real" / "board.json"); },
         {{"todo.json", "-> real/board.json"}},
         {{"board.json", ours}}},
        {"a link loaded, turned to the owner's notes",
         true,
         [&](SaveAgainstOthers& t) { link_in_place(t, notes); },
         {{"todo.json", ours}, {copy("conflict"), "-> " + notes.string()}},
         {{"board.json", old_content}}},
        {"the loaded file's target replaced by a link",
         true,
         [&](SaveAgainstOthers& t) {
             // Here the planted link sits one level down, at the end of the link that was loaded.
             // The outer link is still followed, but the inner one is set aside beside it in
             // "real", so the copy is expected there and not in the board's directory.
             fs::remove(t.board_dir_ / "real" / "board.json");
             fs::create_symlink(notes, t.board_dir_ / "real" / "board.json");
         },
         {{"todo.json", "-> real/board.json"}},
         {{"board.json", ours}, {copy("conflict"), "-> " + notes.string()}}},
    };
    for (const link_case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(board_dir_);
        fs::remove_all(elsewhere);
        fs::create_directory(board_dir_);
        fs::create_directory(elsewhere);
        // Written again for each case, so that damage done in one would not be carried into the
        // check of the next.
        write_file(notes, "the owner's notes");
        const fs::path real = board_dir_ / "real" / "board.json";
        if (c.loaded_through_link) {
            fs::create_directory(board_dir_ / "real");
            write_file(real, old_content);
            // The link text is relative and is resolved from the directory the link stands in, not
            // from the test's working directory. contents() compares that text as it is, so the
            // save must leave it unchanged.
            fs::create_symlink("real/board.json", path_);
        } else {
            write_file(path_, old_content);
        }
        const mode_t loaded_mode = 0600;
        ASSERT_EQ(::chmod(c.loaded_through_link ? real.c_str() : path_.c_str(), loaded_mode), 0);
        const todo::file_version read = load();
        c.plant(*this);
        // An ASSERT inside `plant` only returns from that lambda. Without this check the save
        // would go on against a directory that was not prepared, and its failures would hide the
        // real cause.
        ASSERT_FALSE(::testing::Test::HasFatalFailure());

        const todo::save_result saved = save(board_of("ours"), read);
        EXPECT_TRUE(saved.saved);
        std::map<std::string, std::string> expected = c.board_dir;
        if (c.loaded_through_link) {
            // contents() does not descend, so the subdirectory appears as one special entry here
            // and its files are compared on their own in the next line.
            expected["real"] = "<special>";
            EXPECT_EQ(contents(board_dir_ / "real"), c.real_dir);
        }
        EXPECT_EQ(contents(board_dir_), expected);
        EXPECT_EQ(read_file(notes), "the owner's notes");
        // For the link to stolen.json this is the check that matters: a save that followed the
        // dangling link would have created the file in this directory.
        EXPECT_EQ(contents(elsewhere), (std::map<std::string, std::string>{}));
        EXPECT_EQ(contents(data_dir_), (std::map<std::string, std::string>{}));
        const fs::path written = c.board_dir.at("todo.json") == "-> real/board.json" ? real : path_;
        EXPECT_EQ(mode_of(written), loaded_mode);
    }
}

TEST_F(SaveAgainstOthers, TheModeAndOwnerAreThoseItWasLoadedWith) {
    const std::string ours = todo::board_to_json(board_of("ours"));
    struct mode_case {
        const char* what;
        mode_t loaded;
        std::function<void(const fs::path&)> change;
    };
    // The content is the same as at the load in the first three cases and absent in the last, so
    // there is no other version to keep and no message is expected. What changes is the mode or
    // the file itself, and neither may leak into the saved file.
    const mode_case cases[] = {
        {"untouched 0640", 0640, [](const fs::path&) {}},
        {"made 0666 meanwhile", 0600,
         [](const fs::path& path) { ASSERT_EQ(::chmod(path.c_str(), 0666), 0); }},
        {"a 0666 file of the same content swapped in", 0600,
         [](const fs::path& path) {
             // The replacement is written beside the file and renamed over it, so the name now
             // holds another inode with the same bytes and wider rights. Taking the mode from what
             // stands there at the save would give 0666 instead of the loaded 0600.
             write_file(path.string() + ".new", old_content);
             ASSERT_EQ(::chmod((path.string() + ".new").c_str(), 0666), 0);
             fs::rename(path.string() + ".new", path);
         }},
        {"deleted meanwhile", 0600, [](const fs::path& path) { fs::remove(path); }},
    };
    for (const mode_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path_, old_content);
        ASSERT_EQ(::chmod(path_.c_str(), c.loaded), 0);
        const todo::file_version read = load();
        c.change(path_);
        // With the umask cleared, nothing narrows a mode by accident: a file created as 0666 would
        // show as 0666 in the check. The umask belongs to the whole process, so it is put back
        // right after the save.
        const mode_t mask = ::umask(0);
        const todo::save_result saved = save(board_of("ours"), read);
        ::umask(mask);
        EXPECT_TRUE(saved.saved);
        // The streamed part is evaluated only when the expectation fails, and then the list is not
        // empty, so front() is valid.
        EXPECT_TRUE(saved.messages.empty()) << saved.messages.front();
        EXPECT_EQ(contents(board_dir_), (std::map<std::string, std::string>{{"todo.json", ours}}));
        EXPECT_EQ(mode_of(path_), c.loaded);
    }
    // Only root can give a file to another user, so this part is passed over without a note for an
    // ordinary user.
    if (::geteuid() == 0) {
        // A file of another user's, loaded by root, stays theirs.
        write_file(path_, old_content);
        ASSERT_EQ(::chown(path_.c_str(), 65534, 65534), 0);
        const todo::file_version read = load();
        // The owner is turned back to root after the load. The saved file can then belong to 65534
        // only if the save used the owner recorded in `read`, and not the one it finds on the file
        // now.
        ASSERT_EQ(::chown(path_.c_str(), 0, 0), 0);
        EXPECT_TRUE(save(board_of("ours"), read).saved);
        struct stat st {};
        ASSERT_EQ(::stat(path_.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
}

// ---------------------------------------------------------------------------
// What the save used to do with one routine each, now through the save

TEST_F(SaveAgainstOthers, AFileNeverLoadedIsCreatedWithTheUmask) {
    // Gives a result that can't be mistaken for a default: a new file asked for as 0666 under
    // umask 027 comes out as 0640. The empty file_version passed below stands for a board that was
    // never loaded from a file.
    const mode_t old_mask = ::umask(027);
    const todo::save_result saved = save(board_of("ours"), {});
    ::umask(old_mask);
    EXPECT_TRUE(saved.saved);
    EXPECT_EQ(mode_of(path_), 0640u);
    EXPECT_EQ(contents(board_dir_), (std::map<std::string, std::string>{
                                        {"todo.json", todo::board_to_json(board_of("ours"))}}));
}

TEST_F(SaveAgainstOthers, AChainOfLinksLoadedIsFollowedAndKept) {
    fs::create_directory(dir_ / "real");
    const fs::path real = dir_ / "real" / "board.json";
    write_file(real, old_content);
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    // todo.json -> middle.json (relative) -> real/board.json (absolute).
    fs::create_symlink(real, board_dir_ / "middle.json");
    // The middle link is named relative to the board's directory while the next one is absolute,
    // so both forms have to be resolved. The save must write at the end of the chain, in another
    // directory, and replace neither link on the way.
    fs::create_symlink("middle.json", path_);
    const todo::save_result saved = save(board_of("ours"), load());
    EXPECT_TRUE(saved.saved);
    EXPECT_EQ(contents(board_dir_),
              (std::map<std::string, std::string>{{"todo.json", "-> middle.json"},
                                                  {"middle.json", "-> " + real.string()}}));
    EXPECT_EQ(contents(dir_ / "real"), (std::map<std::string, std::string>{
                                           {"board.json", todo::board_to_json(board_of("ours"))}}));
    EXPECT_EQ(mode_of(real), 0640u);
}

TEST_F(SaveAgainstOthers, FailuresLeaveEverythingAsItWas) {
    // A directory in the file's place, a write that fails at its first or
    // a later piece: the file stays, no temporary file is left, and the
    // board goes to a rescue file.
    struct failure_case {
        const char* what;
        std::function<void()> make;
        int fail_after_bytes; // -1: writes do not fail
        std::string reason;
    };
    const failure_case cases[] = {
        {"a directory in the file's place",
         [&] {
             // The file is removed after the load, so the save meets a directory where it expected
             // a file. The entry inside keeps that directory from being empty, so it can't simply
             // be removed or replaced by a rename.
             fs::remove(path_);
             fs::create_directory(path_);
             write_file(path_ / "inside", "x");
         },
         -1, std::strerror(EISDIR)},
        {"the first write fails", [] {}, 0, std::strerror(EIO)},
        {"a later write fails", [] {}, 20, std::strerror(EIO)},
    };
    // Two thousand things make the JSON far longer than the 20 bytes that the third case lets
    // through, so the write is sure to be cut in the middle.
    const todo::board large({{"To do", std::vector<thing>(2000, thing{"to do", false, {}})}});
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.what);
        board_file_afresh(old_content);
        const todo::file_version read = load();
        c.make();
        // Taken after `make`, since the state to be preserved is the one the save meets, with the
        // directory already in the file's place.
        const auto before = contents(board_dir_);
        // For -1 the conversion gives a huge number, which is never used because the hook that
        // reads the budget is installed only for values from 0 up.
        std::size_t budget = static_cast<std::size_t>(c.fail_after_bytes);
        save_hooks hooks;
        if (c.fail_after_bytes >= 0) {
            // Only writes into the board's directory fail.
            hooks.write = [&](int fd, const void* bytes, std::size_t size) -> ssize_t {
                // The kernel shows the path behind an open descriptor as a link in /proc, which
                // lets the hook tell a write to the board's directory from one to the rescue file.
                // The rescue must be let through, as the case expects it to arrive whole.
                const fs::path where = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
                if (where.parent_path() == board_dir_) {
                    // What the budget allows goes out (a short write), and
                    // the write after it fails.
                    if (budget == 0) {
                        errno = EIO;
                        return -1;
                    }
                    // With a budget of 20, a first write of 4000 bytes would put out 20 and return
                    // 20, and the next call finds the budget at 0 and fails with EIO. With a
                    // budget of 0 the first call fails already. The save must handle both a short
                    // count and an error.
                    const std::size_t allowed = std::min(size, budget);
                    budget -= allowed;
                    return ::write(fd, bytes, allowed);
                }
                return ::write(fd, bytes, size);
            };
        }
        todo::save_result saved;
        {
            const scoped_save_hooks in_place(hooks);
            saved = save(large, read);
        }
        EXPECT_FALSE(saved.saved);
        ASSERT_EQ(saved.messages.size(), 1u);
        EXPECT_NE(saved.messages[0].find("could not save the board: " + c.reason +
                                         "; the file was left as it was"),
                  std::string::npos)
            << saved.messages[0];
        // Shows that the failed temporary file was removed as well: a leftover beside the board
        // would be an extra entry.
        EXPECT_EQ(contents(board_dir_), before);
        EXPECT_EQ(contents(data_dir_), (std::map<std::string, std::string>{
                                           {copy("rescue"), todo::board_to_json(large)}}));
    }
}

// ---------------------------------------------------------------------------
// Memory: another writer's version is compared and kept without being held

// Lets this process map at most `headroom` bytes more than it has mapped now
// (relative, so that a sanitizer's large shadow mappings still fit).
bool limit_address_space(rlim_t headroom) {
    // Sets both the soft and the hard limit for the whole process, so it is called only in
    // children. A process without special rights could not raise the limit again.
    long vm_kib = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) {
            // The line looks like "VmSize:   12345 kB". Seven characters of label are skipped, and
            // stol passes over the blanks and stops at the unit, giving KiB, which are turned into
            // bytes below.
            vm_kib = std::stol(line.substr(7));
        }
    }
    const rlim_t most = static_cast<rlim_t>(vm_kib) * 1024 + headroom;
    const rlimit limit{most, most};
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

TEST_F(SaveAgainstOthers, AJournalWithoutRoomForItsThreadStillKeepsEachChange) {
    write_file(path_, old_content);
    const todo::file_version read = load();
    const auto [code, said] = in_child([&](int pipe) {
        // Less room than a thread's stack takes.
        if (!limit_address_space(rlim_t{2} << 20)) {
            return 2;
        }
        try {
            // Proves that the limit bites before anything is concluded from it. If a thread can
            // still be started, the case would pass without testing anything, so it reports 3 and
            // the parent skips.
            std::thread([] {}).join();
            return 3;
        } catch (const std::system_error&) {
        }
        todo::board board = parse(old_content).board;
        todo::journal journal;
        // Begun under the limit, so the journal meets the same shortage as the probe above. It may
        // not give up or only warn: a warning is sent back as a failure, and the change has to be
        // on disk.
        journal.begin(journals_, read);
        todo::edit_history history;
        history.append_thing(board, 0, "ours");
        std::vector<todo::board_edit> changes;
        history.take_changes(changes);
        journal.record(board, changes);
        if (const auto warning = journal.take_warning()) {
            send(pipe, *warning);
            return 1;
        }
        return 0;
    });
    if (code == 3) {
        GTEST_SKIP() << "a thread still starts within the limit here";
    }
    ASSERT_EQ(code, 0) << said;
    // Read only after the child has ended, since the journal of a board still running does not
    // count as ended. One recorded change that rebuilds board_of("ours") shows that the record was
    // written in full.
    const std::vector<todo::journal_contents> ended = todo::read_ended_journals(journals_);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].changes, 1u);
    EXPECT_EQ(ended[0].recovered, board_of("ours"));
}

TEST_F(SaveAgainstOthers, AnotherVersionLargerThanTheMemoryLeftIsKeptWhole) {
    // 96 MiB of another program's version, the board tiny, and the address
    // space allowed to grow by 32 MiB only: reading the other version to
    // compare it, or copying it through memory, cannot fit.
    const std::size_t other_size = std::size_t{96} << 20;
    std::string other = "{\"Theirs\": [[\"";
    // The opening text and the ten characters of the closing text are taken off the length, so the
    // whole is exactly 96 MiB (100663296 bytes) and still valid JSON in form.
    other.append(other_size - other.size() - 10, 'x');
    other += "\", true]]}";
    for (const bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "written in place (a second hard link)" : "exchanged");
        board_file_afresh(old_content, in_place);
        const todo::file_version read = load();
        // Written after the load and by the parent, which has no limit. In the second round this
        // goes through the shared inode, so other-name.json holds the large content too until the
        // save.
        write_file(path_, other);
        const auto [code, messages] = save_in_child(
            *this, board_of("ours"), read, [] { return limit_address_space(rlim_t{32} << 20); });
        ASSERT_EQ(code, 1) << messages;
        std::map<std::string, std::string> expected{
            {"todo.json", todo::board_to_json(board_of("ours"))}, {copy("conflict"), other}};
        if (in_place) {
            // Both names are still the same file after a write in place, so the second one shows
            // the new board. After an exchange it would still have shown the other content.
            expected["other-name.json"] = expected["todo.json"];
        }
        const auto found = contents(board_dir_);
        // The names and contents are compared one by one instead of map against map, because a
        // failed EXPECT_EQ would print strings of 96 MiB.
        EXPECT_EQ(found.size(), expected.size());
        for (const auto& [name, bytes] : expected) {
            EXPECT_TRUE(found.contains(name) && found.at(name) == bytes) << name << " differs";
        }
        EXPECT_EQ(contents(data_dir_), (std::map<std::string, std::string>{}));
    }
}

// ---------------------------------------------------------------------------
// What a killed save leaves

TEST_F(SaveAgainstOthers, AKilledWriteInPlaceIsNamedAtTheNextStart) {
    write_file(path_, old_content);
    fs::create_hard_link(path_, board_dir_ / "other-name.json");
    const todo::file_version read = load();
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    const todo::board large({{"To do", std::vector<thing>(5000, thing{"to do", false, {}})}});
    // Killed after the first piece of the board went into the file.
    const auto [code, unused] = in_child([&](int) {
        save_hooks hooks;
        hooks.write = [&](int fd, const void* bytes, std::size_t size) -> ssize_t {
            struct stat written {};
            // Only the inode of the board file itself triggers the kill. Writes made before that,
            // such as the copy of the old content, go through untouched, and the check of the data
            // directory relies on that copy being complete.
            if (::fstat(fd, &written) == 0 && written.st_ino == st.st_ino) {
                ::write(fd, bytes, size / 2);
                ::_exit(9);
            }
            return ::write(fd, bytes, size);
        };
        const scoped_save_hooks in_place(hooks);
        save(large, read);
        return 0;
    });
    // Code 9 can only come from the hook. A save that finished without ever writing into the file
    // would return 0, and the checks below would then mean nothing.
    ASSERT_EQ(code, 9);
    const fs::path previous = data_dir_ / copy("previous");
    EXPECT_EQ(contents(data_dir_),
              (std::map<std::string, std::string>{{previous.filename(), old_content}}));
    const std::string cut = read_file(path_);
    // Confirms that the file really is cut, so that the failed load that follows is due to the
    // interrupted write.
    ASSERT_LT(cut.size(), todo::board_to_json(large).size());

    todo::board board;
    todo::file_error error;
    todo::file_version again;
    EXPECT_FALSE(todo::load_board(path_, board, error, again, data_dir_));
    EXPECT_NE(error.message.find("; a save was cut short while writing it in place, and its whole "
                                 "old content is in " +
                                 previous.string()),
              std::string::npos)
        << error.message;
    // Another file's copy is not named.
    const fs::path other = board_dir_ / "other" / "todo.json";
    // The same broken content under the same file name, but in another directory. The copy belongs
    // to one path, and naming it here would send the user to the content of a different board.
    fs::create_directory(other.parent_path());
    write_file(other, cut);
    EXPECT_FALSE(todo::load_board(other, board, error, again, data_dir_));
    EXPECT_EQ(error.message.find("cut short"), std::string::npos) << error.message;
}

// A board killed in its save: it loaded todo.json as `read`, added "ours"
// (recording it in a journal where `journalled`), and was killed at `kill_at`
// (none: halfway through writing its temporary file), `act` having played
// another writer right after its temporary file was whole.
void kill_a_save(SaveAgainstOthers& t, const todo::file_version& read, bool journalled,
                 std::optional<step> kill_at, const std::function<void()>& act) {
    // Runs in a child that ends with _exit, which skips destructors and cleanup, so files stay as
    // a kill would leave them. Locks are released by the kernel when the process ends.
    const auto [code, unused] = in_child([&](int) {
        todo::board board = parse(old_content).board;
        todo::journal journal;
        // Without begin() the journal has no place to write to. The change is still recorded
        // below, but nothing of it is on disk for the next start to find.
        if (journalled) {
            journal.begin(t.journals_, read);
        }
        todo::edit_history history;
        history.append_thing(board, 0, "ours");
        std::vector<todo::board_edit> changes;
        history.take_changes(changes);
        journal.record(board, changes);
        // The other writer may be another board, whose save passes the
        // same steps: nothing happens at them then.
        bool acting = false;
        save_hooks hooks;
        hooks.at_step = [&](step reached) {
            if (acting) {
                return;
            }
            if (reached == step::temporary_written && act) {
                acting = true;
                act();
                acting = false;
            }
            // Comes after `act`, so where both fall on the same step the other writer has finished
            // before the kill. With step::exchanged the other writer acts one step earlier, and
            // its version is what the exchange swaps out.
            if (kill_at && reached == *kill_at) {
                ::_exit(9);
            }
        };
        hooks.write = [&](int fd, const void* bytes, std::size_t size) -> ssize_t {
            const fs::path written = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
            if (!kill_at && written.filename().string().starts_with(".todo.json.")) {
                ::write(fd, bytes, size / 2);
                ::_exit(9);
            }
            return ::write(fd, bytes, size);
        };
        const scoped_save_hooks in_place(hooks);
        t.save(board, read);
        return 0;
    });
    ASSERT_EQ(code, 9);
}

TEST_F(SaveAgainstOthers, WhatAKilledSaveLeftGoesUnlessItMayBeAnotherWritersVersion) {
    const std::string ours = todo::board_to_json(board_of("ours"));
    const std::string theirs = todo::board_to_json(board_of("theirs"));
    const fs::path notes = dir_ / "notes.txt";
    struct killed_case {
        const char* what;
        bool journalled;
        std::optional<step> kill_at;
        std::function<void(SaveAgainstOthers&, const todo::file_version&)> act;
        // What todo.json holds after the next start, and what was kept as
        // the conflict copy (none: nothing was); a link as "-> target".
        std::string file;
        std::optional<std::string> kept;
    };
    // What the kill leaves may be deleted when it is provably nothing new: the board's own
    // unfinished or journalled work, or the version it had loaded. Anything put there by another
    // writer in the meantime exists nowhere else, so it has to be kept.
    const killed_case cases[] = {
        {"cut short while writing its own board", true, std::nullopt, nullptr, old_content,
         std::nullopt},
        {"with its own board whole, not yet in place", true, step::temporary_written, nullptr,
         old_content, std::nullopt},
        {"right after the exchange, the version it loaded swapped out", true, step::exchanged,
         nullptr, ours, std::nullopt},
        {"right after the exchange, an editor's version swapped out", true, step::exchanged,
         [&](SaveAgainstOthers& t, const todo::file_version&) {
             write_file(t.board_dir_ / "todo.json.swp", theirs);
             fs::rename(t.board_dir_ / "todo.json.swp", t.path_);
         },
         ours, theirs},
        {"right after the exchange, another board's version swapped out", true, step::exchanged,
         [&](SaveAgainstOthers& t, const todo::file_version& read) {
             t.save(board_of("theirs"), read);
         },
         ours, theirs},
        {"right after the exchange, a planted link swapped out", true, step::exchanged,
         [&](SaveAgainstOthers& t, const todo::file_version&) {
             fs::remove(t.path_);
             fs::create_symlink(notes, t.path_);
         },
         ours, "-> " + notes.string()},
        {"right after the exchange, without a journal", false, step::exchanged,
         [&](SaveAgainstOthers& t, const todo::file_version&) { write_file(t.path_, theirs); },
         ours, theirs},
    };
    for (const killed_case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(board_dir_);
        fs::remove_all(data_dir_);
        // Journals are outside the two directories compared, but one left from an earlier case
        // would be recovered in this one and add a second "ours" to the board.
        fs::remove_all(dir_ / "state");
        fs::create_directory(board_dir_);
        write_file(path_, old_content);
        write_file(notes, "the owner's notes");
        const todo::file_version read = load();
        // An empty `act` is passed on as empty. Wrapped in the lambda it would look like a writer,
        // and calling it would throw in the middle of the save.
        kill_a_save(*this, read, c.journalled, c.kill_at,
                    c.act ? std::function<void()>([&] { c.act(*this, read); }) : nullptr);
        ASSERT_GT(contents(board_dir_).size(), 1u) << "the kill left nothing behind";

        // The next start.
        todo::board board;
        todo::file_error error;
        todo::file_version again;
        // The order is that of a start: load first, then tidy with the version just read, since
        // leftovers are judged against it, and last recover the journal into the loaded board.
        ASSERT_TRUE(todo::load_board(path_, board, error, again, data_dir_)) << error.message;
        const std::vector<std::string> said =
            todo::tidy_leftovers(path_, board, again, journals_, data_dir_, save_time);
        const todo::recovery recovered =
            todo::recover_journals(journals_, board, again, data_dir_, save_time);
        // Whatever the kill hit, the board is whole: in todo.json, or given
        // back from the journal where the kill came before it stood there.
        EXPECT_EQ(board, board_of("ours"));
        EXPECT_EQ(recovered.applied, c.file == old_content);
        EXPECT_EQ(recovered.messages.size(), c.file == old_content ? 1u : 0u);
        std::map<std::string, std::string> expected{{"todo.json", c.file}};
        std::vector<std::string> messages;
        if (c.kept) {
            expected[copy("conflict")] = *c.kept;
            messages.push_back(path_.string() + ": a save that was cut short left " +
                               (c.kept->starts_with("-> ")
                                    ? "a symbolic link that stood in its place; the link"
                                    : "another version of it; it") +
                               " was kept as " + (board_dir_ / copy("conflict")).string());
        }
        EXPECT_EQ(contents(board_dir_), expected);
        EXPECT_EQ(said, messages);
        EXPECT_EQ(read_file(notes), "the owner's notes");
        EXPECT_EQ(contents(data_dir_), (std::map<std::string, std::string>{}));
    }
}

TEST_F(SaveAgainstOthers, ARunningBoardsTemporaryFileIsNotTouched) {
    // Two signs that a temporary file is in use are tested apart from each other: the number in
    // the first name is that of a running process, and the second file is locked.
    write_file(path_, old_content);
    // This test's parent runs; so does a locked file's writer.
    const std::string running = ".todo.json." + std::to_string(::getppid()) + "-1";
    write_file(board_dir_ / running, "in use");
    // Linux gives out no process number this high, so the number alone would mark the file as
    // abandoned. Only the lock taken below can save it.
    const std::string locked = ".todo.json.999999999-1";
    write_file(board_dir_ / locked, "in use too");
    // The descriptor has to stay open until the check is done, because the lock goes with it. A
    // flock belongs to the open file, so a new open of the same file, in the child or elsewhere,
    // is refused the exclusive lock.
    const todo::unique_fd held(::open((board_dir_ / locked).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    const auto [code, unused] = in_child([&](int) {
        todo::board board;
        todo::file_error error;
        todo::file_version read;
        if (!todo::load_board(path_, board, error, read, data_dir_)) {
            return 2;
        }
        // An empty list means tidying had nothing to report; the comparison below then shows that
        // it also removed nothing without saying so. Code 2 is kept apart for a load that failed.
        return todo::tidy_leftovers(path_, board, read, journals_, data_dir_, save_time).empty()
                   ? 0
                   : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(contents(board_dir_),
              (std::map<std::string, std::string>{
                  {"todo.json", old_content}, {running, "in use"}, {locked, "in use too"}}));
}

// Temporary files of the older form, from versions of the board that named
// them as mkstemp does: removed or kept once clearly stale, else left alone.
TEST_F(SaveAgainstOthers, OlderTemporaryFilesGoOnceStaleUnlessTheyMayHoldABoard) {
    const std::string file = todo::board_to_json(board_of("ours"));
    const std::string older = todo::board_to_json(board_of("older"));
    constexpr std::time_t hour = 60 * 60;
    // `removed` leaves neither file nor message, `kept` renames the file to a conflict copy and
    // reports it, and `left` leaves it under its own name without a word.
    enum outcome { removed, kept, left };
    struct older_case {
        const char* what;
        std::string name;
        std::string content; // starting with "-> ": a link to the rest
        std::time_t age;     // since it was last written, at the start
        outcome after;
    };
    const older_case cases[] = {
        {"cut short, two hours old", ".todo.json.a8Xk2q", file.substr(0, file.size() / 2), 2 * hour,
         removed},
        {"empty, a day old", ".todo.json.000000", "", 24 * hour, removed},
        {"todo.json itself, two hours old", ".todo.json.Zq81Lm", file, 2 * hour, removed},
        {"another board, two hours old", ".todo.json.p0Q9rT", older, 2 * hour, kept},
        {"another board cut short, two hours old", ".todo.json.J7h3Wd",
         older.substr(0, older.size() - 3), 2 * hour, kept},
        {"a link, two hours old", ".todo.json.Q1w2E3", "-> ../notes.txt", 2 * hour, kept},
        {"written a minute ago", ".todo.json.k2L9xQ", older, 60, left},
        {"written 59 minutes ago", ".todo.json.k2L9xR", file, hour - 60, left},
        {"written in the future", ".todo.json.R5t6Y7", file, -hour, left},
        {"a name a person gives", ".todo.json.backup", file, 2 * hour, left},
        {"five characters", ".todo.json.a8Xk2", file, 2 * hour, left},
        {"seven characters", ".todo.json.a8Xk2qq", file, 2 * hour, left},
        {"not a hidden name", "todo.json.A1b2C3", file, 2 * hour, left},
        {"another file's", ".done.json.A1b2C3", file, 2 * hour, left},
    };
    for (const older_case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(board_dir_);
        fs::create_directory(board_dir_);
        write_file(path_, file);
        const fs::path leftover = board_dir_ / c.name;
        if (c.content.starts_with("-> ")) {
            // The first three characters are only the mark that contents() puts before a target.
            // Cutting them here gives the real target, and the unchanged string can serve as the
            // expected value later.
            fs::create_symlink(c.content.substr(3), leftover);
        } else {
            write_file(leftover, c.content);
        }
        // Set last, since creating or writing the file would set the time anew. The age counts
        // back from save_time, so 2 * hour gives save_time - 7200, and the negative age lies an
        // hour ahead of it. The flag makes the call date the link itself and not what it points
        // to.
        const timespec times[2] = {{save_time - c.age, 0}, {save_time - c.age, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, leftover.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);

        todo::board board;
        todo::file_error error;
        todo::file_version read;
        ASSERT_TRUE(todo::load_board(path_, board, error, read, data_dir_)) << error.message;
        const std::vector<std::string> said =
            todo::tidy_leftovers(path_, board, read, journals_, data_dir_, save_time);

        std::map<std::string, std::string> expected{{"todo.json", file}};
        std::vector<std::string> messages;
        if (c.after == kept) {
            expected[copy("conflict")] = c.content;
            messages.push_back(path_.string() + ": a save that was cut short left " +
                               (c.content.starts_with("-> ")
                                    ? "a symbolic link that stood in its place; the link"
                                    : "another version of it; it") +
                               " was kept as " + (board_dir_ / copy("conflict")).string());
        } else if (c.after == left) {
            expected[c.name] = c.content;
        }
        EXPECT_EQ(contents(board_dir_), expected);
        EXPECT_EQ(said, messages);
    }
}

// ---------------------------------------------------------------------------
// A group name given twice

TEST_F(SaveAgainstOthers, AFileThatNamedAGroupTwiceIsKeptAsRead) {
    // The first list of "Work" holds two things and the second only one, so loading drops "a" and
    // the open "b". A save would wipe them from the file for good, which is why the text as read
    // has to be kept.
    const std::string as_read =
        "{\"Work\": [[\"a\", false], [\"b\", false]], \"Home\": [], \"Work\": [[\"b\", true]]}";
    for (const bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "written in place" : "exchanged");
        board_file_afresh(as_read, in_place);
        todo::board board;
        todo::file_error error;
        todo::file_version read;
        ASSERT_TRUE(todo::load_board(path_, board, error, read, data_dir_));
        // The later list wins but the group keeps the place of its first mention, so "Work" still
        // comes before "Home".
        EXPECT_EQ(board, todo::board({{"Work", {thing{"b", true, {}}}}, {"Home", {}}}));
        const todo::save_result saved = save(board, read);
        EXPECT_TRUE(saved.saved);
        // An exchange leaves the old file whole, and it stays beside the board under its new name.
        // A write in place destroys the old bytes, so they are copied to the data directory.
        const fs::path kept = (in_place ? data_dir_ : board_dir_) / copy("as-read");
        EXPECT_EQ(saved.messages,
                  std::vector<std::string>{path_.string() +
                                           ": the group names \"Work\" stood more than once in "
                                           "the file, and only the later list of each was kept; "
                                           "the file as it was read was kept as " +
                                           kept.string()});
        EXPECT_EQ(read_file(path_), todo::board_to_json(board));
        EXPECT_EQ(read_file(kept), as_read);
        EXPECT_EQ(contents(board_dir_).size() + contents(data_dir_).size(), in_place ? 3u : 2u);
    }
}

// ---------------------------------------------------------------------------
// The rescue always lands somewhere

TEST_F(SaveAgainstOthers, ARescueGoesWhereverItCan) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run as a user a directory is closed to";
    }
    constexpr uid_t user = 65534;
    const fs::path tmp = dir_ / "tmp";
    fs::create_directories(tmp);
    // The child runs as another user and has to pass through this directory to reach both the
    // board and the temporary directory.
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    // The usual mode of a shared temporary directory: anyone may create files in it, and the
    // sticky bit keeps users from removing each other's.
    ASSERT_EQ(::chmod(tmp.c_str(), 01777), 0);
    // The data directory root's, as a root run with the user's HOME left it.
    fs::create_directories(data_dir_);
    ASSERT_EQ(::chmod(data_dir_.parent_path().c_str(), 0755), 0);
    struct place_case {
        const char* what;
        bool board_dir_writable;
        fs::path rescued_in;
    };
    const place_case cases[] = {
        {"beside the file", true, board_dir_},
        {"under TMPDIR", false, tmp},
    };
    for (const place_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path_, old_content);
        // The file belongs to the user but is read-only, and in the first case the directory is
        // the user's too. The save must still refuse to replace it, while the directory remains
        // open to a rescue file.
        ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
        ASSERT_EQ(::chown(path_.c_str(), user, user), 0);
        ASSERT_EQ(::chown(board_dir_.c_str(), c.board_dir_writable ? user : 0, 0), 0);
        ASSERT_EQ(::chmod(board_dir_.c_str(), 0755), 0);
        // Loaded by the parent while it is root, before the child gives up its rights, so the only
        // thing tried as the other user is the save.
        const todo::file_version read = load();
        const auto [code, messages] = save_in_child(*this, board_of("ours"), read, [&] {
            ::setenv("TMPDIR", tmp.c_str(), 1);
            // The group has to change first. Once the user id is no longer root's, the process may
            // not set its group any more.
            return ::setgid(user) == 0 && ::setuid(user) == 0;
        });
        ASSERT_EQ(code, 0) << messages;
        fs::path rescued;
        // Searched in depth because under TMPDIR the rescue file lies in a directory the save
        // makes for itself, whose name the case does not know in advance.
        for (const auto& entry : fs::recursive_directory_iterator(c.rescued_in)) {
            if (entry.path().filename() == copy("rescue")) {
                rescued = entry.path();
            }
        }
        ASSERT_FALSE(rescued.empty()) << messages;
        EXPECT_EQ(read_file(rescued), todo::board_to_json(board_of("ours")));
        EXPECT_NE(messages.find("the board was written to " + rescued.string()), std::string::npos)
            << messages;
        if (c.rescued_in == tmp) {
            // TMPDIR is open to everyone, so the directory holding the board must be closed to all
            // but its owner.
            EXPECT_EQ(mode_of(rescued.parent_path()), 0700u);
        }
        EXPECT_EQ(read_file(path_), old_content);
        EXPECT_EQ(contents(data_dir_), (std::map<std::string, std::string>{}));
        // Taken away so that a rescue file from one case can't be found by the search in the next.
        fs::remove(rescued);
    }
}

TEST(PrivateDirectory, MadeByRootInAUsersDirectoryIsTheUsers) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    // mkdtemp writes the generated name over the six X's, so it needs a string of its own that can
    // be changed, and `templ` holds the real path afterwards.
    std::string templ = (fs::temp_directory_path() / "todo_home.XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    const fs::path home = templ;
    ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    const fs::path data = home / ".local" / "share" / "todo-board";
    ASSERT_TRUE(todo::make_private_directory(data).ok());
    // All three levels were missing and are made in one call. Each is checked, because a single
    // one left to root would shut the user out of everything below it.
    for (const fs::path& made : {home / ".local", home / ".local" / "share", data}) {
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u) << made;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
    }
    fs::remove_all(home);
}

// ---------------------------------------------------------------------------
// A file that can't be a board is refused before it is read

// The bytes this process has read so far, every file and pipe counted, as
// the kernel keeps them (rchar in /proc/self/io); none where the kernel
// keeps no such count.
std::optional<std::uint64_t> bytes_read_by_this_process() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    // Reads pairs such as "rchar: 4096". If the file can't be opened the first extraction fails,
    // the loop never runs, and the caller gets no value instead of a misleading 0.
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return std::nullopt;
}

TEST_F(SaveAgainstOthers, AFileRefusedByItsFirstBytesOrItsSizeIsNotRead) {
    struct start_case {
        const char* what;
        char first;
        std::uint64_t size;
        rlim_t address_space_headroom; // 0: no limit
        std::string message;
    };
    // The first file is refused for its first byte, with no limit needed. The second passes that
    // test and must be refused for its size: 10 << 30 bytes are 10240 MiB, against 256 MiB of
    // room.
    const start_case cases[] = {
        {"a sparse 10 GiB file whose first byte is NUL", '\0', std::uint64_t{10} << 30, 0,
         "todo.json:1:1: expected a value"},
        {"a sparse 10 GiB file starting like a board", '{', std::uint64_t{10} << 30,
         rlim_t{256} << 20,
         "todo.json: could not load the board: the file is 10240.0 MiB, more "
         "than the memory free to read it"},
    };
    for (const start_case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = board_dir_ / "todo.json";
        {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, &c.first, 1), 1);
            // Extends the file without writing, so it takes almost no space on disk and reads as
            // NUL bytes after the first one.
            ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(c.size)), 0);
            ::close(fd);
        }
        const auto [code, reply] = in_child([&](int pipe) {
            // The limit goes on before the load only where the case asks for it, and in the child,
            // so that the parent can go on working.
            if (c.address_space_headroom > 0) {
                limit_address_space(c.address_space_headroom);
            }
            ::chdir(board_dir_.c_str());
            todo::board board;
            todo::file_error error;
            // Read directly before and after the load, so what the process had read earlier drops
            // out of the difference.
            const std::optional<std::uint64_t> read_before = bytes_read_by_this_process();
            const bool loaded = todo::load_board("todo.json", board, error);
            const std::optional<std::uint64_t> read_after = bytes_read_by_this_process();
            const std::string read = read_before && read_after
                                         ? std::to_string(*read_after - *read_before)
                                         : std::string("uncounted");
            // The count goes first, on a line of its own, as the error text may hold line breaks.
            // The parent splits the reply at the first one.
            send(pipe, read + "\n" + error.message);
            return loaded ? 1 : 0;
        });
        EXPECT_EQ(code, 0);
        const std::size_t line_end = reply.find('\n');
        ASSERT_NE(line_end, std::string::npos) << reply;
        const std::string message = reply.substr(line_end + 1);
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        // The load read its first piece of the file (a MiB) at most, not the
        // 10 GiB: the kernel's count of bytes read, which the load's own small
        // reads of /proc add to.
        const std::string read = reply.substr(0, line_end);
        ASSERT_NE(read, "uncounted") << "the kernel counts no bytes read here";
        // The bound of 4 MiB leaves room for the small reads of /proc and is still a tiny part of
        // 10 GiB, so reading even one percent of the file would fail here.
        EXPECT_LT(std::stoull(read), std::uint64_t{4} << 20) << reply;
        fs::remove(path);
    }
}

} // namespace
