// The file routines; see file_routines.hpp. Pieces are 64 KiB: small
// enough that comparing or copying a file of any size costs no memory to
// speak of, large enough that the system calls cost nothing next to the
// disk.
#include "file_routines.hpp"

#include "content_hash.hpp"
#include "save_seam.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace todo {

namespace {

constexpr std::size_t piece_size = std::size_t{64} << 10;

// Temporary names tried before giving up; far more than any two saves at
// one moment could take.
constexpr int most_temporary_names = 1000;

std::string temporary_prefix(std::string_view base) {
    return "." + std::string(base) + ".";
}

// The pid a temporary file's name carries, or 0 where the name is not one.
pid_t pid_in_name(std::string_view name, std::string_view prefix) {
    if (name.substr(0, prefix.size()) != prefix) {
        return 0;
    }
    name.remove_prefix(prefix.size());
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    const bool well_formed =
        ec == std::errc() && end != name.data() && end < name.data() + name.size() && *end == '-';
    return well_formed ? pid : 0;
}

// Whether the name is a temporary file of the older form: the prefix, then
// six letters and digits. A name a person would give such a file
// (".todo.json.backup") is all small letters; of mkstemp's names only about
// one in 180 is, and those are left alone with it.
bool is_older_temporary_name(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) {
        return false;
    }
    bool random_looking = false;
    for (const char c : name.substr(prefix.size())) {
        const bool small = c >= 'a' && c <= 'z';
        const bool other = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!small && !other) {
            return false;
        }
        random_looking = random_looking || other;
    }
    return random_looking;
}

} // namespace

std::string file_status::reason() const {
    return words.empty() ? std::string(std::strerror(err)) : words;
}

std::filesystem::path directory_of(const std::filesystem::path& file) {
    const std::filesystem::path dir = file.parent_path();
    return dir.empty() ? std::filesystem::path(".") : dir;
}

void unique_fd::reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

file_status unique_fd::close() {
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0) {
        return file_status::of_errno();
    }
    return {};
}

file_status write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        const ssize_t written = retry_interrupted(
            [&] { return save_seam::write(fd, p, static_cast<std::size_t>(end - p)); });
        if (written < 0) {
            return file_status::of_errno();
        }
        if (written == 0) {
            return file_status::failed(EIO);
        }
        p += written;
    }
    return {};
}

file_status write_content(int fd, const std::function<int(const bytes_writer&)>& write_content) {
    off_t written = 0;
    const int err = write_content([&](std::string_view bytes) {
        if (const file_status status = write_all(fd, bytes); !status.ok()) {
            return status.err;
        }
        // Only a hint, so that the fsync at the end has little left to wait
        // for: its failure changes nothing.
        ::sync_file_range(fd, written, static_cast<off_t>(bytes.size()), SYNC_FILE_RANGE_WRITE);
        written += static_cast<off_t>(bytes.size());
        return 0;
    });
    return file_status::failed(err);
}

namespace {

// Reads an open file from its start in pieces, handing each to `take`.
file_status read_pieces(int fd, const std::function<file_status(std::string_view)>& take) {
    const auto buffer = std::make_unique_for_overwrite<char[]>(piece_size);
    for (off_t at = 0;;) {
        const ssize_t n =
            retry_interrupted([&] { return ::pread(fd, buffer.get(), piece_size, at); });
        if (n < 0) {
            return file_status::of_errno();
        }
        if (n == 0) {
            return {};
        }
        if (const file_status status =
                take(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
            !status.ok()) {
            return status;
        }
        at += n;
    }
}

} // namespace

file_status hash_open_file(int fd, std::uint64_t& size, std::uint64_t& hash) {
    content_hash content;
    size = 0;
    const file_status status = read_pieces(fd, [&](std::string_view piece) {
        content.add(piece);
        size += piece.size();
        return file_status{};
    });
    hash = content.value();
    return status;
}

file_status copy_open_file(int from, int to) {
    return read_pieces(from, [to](std::string_view piece) { return write_all(to, piece); });
}

void sync_directory(int dir_fd) {
    ::fsync(dir_fd);
}

file_status make_private_directory(const std::filesystem::path& dir) {
    if (dir.empty()) {
        return file_status::failed(ENOENT);
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode) ? file_status{} : file_status::failed(ENOTDIR);
    }
    if (errno != ENOENT) {
        return file_status::of_errno();
    }
    const std::filesystem::path parent = dir.parent_path();
    if (!parent.empty() && parent != dir) {
        if (const file_status status = make_private_directory(parent); !status.ok()) {
            return status;
        }
    }
    if (::mkdir(dir.c_str(), 0700) != 0) {
        return errno == EEXIST ? file_status{} : file_status::of_errno();
    }
    struct stat parent_st {};
    if (::geteuid() == 0 && ::stat(directory_of(dir).c_str(), &parent_st) == 0 &&
        parent_st.st_uid != 0 && ::chown(dir.c_str(), parent_st.st_uid, parent_st.st_gid) != 0) {
        // Left root's: the rescue then goes on to the next place it may.
    }
    return {};
}

