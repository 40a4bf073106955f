// The file is looked at with stat before it is opened, so that a FIFO is
// never opened for reading (that alone would wait for a writer) and no
// device is opened at all; it is opened without blocking and looked at
// again through the descriptor, in case it was swapped in between. Where
// it stands is asked of the descriptor too, so the directory and name the
// save writes are those of the very file read. The read asks for one byte
// more than the file's size, so that the end of an unchanged file is seen
// without a second pass; a file that grows meanwhile is read on into a
// larger buffer.
#include "read_file.hpp"

#include "content_hash.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace todo {

namespace {

// A piece of the file is hashed right after it is read, while it is still
// in the processor's cache.
constexpr std::size_t read_piece = std::size_t{1} << 20;

// Anything a change to a file could leave behind as its times: a second
// for most file systems, two for FAT; more is only a spare content check.
constexpr std::time_t time_slack_seconds = 2;

constexpr std::uint64_t no_limit = std::numeric_limits<std::uint64_t>::max();

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the file or its inode changed within the slack before `now`.
bool changed_recently(const struct stat& st, const timespec& now) {
    const std::time_t since = now.tv_sec - time_slack_seconds;
    return st.st_mtim.tv_sec >= since || st.st_ctim.tv_sec >= since;
}

file_status check_regular(const struct stat& st) {
    if (S_ISREG(st.st_mode)) {
        return {};
    }
    if (S_ISDIR(st.st_mode)) {
        return file_status::failed(EISDIR);
    }
    return file_status::failed(not_a_regular_file, std::string("it is not a regular file but ") +
                                                       file_type_name(st.st_mode));
}

// The number of kibibytes a line of a /proc file gives after `key`, in
// bytes; no_limit where the line is another key's.
std::uint64_t kibibytes_after(const std::string& line, std::string_view key) {
    if (line.compare(0, key.size(), key) != 0) {
        return no_limit;
    }
    return std::strtoull(line.c_str() + key.size(), nullptr, 10) * 1024;
}

// Two sizes a /proc file gives on lines such as "VmSize:  1234 kB", in
// bytes; none for a key the file does not have.
std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>>
sizes_in(const char* path, std::string_view first_key, std::string_view second_key) {
    std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>> sizes;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (const std::uint64_t v = kibibytes_after(line, first_key); v != no_limit) {
            sizes.first = v;
        } else if (const std::uint64_t w = kibibytes_after(line, second_key); w != no_limit) {
            sizes.second = w;
        }
    }
    return sizes;
}

std::uint64_t number_in_file(const std::string& path) {
    std::ifstream in(path);
    std::string word;
    if (!(in >> word) || word == "max") {
        return no_limit;
    }
    return std::strtoull(word.c_str(), nullptr, 10);
}

// What the process's control group (version 2) still allows.
std::uint64_t free_in_control_group() {
    std::ifstream membership("/proc/self/cgroup");
    std::string line;
    while (std::getline(membership, line)) {
        if (line.rfind("0::", 0) == 0) {
            const std::string dir = "/sys/fs/cgroup" + line.substr(3);
            const std::uint64_t most = number_in_file(dir + "/memory.max");
            const std::uint64_t used = number_in_file(dir + "/memory.current");
            if (most == no_limit || used == no_limit) {
                return no_limit;
            }
            return most > used ? most - used : 0;
        }
    }
    return no_limit;
}

std::string size_words(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

// Where the open file stands: its directory and name, from the kernel.
void find_place(int fd, const std::filesystem::path& path, file_version& version) {
    struct stat link {};
    version.through_link = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    if (!version.through_link) {
        version.directory = directory_of(path);
        version.name = path.filename().string();
        return;
    }
    std::string text(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
    version.link_text = n > 0 ? text.substr(0, static_cast<std::size_t>(n)) : std::string();
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    std::error_code ec;
    std::filesystem::path target = std::filesystem::read_symlink(proc, ec);
    if (ec) {
        target = std::filesystem::canonical(path, ec);
    }
    version.directory = target.parent_path();
    version.name = target.filename().string();
}

// Has the kernel make the pages of [p, p + n) in one call before read()
// writes there: read() into fresh memory stops for a page fault every
// 4 KiB, which for a large board cost more than copying the bytes. Made a
// piece at a time, so that a file refused by its first bytes costs no more
// than those. Only a hint: a kernel without it leaves the faults.
void make_pages(char* p, std::size_t n) {
#ifdef MADV_POPULATE_WRITE
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = reinterpret_cast<std::uintptr_t>(p) & ~(page - 1);
    const auto to = reinterpret_cast<std::uintptr_t>(p) + n;
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)n;
#endif
}

} // namespace

