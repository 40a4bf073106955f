// Replacing a file atomically: the new content in place with the old
// file's permission bits, links followed and kept, and every failure
// leaving what was there as it was, with no temporary file behind.
#include "replace_file.hpp"

#include "file_test_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <string>

namespace {

using namespace todo::file_test;

// The two texts differ in length, 19 bytes against 81, so a test that reads one back cannot
// mistake it for the other or for a mixture of both.
const std::string old_content = "{\n    \"To do\": []\n}";
const std::string new_content = "{\n    \"To do\": [\n        [\n            \"new\",\n"
                                "            false\n        ]\n    ]\n}";

// Replaces the file with `content`, written in two pieces.
int replace_with(const fs::path& path, const std::string& content) {
    // The callback produces the content through `write` and returns 0 or an errno value, which the
    // tests expect back from replace_file. Two calls show that pieces are appended in order: the
    // 81 bytes of new_content go as 40 and then 41.
    return todo::replace_file(path, [&](const todo::bytes_writer& write) {
        const std::size_t half = content.size() / 2;
        // The first error ends the callback at once; going on to the second piece could hide it
        // behind a later success.
        if (const int err = write(std::string_view(content).substr(0, half)); err != 0) {
            return err;
        }
        return write(std::string_view(content).substr(half));
    });
}

class ReplaceFile : public temp_dir_test {};

TEST_F(ReplaceFile, CreatesAMissingFileWithTheUmask) {
    const fs::path path = dir_ / "todo.json";
    // The umask belongs to the whole process, so it is put back straight after the call. An ASSERT
    // returns from the test when it fails, and before the restore it would leave 027 in force for
    // later tests.
    const mode_t old_mask = ::umask(027);
    const int err = replace_with(path, new_content);
    ::umask(old_mask);
    ASSERT_EQ(err, 0) << std::strerror(err);
    EXPECT_EQ(read_file(path), new_content);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // A mode of 0666 less the mask 027 gives 0640; a file left with a private temporary file's
    // 0600 would fail here.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"todo.json"});
}

TEST_F(ReplaceFile, KeepsPermissionBits) {
    for (const mode_t mode : {0600u, 0644u, 0640u, 0604u}) {
        const fs::path path = dir_ / ("todo" + std::to_string(mode) + ".json");
        write_file(path, old_content);
        // chmod is not subject to the umask, so the file has exactly this mode before it is
        // replaced.
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_EQ(replace_with(path, new_content), 0);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(read_file(path), new_content);
    }
}

TEST_F(ReplaceFile, FollowsAndKeepsSymbolicLinks) {
    fs::create_directory(dir_ / "real");
    const fs::path real = dir_ / "real" / "board.json";
    write_file(real, old_content);
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    // todo.json -> middle.json -> real/board.json, both links relative.
    fs::create_symlink("real/board.json", dir_ / "middle.json");
    // A relative target is resolved from the directory holding the link, here dir_ for both. Two
    // links in a row show that the whole chain is followed, not just its first step.
    fs::create_symlink("middle.json", dir_ / "todo.json");

    ASSERT_EQ(replace_with(dir_ / "todo.json", new_content), 0);
    // Renaming a new file over the path as given would turn this link into a regular file and
    // leave the real one with its old content.
    EXPECT_TRUE(fs::is_symlink(dir_ / "todo.json"));
    EXPECT_EQ(fs::read_symlink(dir_ / "todo.json"), "middle.json");
    EXPECT_TRUE(fs::is_symlink(dir_ / "middle.json"));
    EXPECT_EQ(read_file(real), new_content);
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(names_in(dir_ / "real"), std::set<std::string>{"board.json"});
}

TEST_F(ReplaceFile, ThroughADanglingLinkCreatesItsTarget) {
    // The link exists but its target does not, so the path must count as a missing file while the
    // link itself stays.
    fs::create_symlink(dir_ / "elsewhere.json", dir_ / "todo.json");
    ASSERT_EQ(replace_with(dir_ / "todo.json", new_content), 0);
    EXPECT_TRUE(fs::is_symlink(dir_ / "todo.json"));
    EXPECT_EQ(read_file(dir_ / "elsewhere.json"), new_content);
}

TEST_F(ReplaceFile, FailuresLeaveEverythingAsItWas) {
    struct failure_case {
        const char* what;
        // Makes what is to fail; gives the path to replace.
        std::function<fs::path(const fs::path& dir)> make;
        int err;
    };
    const failure_case cases[] = {
        {"a link loop",
         [](const fs::path& dir) {
             // Each link names the other, so resolving either one never reaches a file and ends in
             // ELOOP.
             fs::create_symlink("b.json", dir / "a.json");
             fs::create_symlink("a.json", dir / "b.json");
             return dir / "a.json";
         },
         ELOOP},
        {"a directory in the file's place",
         [](const fs::path& dir) {
             fs::create_directory(dir / "todo.json");
             // With an entry inside, the directory cannot be removed as an empty one, and its loss
             // would show in the check after the loop.
             write_file(dir / "todo.json" / "inside", "x");
             return dir / "todo.json";
         },
         EISDIR},
        {"a file in the directory's place",
         [](const fs::path& dir) {
             write_file(dir / "notadir", "x");
             return dir / "notadir" / "todo.json";
         },
         ENOTDIR},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = dir_ / test_name(c.what);
        fs::create_directory(dir);
        const fs::path path = c.make(dir);
        // Taken after `make`, so it holds what the case set up, and any name added or lost by the
        // replacement shows as a difference.
        const std::set<std::string> before = names_in(dir);
        EXPECT_EQ(replace_with(path, new_content), c.err);
        EXPECT_EQ(names_in(dir), before);
    }
    // The loop compares names only; these checks cover what the directory and the file held.
    EXPECT_EQ(names_in(dir_ / "a_directory_in_the_file_s_place" / "todo.json"),
              std::set<std::string>{"inside"});
    EXPECT_EQ(read_file(dir_ / "a_file_in_the_directory_s_place" / "notadir"), "x");
}

TEST_F(ReplaceFile, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    const fs::path path = dir_ / "todo.json";
    write_file(path, old_content);
    // The old file is written once, before the loop, so the second round also relies on the first
    // having left it whole.
    for (const int failing_piece : {1, 2}) {
        int pieces = 0;
        const int err = todo::replace_file(path, [&](const todo::bytes_writer& write) {
            for (;;) {
                // With 1 the callback fails before anything is written; with 2 it fails after one
                // full new_content has gone out. The loop has no other end than an error.
                if (++pieces == failing_piece) {
                    return EIO;
                }
                if (const int write_err = write(new_content); write_err != 0) {
                    return write_err;
                }
            }
        });
        EXPECT_EQ(err, EIO);
        EXPECT_EQ(read_file(path), old_content);
        EXPECT_EQ(names_in(dir_), std::set<std::string>{"todo.json"});
    }
}

} // namespace
