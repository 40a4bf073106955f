// The program's own save seam: the plain system calls, and nothing at the
// points between the steps. Kept alone in its file, so that a test program
// that defines these functions itself replaces all of them.
#include "save_seam.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace todo::save_seam {

void reached(step) {}

ssize_t write(int fd, const void* bytes, std::size_t size) {
    return ::write(fd, bytes, size);
}

int exchange(int dir_fd, const char* a, const char* b) {
    return ::renameat2(dir_fd, a, dir_fd, b, RENAME_EXCHANGE);
}

} // namespace todo::save_seam
