// The read asks for one byte more than the file's size, so that the end of
// an unchanged file is seen in one read; a file that grows meanwhile is
// read on into a larger buffer.
#include "read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace todo {

int file_bytes::read(int fd, std::size_t expected) {
    std::size_t capacity = expected + 1;
    buffer_ = std::make_unique_for_overwrite<char[]>(capacity);
    size_ = 0;
    for (;;) {
        if (size_ == capacity) {
            capacity *= 2;
            auto larger = std::make_unique_for_overwrite<char[]>(capacity);
            std::memcpy(larger.get(), buffer_.get(), size_);
            buffer_ = std::move(larger);
        }
        const ssize_t n = ::read(fd, buffer_.get() + size_, capacity - size_);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return 0;
        }
        size_ += static_cast<std::size_t>(n);
    }
}

int read_whole_file(const std::filesystem::path& path, file_bytes& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int err = 0;
    try {
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            err = errno;
        } else {
            const auto size = static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0);
            err = bytes.read(fd, S_ISREG(st.st_mode) ? size : 64 * 1024);
        }
    } catch (const std::bad_alloc&) {
        err = ENOMEM;
    }
    ::close(fd);
    return err;
}

} // namespace todo
