// Saving without losing anything: another program's version kept beside
// the file before the board is saved over it, a board that cannot be saved
// written to a rescue file, a file that can only be written in place
// written so with its old content kept first, and the names of the files
// kept, which never take the place of another file. Where a fault cannot
// be made for real in a test (a disk that fills partway through a write in
// place), the save's writes go through a hook that fails.
#include "todo_file.hpp"

#include "file_copy.hpp"
#include "file_test_support.hpp"
#include "save_seam_for_tests.hpp"

#include <gtest/gtest.h>

#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace todo::file_test;

constexpr std::time_t save_time = 1797342301; // 2026-12-15 13:45:01 UTC
const std::string stamp = "20261215-134501";

const std::string old_content = "{\n    \"To do\": []\n}";

todo::board new_board() {
    return todo::board({{"To do", {thing{"new thing", false, {}}}}});
}

void use_utc() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

TEST(FileCopy, NamesComeFromTheFileAndTheTime) {
    use_utc();
    struct name_case {
        const char* file;
        const char* what;
        int number;
        std::string name;
    };
    const name_case cases[] = {
        {"todo.json", "conflict", 1, "todo.conflict-" + stamp + ".json"},
        {"/some/dir/todo.json", "rescue", 1, "todo.rescue-" + stamp + ".json"},
        {"todo.json", "rescue", 3, "todo.rescue-" + stamp + "-3.json"},
        {"board", "previous", 2, "board.previous-" + stamp + "-2"},
    };
    for (const name_case& c : cases) {
        EXPECT_EQ(todo::copy_name(c.file, c.what, save_time, c.number), c.name);
    }
}

TEST(RescueDirectory, FromTheEnvironment) {
    EXPECT_EQ(todo::rescue_directory("/data", "/home/me"), fs::path("/data/todo-board"));
    EXPECT_EQ(todo::rescue_directory(nullptr, "/home/me"),
              fs::path("/home/me/.local/share/todo-board"));
    // A relative or empty XDG_DATA_HOME is not used, as the XDG rules say.
    EXPECT_EQ(todo::rescue_directory("data", "/home/me"),
              fs::path("/home/me/.local/share/todo-board"));
    EXPECT_EQ(todo::rescue_directory("", "/home/me"), fs::path("/home/me/.local/share/todo-board"));
    EXPECT_EQ(todo::rescue_directory(nullptr, nullptr), fs::path());
    EXPECT_EQ(todo::rescue_directory(nullptr, ""), fs::path());
}

// A board file in a directory of its own, and a rescue directory elsewhere
// that does not exist yet; kept files are named in UTC.
class Save : public temp_dir_test {
  protected:
    void SetUp() override {
        temp_dir_test::SetUp();
        use_utc();
        board_dir_ = dir_ / "board";
        fs::create_directory(board_dir_);
        path_ = board_dir_ / "todo.json";
        options_.rescue_dir = dir_ / "data" / "todo-board";
        options_.time = save_time;
    }

    // Loads the file as at start-up, for the save to compare with.
    todo::file_version load() {
        todo::board board;
        todo::file_error error;
        todo::file_version read;
        EXPECT_TRUE(todo::load_board(path_, board, error, read)) << error.message;
        return read;
    }

    todo::save_result save(const todo::board& board, const todo::file_version& read) {
        return todo::save_board(board, path_, read, options_);
    }

    fs::path kept(const fs::path& dir, const char* what, int number = 1) const {
        return dir / todo::copy_name("todo.json", what, save_time, number);
    }
    fs::path rescue_file(int number = 1) const {
        return kept(options_.rescue_dir, "rescue", number);
    }

    std::set<std::string> rescued() const {
        return fs::exists(options_.rescue_dir) ? names_in(options_.rescue_dir)
                                               : std::set<std::string>{};
    }

    std::string failure(const std::string& reason, const std::string& state,
                        const fs::path& rescued_to) const {
        return path_.string() + ": could not save the board: " + reason + "; " + state +
               ", and the board was written to " + rescued_to.string();
    }

    fs::path board_dir_;
    fs::path path_;
    todo::save_options options_;
};

// ---------------------------------------------------------------------------
// Another program's version

