// The steps of an atomic replace on POSIX: mkostemp beside the target (a
// rename only replaces atomically within one file system), write, fchmod
// and fchown to the old file's, fsync, rename, fsync the directory. Links
// are resolved by hand rather than with realpath, since the target may not
// exist yet and a dangling link must still be saved through. Writing in
// place opens the file without creating it and without blocking, and
// checks through the descriptor that it is a regular file before it
// truncates anything.
#include "replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

namespace todo {

namespace {

// The permission bits a newly created file gets. The kernel tells the
// umask in /proc/self/status; setting it to read it would, for a moment,
// hand a file another thread creates (the display libraries start some)
// the wrong bits, so that is only the fallback where /proc is missing.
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

// Runs `write_content` into fd, starting the write-back of each piece to
// the disk at once, while the next one is being made, so that the fsync at
// the end has little left to wait for. Returns 0 or an errno.
int write_content_to(int fd, const content_writer& write_content, const fd_writer& write) {
    off_t written = 0;
    return write_content([&](std::string_view bytes) {
        if (const int err = write(fd, bytes); err != 0) {
            return err;
        }
        // Only a hint: its failure changes nothing.
        ::sync_file_range(fd, written, static_cast<off_t>(bytes.size()), SYNC_FILE_RANGE_WRITE);
        written += static_cast<off_t>(bytes.size());
        return 0;
    });
}

} // namespace

int resolve_links(std::filesystem::path path, std::filesystem::path& target) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) {
                target = path;
                return 0;
            }
            return errno;
        }
        if (!S_ISLNK(st.st_mode)) {
            target = path;
            return 0;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0) {
            return errno;
        }
        if (static_cast<std::size_t>(n) >= link.size()) {
            return ENAMETOOLONG;
        }
        link.resize(static_cast<std::size_t>(n));
        const std::filesystem::path next(link);
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return ELOOP;
}

int write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        const ssize_t written = ::write(fd, p, static_cast<std::size_t>(end - p));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (written == 0) {
            return EIO;
        }
        p += written;
    }
    return 0;
}

int replace_file(const std::filesystem::path& path, const content_writer& write_content,
                 const fd_writer& write) {
    std::filesystem::path target;
    if (const int err = resolve_links(path, target); err != 0) {
        return err;
    }
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) {
        dir = ".";
    }

    mode_t mode = 0;
    bool keep_owner = false;
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        if (S_ISDIR(old.st_mode)) {
            return EISDIR;
        }
        mode = old.st_mode & 07777;
        keep_owner = old.st_uid != ::geteuid() || old.st_gid != ::getegid();
    } else if (errno == ENOENT) {
        mode = creation_mode();
    } else {
        return errno;
    }

    std::string temp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    const auto abandon = [&](int err, bool open) {
        if (open) {
            ::close(fd);
        }
        ::unlink(temp.c_str());
        return err;
    };

    if (const int err = write_content_to(fd, write_content, write); err != 0) {
        return abandon(err, true);
    }
    if (keep_owner && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Not allowed to give the file away: it stays ours, which is still
        // a whole, readable file.
    }
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
        return abandon(errno, true);
    }
    if (::close(fd) != 0) {
        return abandon(errno, false);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        return abandon(errno, false);
    }
    // Make the rename itself durable. The content is already in place, so a
    // directory that cannot be synced is not a failed replace.
    sync_directory(dir);
    return 0;
}

void sync_directory(const std::filesystem::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

int write_in_place(const std::filesystem::path& path, const content_writer& write_content,
                   const fd_writer& write, bool& changed) {
    changed = false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int err = 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        err = errno;
    } else if (!S_ISREG(st.st_mode)) {
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    } else if (::ftruncate(fd, 0) != 0) {
        err = errno;
    } else {
        changed = true;
        err = write_content_to(fd, write_content, write);
        if (err == 0 && ::fsync(fd) != 0) {
            err = errno;
        }
    }
    if (::close(fd) != 0 && err == 0) {
        err = errno;
    }
    return err;
}

} // namespace todo
