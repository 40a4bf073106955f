// Reading a file whole into memory, and remembering which file and content
// that was. Only a regular file is read: a FIFO would block the reader
// forever and a device such as /dev/zero never ends, so anything else is
// refused before a byte is read. The bytes are copied into a buffer of
// their own rather than mapped: mapping would read faster, but another
// program shortening the file meanwhile would then crash the board instead
// of giving a refusal.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string_view>

namespace todo {

// What a read saw: which file, its times, and its content's size and hash.
// Enough to tell later whether the file at the same path still holds what
// was read, without keeping the content.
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
};

// Whether the file that `st` describes is certainly the version read,
// judged by its identity, size and times alone. False means only that the
// content must be compared.
bool same_by_times(const file_version& version, const struct stat& st);

// A file's bytes.
class file_bytes {
  public:
    std::string_view view() const { return {buffer_.get(), size_}; }

    // Reads from fd to the end of the file, expecting about `expected`
    // bytes, and hashes them as they come. Returns 0 or an errno.
    int read(int fd, std::size_t expected, std::uint64_t& hash);

  private:
    std::unique_ptr<char[]> buffer_;
    std::size_t size_ = 0;
};

// What read_whole_file returns for something that is not a regular file or
// a directory (a FIFO, a device, a socket); not an errno.
inline constexpr int not_a_regular_file = -1;

// Reads the whole regular file at `path` (links followed) into `bytes`, and
// what was read into `version`. Returns 0, an errno (EISDIR for a
// directory, ENOMEM when the file does not fit in memory) or
// not_a_regular_file, with the kind of file in `type` (see file_type_name).
int read_whole_file(const std::filesystem::path& path, file_bytes& bytes, file_version& version,
                    mode_t& type);

// "a FIFO", "a character device" and so on, for a message.
const char* file_type_name(mode_t type);

} // namespace todo