TEST_F(Save, AnotherVersionOnDiskIsKeptBesideTheFile) {
    struct change_case {
        const char* what;
        std::function<void(const fs::path& path)> change;
    };
    const change_case cases[] = {
        {"written over in place, same size",
         [](const fs::path& path) { write_file(path, "{\n    \"To Do\": []\n}"); }},
        {"replaced by another program's new file",
         [](const fs::path& path) {
             write_file(path.string() + ".new", "{\"Mine\": []}");
             fs::rename(path.string() + ".new", path);
         }},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path_, old_content);
        const todo::file_version read = load();
        c.change(path_);
        ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
        const std::string other = read_file(path_);

        const todo::save_result saved = save(new_board(), read);
        EXPECT_TRUE(saved.saved);
        const fs::path copy = kept(board_dir_, "conflict");
        EXPECT_EQ(saved.messages,
                  std::vector<std::string>{path_.string() +
                                           ": another program changed it while the board was "
                                           "open; its version was kept as " +
                                           copy.string()});
        EXPECT_EQ(read_file(path_), todo::board_to_json(new_board()));
        EXPECT_EQ(read_file(copy), other);
        EXPECT_EQ(fs::status(copy).permissions() & fs::perms::mask,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        EXPECT_EQ(names_in(board_dir_), (std::set<std::string>{"todo.json", copy.filename()}));
        fs::remove(copy);
    }
}