bool same_by_times(const file_version& version, const struct stat& st) {
    return version.known && !version.recent && st.st_dev == version.device &&
           st.st_ino == version.inode && static_cast<std::uint64_t>(st.st_size) == version.size &&
           same_time(st.st_mtim, version.modified) && same_time(st.st_ctim, version.changed);
}

bool holds_version(int fd, const struct stat& st, const file_version& version,
                   file_status& status) {
    if (!S_ISREG(st.st_mode)) {
        return false;
    }
    if (same_by_times(version, st)) {
        return true;
    }
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
    status = hash_open_file(fd, size, hash);
    return status.ok() && size == version.size && hash == version.hash;
}

file_status file_bytes::read(int fd, std::size_t expected, std::uint64_t& hash,
                             const std::function<file_status(std::string_view)>& check_start) {
    std::size_t capacity = expected + 1;
    buffer_ = std::make_unique_for_overwrite<char[]>(capacity);
    size_ = 0;
    content_hash content;
    bool started = false;
    for (;;) {
        if (size_ == capacity) {
            capacity *= 2;
            auto larger = std::make_unique_for_overwrite<char[]>(capacity);
            std::memcpy(larger.get(), buffer_.get(), size_);
            buffer_ = std::move(larger);
        }
        const std::size_t want = std::min(capacity - size_, read_piece);
        make_pages(buffer_.get() + size_, want);
        const ssize_t n =
            retry_interrupted([&] { return ::read(fd, buffer_.get() + size_, want); });
        if (n < 0) {
            return file_status::of_errno();
        }
        const std::string_view piece(buffer_.get() + size_, static_cast<std::size_t>(n));
        if (!started && check_start) {
            started = true;
            if (const file_status status = check_start(piece); !status.ok()) {
                return status;
            }
        }
        if (n == 0) {
            hash = content.value();
            return {};
        }
        content.add(piece);
        size_ += static_cast<std::size_t>(n);
    }
}

file_status read_whole_file(const std::filesystem::path& path, file_bytes& bytes,
                            file_version& version,
                            const std::function<file_status(std::string_view)>& check_start) {
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) {
        return file_status::of_errno();
    }
    if (const file_status status = check_regular(before); !status.ok()) {
        return status;
    }
    unique_fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        return file_status::of_errno();
    }
    try {
        struct stat st {};
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        if (::fstat(fd.get(), &st) != 0) {
            return file_status::of_errno();
        }
        if (const file_status status = check_regular(st); !status.ok()) {
            return status;
        }
        const auto size = static_cast<std::uint64_t>(st.st_size > 0 ? st.st_size : 0);
        if (const std::uint64_t free = free_memory(); size > free) {
            return file_status::failed(too_large_for_memory,
                                       "the file is " + size_words(size) +
                                           ", more than the memory free to read it (" +
                                           size_words(free) + ")");
        }
        file_version seen;
        if (const file_status status =
                bytes.read(fd.get(), static_cast<std::size_t>(size), seen.hash, check_start);
            !status.ok()) {
            return status;
        }
        seen.known = true;
        seen.device = st.st_dev;
        seen.inode = st.st_ino;
        seen.size = bytes.view().size();
        seen.modified = st.st_mtim;
        seen.changed = st.st_ctim;
        // A file that grew or shrank while being read was being written:
        // its times at the start tell nothing about the bytes read.
        seen.recent = changed_recently(st, now) || seen.size != size;
        seen.mode = st.st_mode & 07777;
        seen.owner = st.st_uid;
        seen.group = st.st_gid;
        find_place(fd.get(), path, seen);
        version = std::move(seen);
        return {};
    } catch (const std::bad_alloc&) {
        return file_status::failed(ENOMEM);
    }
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

std::uint64_t free_memory() {
    const auto [available_now, swap_free] = sizes_in("/proc/meminfo", "MemAvailable:", "SwapFree:");
    const std::uint64_t available =
        available_now ? *available_now + swap_free.value_or(0) : no_limit;
    const auto [address_space, data] = sizes_in("/proc/self/status", "VmSize:", "VmData:");
    const auto left_under = [](int resource, std::uint64_t used) {
        rlimit limit{};
        if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
            return no_limit;
        }
        return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
    };
    return std::min({available, left_under(RLIMIT_AS, address_space.value_or(0)),
                     left_under(RLIMIT_DATA, data.value_or(0)), free_in_control_group()});
}

} // namespace todo
