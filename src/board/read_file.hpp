// Reading a file whole into memory, and remembering which file and content
// that was, where it stands and how it was reached, for the save. Only a
// regular file is read: a FIFO would block the reader forever and a device
// such as /dev/zero never ends, so anything else is refused before a byte
// is read. A file larger than the memory free to hold it is refused before
// it is read too, and so is one whose first bytes the caller refuses. The
// bytes are copied into a buffer of their own rather than mapped: mapping
// would read faster, but another program shortening the file meanwhile
// would then crash the board instead of giving a refusal.
#pragma once

#include "file_routines.hpp"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace todo {

// What a read saw: which file, its times, mode and owner, its content's
// size and hash, and where it stands. Enough to tell later whether the
// file there still holds what was read, without keeping the content, and
// to write the file that was read and no other.
struct file_version {
    bool known = false; // false: nothing was read
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
    timespec modified{};
    timespec changed{};
    // Modified so shortly before the read that a change right after it
    // could leave the same times behind: only the content can tell.
    bool recent = false;
    mode_t mode = 0; // permission bits
    uid_t owner = 0;
    gid_t group = 0;

    // The name read was a symbolic link (its text), which the kernel
    // followed to `directory` / `name`; else the name itself stands there.
    bool through_link = false;
    std::string link_text;
    std::filesystem::path directory;
    std::string name;

    // Group names the file held more than once (the later list kept).
    std::vector<std::string> repeated_names;
};

// Whether the file that `st` describes is certainly the version read,
// judged by its identity, size and times alone. False means only that the
// content must be compared.
bool same_by_times(const file_version& version, const struct stat& st);

// Whether the open regular file is the version read: by its times, else
// by its content, streamed. `status` says why it could not be told.
bool holds_version(int fd, const struct stat& st, const file_version& version, file_status& status);

// A file's bytes.
class file_bytes {
  public:
    std::string_view view() const { return {buffer_.get(), size_}; }

    // Reads from fd to the end of the file, expecting about `expected`
    // bytes, and hashes them as they come; `check_start` sees the first
    // piece before more is read, and a failure it gives ends the read.
    file_status read(int fd, std::size_t expected, std::uint64_t& hash,
                     const std::function<file_status(std::string_view)>& check_start);

  private:
    std::unique_ptr<char[]> buffer_;
    std::size_t size_ = 0;
};

// The status read_whole_file gives for something that is not a regular
// file or a directory (a FIFO, a device, a socket), with the words that
// say what it is; not an errno.
inline constexpr int not_a_regular_file = -1;
// The status it gives for a file larger than the memory free to read it.
inline constexpr int too_large_for_memory = -2;

// Reads the whole regular file at `path` (links followed by the kernel)
// into `bytes`, and what was read into `version`. Fails with an errno
// (EISDIR for a directory, ENOMEM when the file does not fit in memory),
// not_a_regular_file, too_large_for_memory, or what `check_start` gave.
file_status read_whole_file(const std::filesystem::path& path, file_bytes& bytes,
                            file_version& version,
                            const std::function<file_status(std::string_view)>& check_start);

// "a FIFO", "a character device" and so on, for a message.
const char* file_type_name(mode_t type);

// The bytes of memory this process can still take, as far as the system,
// its limits and its control group tell; the largest number where nothing
// tells.
std::uint64_t free_memory();

} // namespace todo
