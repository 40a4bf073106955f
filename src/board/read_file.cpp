// The file is looked at with stat before it is opened, so that a FIFO is
// never opened for reading (that alone would wait for a writer) and no
// device is opened at all; it is opened without blocking and looked at
// again through the descriptor, in case it was swapped in between. The read
// asks for one byte more than the file's size, so that the end of an
// unchanged file is seen without a second pass; a file that grows meanwhile
// is read on into a larger buffer.
#include "read_file.hpp"

#include "content_hash.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace todo {

namespace {

// A piece of the file is hashed right after it is read, while it is still
// in the processor's cache.
constexpr std::size_t read_piece = std::size_t{1} << 20;

// Anything a change to a file could leave behind as its times: a second
// for most file systems, two for FAT; more is only a spare content check.
constexpr std::time_t time_slack_seconds = 2;

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the file or its inode changed within the slack before `now`.
bool changed_recently(const struct stat& st, const timespec& now) {
    const std::time_t since = now.tv_sec - time_slack_seconds;
    return st.st_mtim.tv_sec >= since || st.st_ctim.tv_sec >= since;
}

int check_regular(const struct stat& st, mode_t& type) {
    type = st.st_mode & S_IFMT;
    if (S_ISREG(st.st_mode)) {
        return 0;
    }
    return S_ISDIR(st.st_mode) ? EISDIR : not_a_regular_file;
}

} // namespace

bool same_by_times(const file_version& version, const struct stat& st) {
    return version.known && !version.recent && st.st_dev == version.device &&
           st.st_ino == version.inode && static_cast<std::uint64_t>(st.st_size) == version.size &&
           same_time(st.st_mtim, version.modified) && same_time(st.st_ctim, version.changed);
}

int file_bytes::read(int fd, std::size_t expected, std::uint64_t& hash) {
    std::size_t capacity = expected + 1;
    buffer_ = std::make_unique_for_overwrite<char[]>(capacity);
    size_ = 0;
    content_hash content;
    for (;;) {
        if (size_ == capacity) {
            capacity *= 2;
            auto larger = std::make_unique_for_overwrite<char[]>(capacity);
            std::memcpy(larger.get(), buffer_.get(), size_);
            buffer_ = std::move(larger);
        }
        const ssize_t n = ::read(fd, buffer_.get() + size_, std::min(capacity - size_, read_piece));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            hash = content.value();
            return 0;
        }
        content.add(std::string_view(buffer_.get() + size_, static_cast<std::size_t>(n)));
        size_ += static_cast<std::size_t>(n);
    }
}

int read_whole_file(const std::filesystem::path& path, file_bytes& bytes, file_version& version,
                    mode_t& type) {
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) {
        return errno;
    }
    if (const int err = check_regular(before, type); err != 0) {
        return err;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int err = 0;
    try {
        struct stat st {};
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        if (::fstat(fd, &st) != 0) {
            err = errno;
        } else if (err = check_regular(st, type); err == 0) {
            file_version seen;
            err = bytes.read(fd, static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0),
                             seen.hash);
            seen.known = true;
            seen.device = st.st_dev;
            seen.inode = st.st_ino;
            seen.size = bytes.view().size();
            seen.modified = st.st_mtim;
            seen.changed = st.st_ctim;
            // A file that grew or shrank while being read was being written:
            // its times at the start tell nothing about the bytes read.
            seen.recent =
                changed_recently(st, now) || seen.size != static_cast<std::uint64_t>(st.st_size);
            if (err == 0) {
                version = seen;
            }
        }
    } catch (const std::bad_alloc&) {
        err = ENOMEM;
    }
    ::close(fd);
    return err;
}

const char* file_type_name(mode_t type) {
    switch (type & S_IFMT) {
    case S_IFIFO:
        return "a FIFO";
    case S_IFCHR:
        return "a character device";
    case S_IFBLK:
        return "a block device";
    case S_IFSOCK:
        return "a socket";
    case S_IFDIR:
        return "a directory";
    case S_IFLNK:
        return "a symbolic link";
    default:
        return "a regular file";
    }
}

} // namespace todo