TEST_F(Save, NoCopyWhereTheContentIsStillWhatWasRead) {
    struct same_case {
        const char* what;
        std::function<void(const fs::path& path)> change;
    };
    const same_case cases[] = {
        {"untouched", [](const fs::path&) {}},
        {"times changed only",
         [](const fs::path& path) {
             const timespec times[2] = {{1000, 0}, {1000, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         }},
        {"replaced by the same content",
         [](const fs::path& path) {
             write_file(path.string() + ".new", old_content);
             fs::rename(path.string() + ".new", path);
         }},
        {"deleted: created again", [](const fs::path& path) { fs::remove(path); }},
    };
    for (const same_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path_, old_content);
        const todo::file_version read = load();
        c.change(path_);
        const todo::save_result saved = save(new_board(), read);
        EXPECT_TRUE(saved.saved);
        EXPECT_TRUE(saved.messages.empty()) << saved.messages.front();
        EXPECT_EQ(read_file(path_), todo::board_to_json(new_board()));
        EXPECT_EQ(names_in(board_dir_), std::set<std::string>{"todo.json"});
    }
    EXPECT_EQ(rescued(), std::set<std::string>{});
}

TEST_F(Save, TwoBoardsOnOneFileLoseNothing) {
    write_file(path_, old_content);
    const todo::file_version first_read = load();
    const todo::file_version second_read = load();
    const todo::board first({{"To do", {thing{"first", false, {}}}}});
    const todo::board second({{"To do", {thing{"second", true, {}}}}});

    EXPECT_TRUE(save(first, first_read).messages.empty());
    const todo::save_result saved = save(second, second_read);
    EXPECT_TRUE(saved.saved);
    EXPECT_EQ(saved.messages.size(), 1u);
    EXPECT_EQ(read_file(path_), todo::board_to_json(second));
    EXPECT_EQ(read_file(kept(board_dir_, "conflict")), todo::board_to_json(first));
}

TEST_F(Save, KeptFilesNeverTakeTheNameOfAnotherFile) {
    // The names a conflict copy could have first are taken, and so is the
    // first name of a rescue file.
    write_file(kept(board_dir_, "conflict"), "taken 1");
    write_file(kept(board_dir_, "conflict", 2), "taken 2");
    ASSERT_TRUE(todo::make_private_directory(options_.rescue_dir).ok());
    write_file(rescue_file(), "taken");

    write_file(path_, old_content);
    todo::file_version read = load();
    write_file(path_, "{\"Theirs\": []}");
    todo::save_result saved = save(new_board(), read);
    EXPECT_TRUE(saved.saved);
    EXPECT_EQ(read_file(kept(board_dir_, "conflict")), "taken 1");
    EXPECT_EQ(read_file(kept(board_dir_, "conflict", 2)), "taken 2");
    EXPECT_EQ(read_file(kept(board_dir_, "conflict", 3)), "{\"Theirs\": []}");

    // A file made read-only is not saved over: the board goes to a rescue
    // file. As nothing is written over the file, another program's version
    // on it needs no copy either.
    read = load();
    write_file(path_, "{\"Theirs again\": []}");
    ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
    saved = save(new_board(), read);
    EXPECT_FALSE(saved.saved);
    EXPECT_EQ(saved.messages,
              std::vector<std::string>{
                  failure("the file is read-only", "the file was left as it was", rescue_file(2))});
    EXPECT_EQ(read_file(rescue_file()), "taken");
    EXPECT_EQ(read_file(rescue_file(2)), todo::board_to_json(new_board()));
    EXPECT_EQ(read_file(path_), "{\"Theirs again\": []}");
    EXPECT_FALSE(fs::exists(kept(board_dir_, "conflict", 4)));
}

// ---------------------------------------------------------------------------
// Saves that fail: the board goes to a rescue file

// A save made in a child process, after `prepare` has changed what only
// that process sees (a limit on file sizes, mounts of its own): `code` 0
// when it failed and 1 when it saved, with its messages one a line; or 2
// when `prepare` failed, with why.
struct child_save {
    int code;
    std::string messages;
};

child_save save_in_child(const todo::board& board, const fs::path& path,
                         const todo::file_version& read, const todo::save_options& options,
                         const std::function<std::string()>& prepare) {
    const auto [code, out] = in_child([&](int pipe) {
        if (const std::string why = prepare(); !why.empty()) {
            send(pipe, why);
            return 2;
        }
        const todo::save_result saved = todo::save_board(board, path, read, options);
        for (const std::string& line : saved.messages) {
            send(pipe, line + "\n");
        }
        return saved.saved ? 1 : 0;
    });
    return {code, out};
}

// A private mount namespace, so that mounts made for a test vanish with
// the child that made them.
bool own_mounts() {
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

TEST_F(Save, AFailedSaveWritesTheBoardToARescueFile) {
    struct failure_case {
        const char* what;
        bool needs_root;
        // Done in the child before the save; an empty string or why not.
        std::function<std::string(const fs::path& dir)> prepare;
        std::string reason;
    };
    const failure_case cases[] = {
        {"a file made read-only", false,
         [](const fs::path& dir) {
             return ::chmod((dir / "todo.json").c_str(), 0444) == 0 ? "" : std::strerror(errno);
         },
         "the file is read-only"},
        {"a full file system", true,
         [](const fs::path& dir) {
             // A tmpfs of 16 KiB over the directory, holding the old file;
             // the board is far larger.
             const bool mounted =
                 own_mounts() && ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=16k") == 0;
             if (!mounted) {
                 return std::string(std::strerror(errno));
             }
             write_file(dir / "todo.json", old_content);
             return std::string();
         },
         std::strerror(ENOSPC)},
        {"a read-only file system", true,
         [](const fs::path& dir) {
             const bool mounted =
                 own_mounts() &&
                 ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                 ::mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                         nullptr) == 0;
             return mounted ? std::string() : std::strerror(errno);
         },
         std::strerror(EROFS)},
    };
    const todo::board large({{"To do", std::vector<thing>(2000, thing{"to do", false, {}})}});
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && ::geteuid() != 0) {
            std::printf("skipped \"%s\": needs root to mount\n", c.what);
            continue;
        }
        fs::remove_all(options_.rescue_dir);
        fs::remove_all(board_dir_);
        fs::create_directory(board_dir_);
        write_file(path_, old_content);
        const todo::file_version read = load();
        const auto [code, messages] =
            save_in_child(large, path_, read, options_, [&] { return c.prepare(board_dir_); });
        ASSERT_NE(code, 2) << messages;
        EXPECT_EQ(code, 0);
        EXPECT_EQ(messages, failure(c.reason, "the file was left as it was", rescue_file()) + "\n");
        EXPECT_EQ(read_file(rescue_file()), todo::board_to_json(large));
        EXPECT_EQ(fs::status(rescue_file()).permissions() & fs::perms::mask,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::status(options_.rescue_dir).permissions() & fs::perms::mask,
                  fs::perms::owner_all);
        if (std::string(c.what) != "a full file system") { // gone with its mount
            EXPECT_EQ(names_in(board_dir_), std::set<std::string>{"todo.json"});
            if (fs::is_regular_file(path_)) {
                EXPECT_EQ(read_file(path_), old_content);
            }
        }
    }
}

