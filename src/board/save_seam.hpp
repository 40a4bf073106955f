// Where a test reaches into a save: the few system calls a test must be
// able to fail or make unsupported, and the points between the save's
// steps where a test can pause it to play another writer. The program's
// own versions (save_seam.cpp) are the plain calls and do nothing at the
// points; a test program links versions of its own instead, so nothing of
// this rides in the signatures the program calls.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace todo::save_seam {

// The points of a save, in the order they can be reached.
enum class step {
    temporary_written, // the board is whole in a temporary file beside the file
    exchanged,         // the board stands at the file's name; what stood there is under the
                       // temporary name, not yet looked at
    in_place_opened,   // the file to be written in place is open, not yet changed
};

void reached(step at);

// write(2).
ssize_t write(int fd, const void* bytes, std::size_t size);

// renameat2 with RENAME_EXCHANGE within one directory: 0, or -1 and errno.
int exchange(int dir_fd, const char* a, const char* b);

} // namespace todo::save_seam