file_status open_directory(const std::filesystem::path& dir, unique_fd& out) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        // A directory that may be passed but not listed still lets its
        // names be reached.
        fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) {
        return file_status::of_errno();
    }
    out.reset(fd);
    return {};
}

file_status make_temporary_file(int dir_fd, std::string_view base, mode_t mode, unique_fd& out,
                                std::string& name) {
    const std::string prefix = temporary_prefix(base) + std::to_string(::getpid()) + "-";
    for (int number = 1; number <= most_temporary_names; ++number) {
        std::string candidate = prefix + std::to_string(number);
        const int fd = ::openat(dir_fd, candidate.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return file_status::of_errno();
        }
        out.reset(fd);
        // A lock the start-up of another board tests before it removes a
        // leftover; where the file system has none, the pid alone tells.
        ::flock(fd, LOCK_EX | LOCK_NB);
        if (::fchmod(fd, mode) != 0) {
            const file_status status = file_status::of_errno();
            out.reset();
            ::unlinkat(dir_fd, candidate.c_str(), 0);
            return status;
        }
        name = std::move(candidate);
        return {};
    }
    return file_status::failed(EEXIST);
}

std::vector<std::string> leftover_files(int dir_fd, std::string_view base, std::time_t now) {
    std::vector<std::string> leftovers;
    const int listing_fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing_fd < 0) {
        return leftovers;
    }
    DIR* listing = ::fdopendir(listing_fd);
    if (listing == nullptr) {
        ::close(listing_fd);
        return leftovers;
    }
    const std::string prefix = temporary_prefix(base);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (const pid_t pid = pid_in_name(name, prefix); pid > 0) {
            // Another running program's: its process is there (or can't be
            // told apart from one that is).
            if (pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) {
                leftovers.emplace_back(name);
            }
            continue;
        }
        struct stat st {};
        if (is_older_temporary_name(name, prefix) &&
            ::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            st.st_mtim.tv_sec <= now - older_leftover_age) {
            leftovers.emplace_back(name);
        }
    }
    ::closedir(listing);
    return leftovers;
}

std::function<int(const bytes_writer&)> content_of_open_file(int fd) {
    return [fd](const bytes_writer& write) {
        return read_pieces(
                   fd, [&](std::string_view piece) { return file_status::failed(write(piece)); })
            .err;
    };
}

file_status begins_content(int fd, const std::function<int(const bytes_writer&)>& content,
                           bool& begins) {
    const auto buffer = std::make_unique_for_overwrite<char[]>(piece_size);
    off_t at = 0;
    bool decided = false; // the file ended, or a byte differed
    begins = false;
    const int err = content([&](std::string_view piece) {
        while (!piece.empty()) {
            const std::size_t wanted = std::min(piece.size(), piece_size);
            const ssize_t n =
                retry_interrupted([&] { return ::pread(fd, buffer.get(), wanted, at); });
            if (n < 0) {
                return errno;
            }
            decided =
                n == 0 || std::memcmp(buffer.get(), piece.data(), static_cast<std::size_t>(n)) != 0;
            if (decided) {
                begins = n == 0;
                return ECANCELED;
            }
            at += n;
            piece.remove_prefix(static_cast<std::size_t>(n));
        }
        return 0;
    });
    if (decided) {
        return {};
    }
    if (err != 0) {
        return file_status::failed(err);
    }
    // The whole content matched: the file begins it only if it ends there.
    char more = 0;
    const ssize_t n = retry_interrupted([&] { return ::pread(fd, &more, 1, at); });
    if (n < 0) {
        return file_status::of_errno();
    }
    begins = n == 0;
    return {};
}

file_status rename_new(int dir_fd, const std::string& name, const std::string& to) {
    if (::renameat2(dir_fd, name.c_str(), dir_fd, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return file_status::of_errno();
    }
    // Where the file system knows no such rename, a second link never takes
    // the place of a file either.
    if (::linkat(dir_fd, name.c_str(), dir_fd, to.c_str(), 0) != 0) {
        return file_status::of_errno();
    }
    ::unlinkat(dir_fd, name.c_str(), 0);
    return {};
}

// The kernel tells the umask in /proc/self/status; setting it to read it
// would, for a moment, hand a file another thread creates (the display
// libraries start some) the wrong bits, so that is only the fallback where
// /proc is missing.
mode_t creation_mode() {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr) {
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        }
        std::fclose(status);
        if (found) {
            return 0666 & ~static_cast<mode_t>(mask);
        }
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace todo
