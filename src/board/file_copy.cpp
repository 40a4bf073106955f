// Copies are made under a temporary name (so that one cut short by a kill
// is a leftover, removed at the next start, never a copy that looks whole)
// and take their name with a rename that never replaces.
#include "file_copy.hpp"

#include <unistd.h>

#include <cerrno>

namespace todo {

namespace {

// Names tried at one time before giving up; far more than any two saves at
// one second could use.
constexpr int most_numbers = 1000;

} // namespace

std::string copy_name(const std::filesystem::path& file, std::string_view what, std::time_t time,
                      int number) {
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

file_status name_copy(int dir_fd, const std::filesystem::path& dir, const std::string& name,
                      const copy_label& label, std::filesystem::path& made) {
    for (int number = 1; number <= most_numbers; ++number) {
        const std::string to = copy_name(label.file, label.what, label.time, number);
        const file_status status = rename_new(dir_fd, name, to);
        if (status.ok()) {
            sync_directory(dir_fd);
            made = dir / to;
            return {};
        }
        if (status.err != EEXIST) {
            return status;
        }
    }
    return file_status::failed(EEXIST);
}

file_status write_copy(const std::filesystem::path& dir, const copy_label& label, mode_t mode,
                       const std::function<file_status(int fd)>& fill,
                       std::filesystem::path& made) {
    unique_fd dir_fd;
    if (const file_status status = open_directory(dir, dir_fd); !status.ok()) {
        return status;
    }
    unique_fd fd;
    std::string name;
    if (const file_status status =
            make_temporary_file(dir_fd.get(), label.file.filename().string(), mode, fd, name);
        !status.ok()) {
        return status;
    }
    file_status status = fill(fd.get());
    if (status.ok() && ::fsync(fd.get()) != 0) {
        status = file_status::of_errno();
    }
    if (const file_status closed = fd.close(); status.ok()) {
        status = closed;
    }
    if (status.ok()) {
        status = name_copy(dir_fd.get(), dir, name, label, made);
    }
    if (!status.ok()) {
        ::unlinkat(dir_fd.get(), name.c_str(), 0);
    }
    return status;
}

} // namespace todo
