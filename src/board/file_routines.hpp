// The small file-system routines the board's load and save are built from.
// Each does one thing and checks every call it makes; none decides what
// the save should do next (that is todo_file's). They share one way of
// saying what went wrong, `file_status`: the errno of the step that failed
// and, where the routine knows better than the system's words, the user's.
// Names inside a directory are reached through a descriptor of that
// directory and never followed where they are links: the save decides by
// what it sees, and what it sees cannot be swapped under it.
#pragma once

#include "bytes_writer.hpp"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace todo {

// What a file routine did: ok, or why not.
struct file_status {
    int err = 0;       // 0: done
    std::string words; // the user's words; empty: the system's for `err`

    bool ok() const { return err == 0; }
    // What the user reads after the file's name.
    std::string reason() const;

    static file_status of_errno() { return {errno, {}}; }
    static file_status failed(int err, std::string words = {}) { return {err, std::move(words)}; }
};

// Runs a system call again for as long as a signal interrupts it.
template <typename Call> auto retry_interrupted(Call call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) {
            return result;
        }
    }
}

// The directory a path names a file in: "." for a bare name.
std::filesystem::path directory_of(const std::filesystem::path& file);

// An open descriptor, closed when it goes.
class unique_fd {
  public:
    unique_fd() = default;
    explicit unique_fd(int fd) : fd_(fd) {}
    ~unique_fd() { reset(); }
    unique_fd(unique_fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    unique_fd& operator=(unique_fd&& other) noexcept {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset(int fd = -1);
    // Closes it and says whether the close found an error (a delayed write).
    file_status close();

  private:
    int fd_ = -1;
};

// write(2) until every byte is written: how the program puts bytes into a
// file.
file_status write_all(int fd, std::string_view bytes);

// Hands `write_content` a bytes_writer that puts each piece into fd (through
// the save's seam) and starts its write-back to the disk at once.
file_status write_content(int fd, const std::function<int(const bytes_writer&)>& write_content);

// The size and content hash of an open file, read from its start in small
// pieces, so that any file is compared without being held.
file_status hash_open_file(int fd, std::uint64_t& size, std::uint64_t& hash);

// Copies an open file from its start into another, in small pieces.
file_status copy_open_file(int from, int to);

// Makes the names in the directory durable; best effort, since the content
// is already written by then.
void sync_directory(int dir_fd);

// Makes the directory and its missing parents, each new one open to its
// owner only; a directory that exists is left as it is. Run as root, a new
// directory is given to the owner of the directory it is made in, so that
// a root run with another user's HOME leaves them nothing they can't write.
file_status make_private_directory(const std::filesystem::path& dir);

// Opens a directory to reach names in it; links on the way to it are the
// kernel's to follow.
file_status open_directory(const std::filesystem::path& dir, unique_fd& out);

// A new file in the directory under a name no other file has, open for
// writing with `mode`, owned by the caller: `.<base>.<pid>-<n>`, the pid of
// the running program, so that a start finds what a killed run left (see
// leftover_files). It stays locked while it is open.
file_status make_temporary_file(int dir_fd, std::string_view base, mode_t mode, unique_fd& out,
                                std::string& name);

// The temporary files of `base` in the directory whose writer is surely
// gone, for the caller to look at: those named after a process that no
// longer runs (what a killed save left), and those of the older form
// `.<base>.XXXXXX` (six random letters and digits, as mkstemp makes them,
// with no process id) that nothing has written for an hour. One may still
// be locked by a writer of another pid namespace; the caller tests that.
std::vector<std::string> leftover_files(int dir_fd, std::string_view base, std::time_t now);

// How long a temporary file of the older form must have been left unwritten
// before it counts as a leftover: such a file was written in one go and
// renamed right after its sync, so a save still running writes it within
// seconds, minutes on the slowest disk; an hour is far beyond that and
// beyond the clock skew of a network file system.
inline constexpr std::time_t older_leftover_age = 60 * 60;

// The content of an open file, from its start, for begins_content.
std::function<int(const bytes_writer&)> content_of_open_file(int fd);

// Whether the bytes of the open file are where `content` begins: all of
// it, or its first bytes (an empty file begins anything). Both are read in
// pieces side by side, never held.
file_status begins_content(int fd, const std::function<int(const bytes_writer&)>& content,
                           bool& begins);

// Gives `name` in the directory the name `to`, never over another file:
// EEXIST where `to` is taken.
file_status rename_new(int dir_fd, const std::string& name, const std::string& to);

// The permission bits a new file gets from the umask.
mode_t creation_mode();

} // namespace todo
