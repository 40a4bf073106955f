// The save's seam as the board tests see it: a test sets what the save
// meets at its steps (a pause where another writer acts), how its writes
// go (one that fails partway) and whether the file system knows the atomic
// exchange, for the length of one scope. Unset, the save runs as in the
// program.
#pragma once

#include "save_seam.hpp"

#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace todo::file_test {

struct save_hooks {
    std::function<void(todo::save_seam::step)> at_step;
    // Instead of write(2); nullptr: write(2).
    std::function<ssize_t(int fd, const void* bytes, std::size_t size)> write;
    bool no_exchange = false; // the file system knows no RENAME_EXCHANGE
};

// Puts `hooks` in place until it goes.
class scoped_save_hooks {
  public:
    explicit scoped_save_hooks(save_hooks hooks);
    ~scoped_save_hooks();
    scoped_save_hooks(const scoped_save_hooks&) = delete;
    scoped_save_hooks& operator=(const scoped_save_hooks&) = delete;
};

} // namespace todo::file_test