TEST_F(Save, UnderAFileSizeLimitTheRescueFailsTooAndBothAreSaid) {
    // The limit holds for every file the process writes, the rescue file
    // too. A board of megabytes goes to a file in several writes: a failure
    // in the first one or a later one fails alike, and leaves no part of
    // either file behind.
    const auto board_of = [](std::size_t things) {
        const thing long_enough{"a thing to do that is long enough", false, {}};
        return todo::board({{"To do", std::vector<thing>(things, long_enough)}});
    };
    const todo::board small = board_of(5000);
    const todo::board large = board_of(60000);
    ASSERT_GT(todo::board_to_json(large).size(), std::size_t{4} << 20);
    struct limit_case {
        const todo::board* board;
        rlim_t limit_bytes;
    };
    const limit_case cases[] = {
        {&small, rlim_t{64} * 1024}, {&large, rlim_t{1} << 20}, {&large, rlim_t{3} << 20}};

    write_file(path_, old_content);
    const todo::file_version read = load();
    for (const limit_case& c : cases) {
        SCOPED_TRACE("files limited to " + std::to_string(c.limit_bytes) + " bytes");
        const auto [code, messages] = save_in_child(*c.board, path_, read, options_, [&] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{c.limit_bytes, c.limit_bytes};
            return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? std::string() : std::strerror(errno);
        });
        ASSERT_EQ(code, 0) << messages;
        EXPECT_EQ(messages, path_.string() +
                                ": could not save the board: File too large; the "
                                "file was left as it was, and writing the board to "
                                "a rescue file in " +
                                options_.rescue_dir.string() +
                                " failed too: File too large (as it did beside the file and "
                                "under $TMPDIR): the board's changes are lost\n");
        EXPECT_EQ(read_file(path_), old_content);
        EXPECT_EQ(names_in(board_dir_), std::set<std::string>{"todo.json"});
        EXPECT_EQ(rescued(), std::set<std::string>{});
    }
}

TEST_F(Save, WithoutADataDirectoryTheRescueGoesBesideTheFile) {
    options_.rescue_dir.clear();
    write_file(path_, old_content);
    ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
    const todo::save_result saved = save(new_board(), load());
    EXPECT_FALSE(saved.saved);
    const fs::path beside = kept(board_dir_, "rescue");
    EXPECT_EQ(saved.messages, std::vector<std::string>{failure(
                                  "the file is read-only", "the file was left as it was", beside)});
    EXPECT_EQ(read_file(path_), old_content);
    EXPECT_EQ(read_file(beside), todo::board_to_json(new_board()));
    EXPECT_EQ(names_in(board_dir_), (std::set<std::string>{"todo.json", beside.filename()}));
}

// ---------------------------------------------------------------------------
// Writing in place

TEST_F(Save, AFileWithOtherHardLinksIsWrittenInPlace) {
    write_file(path_, old_content);
    const fs::path other_name = dir_ / "other-name.json";
    fs::create_hard_link(path_, other_name);
    ASSERT_EQ(fs::hard_link_count(path_), 2u);
    struct stat before {};
    ASSERT_EQ(::stat(path_.c_str(), &before), 0);

    const todo::save_result saved = save(new_board(), load());
    EXPECT_TRUE(saved.saved);
    EXPECT_TRUE(saved.messages.empty()) << saved.messages.front();
    struct stat after {};
    ASSERT_EQ(::stat(path_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(read_file(path_), todo::board_to_json(new_board()));
    EXPECT_EQ(read_file(other_name), todo::board_to_json(new_board()));
    // The copy of the old content made before the write is gone again.
    EXPECT_EQ(rescued(), std::set<std::string>{});
    EXPECT_EQ(names_in(board_dir_), std::set<std::string>{"todo.json"});
}

// Fails the writes to one file once `budget` bytes have gone to it: the
// first time only, or every time.
struct failing_writes {
    ino_t inode;
    std::size_t budget;
    bool every_time;
    int failures = 0;

    ssize_t operator()(int fd, const void* bytes, std::size_t size) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_ino == inode && (every_time || failures == 0)) {
            if (size > budget) {
                if (budget > 0) {
                    return ::write(fd, bytes, std::exchange(budget, 0));
                }
                ++failures;
                errno = EIO;
                return -1;
            }
            budget -= size;
        }
        return ::write(fd, bytes, size);
    }
};

