// The board tests' own save seam, linked in place of the program's: the
// plain calls unless a test put hooks in place.
#include "save_seam_for_tests.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <utility>

namespace todo::file_test {

namespace {

save_hooks& hooks_in_place() {
    static save_hooks hooks;
    return hooks;
}

} // namespace

scoped_save_hooks::scoped_save_hooks(save_hooks hooks) {
    hooks_in_place() = std::move(hooks);
}

scoped_save_hooks::~scoped_save_hooks() {
    hooks_in_place() = {};
}

} // namespace todo::file_test

namespace todo::save_seam {

void reached(step at) {
    if (const auto& hook = file_test::hooks_in_place().at_step) {
        hook(at);
    }
}

ssize_t write(int fd, const void* bytes, std::size_t size) {
    if (const auto& hook = file_test::hooks_in_place().write) {
        return hook(fd, bytes, size);
    }
    return ::write(fd, bytes, size);
}

int exchange(int dir_fd, const char* a, const char* b) {
    if (file_test::hooks_in_place().no_exchange) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(dir_fd, a, dir_fd, b, RENAME_EXCHANGE);
}

} // namespace todo::save_seam
