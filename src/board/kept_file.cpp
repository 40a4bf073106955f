// A kept file is created with O_EXCL, so that two savers at the same second
// can never take the same name, and gets its permission bits with fchmod,
// so that the umask does not change them. A failure removes what was made:
// half a copy is worse than none, as it could be taken for the whole.
#include "kept_file.hpp"

#include "replace_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace todo {

namespace {

// Names tried at one time before giving up; far more than any two boards
// saving at one second could use.
constexpr int most_numbers = 1000;

} // namespace

std::string kept_file_name(const std::filesystem::path& file, std::string_view what,
                           std::time_t time, int number) {
    std::tm local{};
    ::localtime_r(&time, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string name = file.stem().string() + "." + std::string(what) + "-" + stamp;
    if (number > 1) {
        name += "-" + std::to_string(number);
    }
    return name + file.extension().string();
}

int write_kept_file(const std::filesystem::path& dir, const std::filesystem::path& file,
                    std::string_view what, std::time_t time, kept_file_mode mode,
                    const content_writer& write_content, const fd_writer& write,
                    std::filesystem::path& made) {
    int fd = -1;
    std::filesystem::path path;
    for (int number = 1; fd < 0; ++number) {
        if (number > most_numbers) {
            return EEXIST;
        }
        path = dir / kept_file_name(file, what, time, number);
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            return errno;
        }
    }
    const auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(path.c_str());
        return err;
    };
    const mode_t bits = mode.like != nullptr ? mode.like->st_mode & 07777 : 0600;
    if (mode.like != nullptr &&
        (mode.like->st_uid != ::geteuid() || mode.like->st_gid != ::getegid()) &&
        ::fchown(fd, mode.like->st_uid, mode.like->st_gid) != 0) {
        // Not allowed to give the file away: it stays ours, which still
        // keeps the content.
    }
    if (const int err = write_content([&](std::string_view bytes) { return write(fd, bytes); });
        err != 0) {
        return abandon(err);
    }
    if (::fchmod(fd, bits) != 0 || ::fsync(fd) != 0) {
        return abandon(errno);
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(path.c_str());
        return err;
    }
    sync_directory(dir);
    made = path;
    return 0;
}

int make_private_directory(const std::filesystem::path& dir) {
    if (dir.empty()) {
        return ENOENT;
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    }
    if (errno != ENOENT) {
        return errno;
    }
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        if (const int err = make_private_directory(dir.parent_path()); err != 0) {
            return err;
        }
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return errno;
    }
    return 0;
}

} // namespace todo