TEST_F(Save, AWriteInPlaceThatFailsPartwayLosesNothing) {
    for (const bool put_back_fails : {false, true}) {
        SCOPED_TRACE(put_back_fails ? "putting the old content back fails too"
                                    : "the old content is put back");
        fs::remove_all(options_.rescue_dir);
        write_file(path_, old_content);
        const fs::path other_name = dir_ / "other-name.json";
        fs::remove(other_name);
        fs::create_hard_link(path_, other_name);
        struct stat st {};
        ASSERT_EQ(::stat(path_.c_str(), &st), 0);
        failing_writes fail{st.st_ino, 10, put_back_fails};
        const scoped_save_hooks hooks({.at_step = {}, .write = std::ref(fail)});

        const todo::save_result saved = save(new_board(), load());
        EXPECT_FALSE(saved.saved);
        EXPECT_EQ(read_file(rescue_file()), todo::board_to_json(new_board()));
        const fs::path previous = kept(options_.rescue_dir, "previous");
        if (put_back_fails) {
            EXPECT_EQ(saved.messages,
                      std::vector<std::string>{failure(
                          "Input/output error (writing it in place)",
                          "the file may be cut short, its old content is in " + previous.string(),
                          rescue_file())});
            EXPECT_EQ(read_file(previous), old_content);
            EXPECT_EQ(read_file(path_), "");
        } else {
            EXPECT_EQ(saved.messages, std::vector<std::string>{failure(
                                          "Input/output error (writing it in place)",
                                          "the file's old content was put back", rescue_file())});
            EXPECT_FALSE(fs::exists(previous));
            EXPECT_EQ(read_file(path_), old_content);
            EXPECT_EQ(read_file(other_name), old_content);
        }
        EXPECT_EQ(names_in(board_dir_), std::set<std::string>{"todo.json"});
    }
}

TEST_F(Save, WhereTheDirectoryTakesNoNewFileTheFileIsWrittenInPlace) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand the files to another user";
    }
    // The save runs as an unprivileged user, for whom the board's
    // directory is not writable while the file itself is; the rescue
    // directory is the user's own. Once with the file as loaded, once with
    // another program's version on disk, which then goes to the rescue
    // directory, as it cannot go beside the file.
    constexpr uid_t user = 65534;
    constexpr gid_t user_group = 65534;
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(board_dir_.c_str(), 0755), 0);
    fs::create_directory(dir_ / "data");
    ASSERT_EQ(::chown((dir_ / "data").c_str(), user, user_group), 0);
    for (const bool changed_by_another : {false, true}) {
        SCOPED_TRACE(changed_by_another ? "another program's version" : "as loaded");
        write_file(path_, old_content);
        ASSERT_EQ(::chown(path_.c_str(), user, user_group), 0);
        struct stat before {};
        ASSERT_EQ(::stat(path_.c_str(), &before), 0);
        const todo::file_version read = load();
        if (changed_by_another) {
            write_file(path_, "{\"Theirs\": []}");
        }
        const auto [code, messages] = save_in_child(new_board(), path_, read, options_, [&] {
            const bool dropped = ::setgroups(0, nullptr) == 0 &&
                                 ::setresgid(user_group, user_group, user_group) == 0 &&
                                 ::setresuid(user, user, user) == 0;
            return dropped ? std::string() : std::strerror(errno);
        });
        ASSERT_EQ(code, 1) << messages;
        struct stat after {};
        ASSERT_EQ(::stat(path_.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(read_file(path_), todo::board_to_json(new_board()));
        EXPECT_EQ(names_in(board_dir_), std::set<std::string>{"todo.json"});
        if (changed_by_another) {
            const fs::path copy = kept(options_.rescue_dir, "conflict");
            EXPECT_EQ(messages, path_.string() +
                                    ": another program changed it while the board was open; its "
                                    "version was kept as " +
                                    copy.string() + "\n");
            EXPECT_EQ(read_file(copy), "{\"Theirs\": []}");
            EXPECT_EQ(rescued(), std::set<std::string>{copy.filename()});
        } else {
            EXPECT_EQ(messages, "");
            EXPECT_EQ(rescued(), std::set<std::string>{});
        }
    }
}

} // namespace
