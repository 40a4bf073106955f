// Reading a file whole into memory, for the board file's one read at
// start-up. The bytes are copied into a buffer of their own rather than
// mapped: mapping would read faster, but another program shortening the
// file meanwhile would then crash the board instead of giving a refusal.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

namespace todo {

// A file's bytes.
class file_bytes {
  public:
    std::string_view view() const { return {buffer_.get(), size_}; }

    // Reads from fd to the end of the file, expecting about `expected`
    // bytes. Returns 0 or an errno.
    int read(int fd, std::size_t expected);

  private:
    std::unique_ptr<char[]> buffer_;
    std::size_t size_ = 0;
};

// Reads the whole file at `path` into `bytes`. Returns 0 or an errno
// (ENOMEM when the file does not fit in memory).
int read_whole_file(const std::filesystem::path& path, file_bytes& bytes);

} // namespace todo
