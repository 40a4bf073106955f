// Load and save, and the words the user reads when either does something
// other than the plain thing: the system's reason after the file's name,
// and always where the data went. The save is a short sequence of checks,
// each of which may keep a copy or turn the save into a rescue; they are
// laid out in `saver::run` in the order they are made.
#include "todo_file.hpp"

#include "kept_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <utility>

namespace todo {

namespace {

std::string system_reason(int err) {
    return std::strerror(err);
}

std::string not_regular_reason(mode_t type) {
    return std::string("it is not a regular file but ") + file_type_name(type);
}

// Errors of a replace that mean the directory takes no new file or no
// rename over the file, while the file itself may still be writable: no
// permission in the directory, a read-only directory over a writable
// bind-mounted file, a rename over a mount point or across file systems.
bool refuses_new_file(int err) {
    return err == EACCES || err == EPERM || err == EROFS || err == EBUSY || err == EXDEV;
}

// Whether the file's owner made it read-only: the permission bits deny us
// writing it. Root may write any file, so for root a file that nobody may
// write counts as made read-only, and is honoured as such.
bool root_facing_no_write_bits(const struct stat& st) {
    return ::geteuid() == 0 && (st.st_mode & 0222) == 0;
}

bool made_read_only(const std::filesystem::path& file, const struct stat& st) {
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) {
        return errno == EACCES || errno == EPERM;
    }
    return root_facing_no_write_bits(st);
}

// Whether the program may write the file itself, in place.
bool may_write(const std::filesystem::path& file, const struct stat& st) {
    return ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0 &&
           !root_facing_no_write_bits(st);
}

content_writer bytes_of(std::string_view bytes) {
    return [bytes](const bytes_writer& write) { return bytes.empty() ? 0 : write(bytes); };
}

class saver {
  public:
    saver(const board& b, const std::filesystem::path& path, const file_version& read,
          const save_options& options)
        : board_(b), path_(path), name_(path.string()), read_(read), options_(options) {}

    save_result run() {
        if (const int err = resolve_links(path_, target_); err != 0) {
            return failed(system_reason(err), left_as_it_was);
        }
        if (::stat(target_.c_str(), &on_disk_) == 0) {
            exists_ = true;
        } else if (errno != ENOENT) {
            return failed(system_reason(errno), left_as_it_was);
        }
        if (exists_ && S_ISDIR(on_disk_.st_mode)) {
            return failed(system_reason(EISDIR), left_as_it_was);
        }
        if (exists_ && !S_ISREG(on_disk_.st_mode)) {
            return failed(not_regular_reason(on_disk_.st_mode), left_as_it_was);
        }
        if (exists_ && made_read_only(target_, on_disk_)) {
            return failed("the file is read-only", left_as_it_was);
        }
        if (exists_ && read_.known && !same_by_times(read_, on_disk_)) {
            if (const int err = read_on_disk(); err != 0) {
                return failed("it could not be read to see whether another program changed it: " +
                                  reason_of_read(err),
                              left_as_it_was);
            }
            if (disk_version_.size != read_.size || disk_version_.hash != read_.hash) {
                if (const int err = keep_other_version(); err != 0) {
                    return failed("another program changed it, and its version could not be "
                                  "kept: " +
                                      system_reason(err),
                                  left_as_it_was);
                }
            }
        }
        if (exists_ && on_disk_.st_nlink > 1) {
            return in_place();
        }
        const int err = replace_file(target_, content(), options_.write);
        if (err == 0) {
            return saved();
        }
        if (exists_ && refuses_new_file(err) && may_write(target_, on_disk_)) {
            return in_place();
        }
        return failed(system_reason(err), left_as_it_was);
    }

  private:
    // What became of the file when the save failed.
    enum file_state { left_as_it_was, put_back, maybe_cut };

    content_writer content() const {
        return [this](const bytes_writer& write) { return write_board(board_, write); };
    }

    std::string reason_of_read(int err) const {
        return err == not_a_regular_file ? not_regular_reason(disk_type_) : system_reason(err);
    }

    int read_on_disk() {
        if (disk_read_) {
            return 0;
        }
        const int err = read_whole_file(target_, disk_bytes_, disk_version_, disk_type_);
        disk_read_ = err == 0;
        return err;
    }

    // Keeps the version on disk whole beside the file, or in the rescue
    // directory where the file's directory takes no new file.
    int keep_other_version() {
        const content_writer old = bytes_of(disk_bytes_.view());
        std::filesystem::path dir = target_.parent_path();
        if (dir.empty()) {
            dir = ".";
        }
        int err = write_kept_file(dir, target_, "conflict", options_.time, {&on_disk_}, old,
                                  options_.write, other_version_);
        if (err != 0) {
            const int beside = err;
            err = make_private_directory(options_.rescue_dir);
            if (err == 0) {
                err = write_kept_file(options_.rescue_dir, target_, "conflict", options_.time,
                                      {&on_disk_}, old, options_.write, other_version_);
            }
            if (err != 0) {
                return beside;
            }
        }
        messages_.push_back(name_ +
                            ": another program changed it while the board was open; "
                            "its version was kept as " +
                            absolute(other_version_));
        return 0;
    }

    // Writes the board over the file itself, its old content kept first.
    save_result in_place() {
        std::filesystem::path previous = other_version_;
        bool made_previous = false;
        if (previous.empty()) {
            int err = read_on_disk();
            if (err == 0) {
                err = make_private_directory(options_.rescue_dir);
            }
            if (err == 0) {
                err = write_kept_file(options_.rescue_dir, target_, "previous", options_.time, {},
                                      bytes_of(disk_bytes_.view()), options_.write, previous);
            }
            if (err != 0) {
                return failed("it can only be written in place, and its old content could not "
                              "be kept first: " +
                                  reason_of_read(err),
                              left_as_it_was);
            }
            made_previous = true;
        }
        bool changed = false;
        const int err = write_in_place(target_, content(), options_.write, changed);
        if (err == 0) {
            forget(previous, made_previous);
            return saved();
        }
        file_state state = left_as_it_was;
        if (changed) {
            bool changed_again = false;
            const int restored = read_on_disk() == 0
                                     ? write_in_place(target_, bytes_of(disk_bytes_.view()),
                                                      options_.write, changed_again)
                                     : EIO;
            state = restored == 0 ? put_back : maybe_cut;
        }
        if (state == maybe_cut) {
            previous_copy_ = previous;
        } else {
            forget(previous, made_previous);
        }
        return failed(system_reason(err) + " (writing it in place)", state);
    }

    static void forget(const std::filesystem::path& copy, bool made) {
        if (made) {
            ::unlink(copy.c_str());
        }
    }

    save_result saved() { return {true, false, std::move(messages_)}; }

    // The save failed for `reason`: the board goes to a rescue file.
    save_result failed(const std::string& reason, file_state state) {
        std::string line = name_ + ": could not save the board: " + reason + "; ";
        switch (state) {
        case left_as_it_was:
            line += "the file was left as it was";
            break;
        case put_back:
            line += "the file's old content was put back";
            break;
        case maybe_cut:
            line += "the file may be cut short, its old content is in " + absolute(previous_copy_);
            break;
        }
        std::filesystem::path rescued;
        int err =
            options_.rescue_dir.empty() ? ENOENT : make_private_directory(options_.rescue_dir);
        if (err == 0) {
            err = write_kept_file(options_.rescue_dir, path_, "rescue", options_.time, {},
                                  content(), options_.write, rescued);
        }
        if (err == 0) {
            rescued_ = true;
            line += ", and the board was written to " + absolute(rescued);
        } else if (options_.rescue_dir.empty()) {
            line += ", and there is no data directory for a rescue file (HOME is not set): the "
                    "board's changes are lost";
        } else {
            line += ", and writing the board to a rescue file in " + absolute(options_.rescue_dir) +
                    " failed too: " + system_reason(err) + ": the board's changes are lost";
        }
        messages_.push_back(std::move(line));
        return {false, rescued_, std::move(messages_)};
    }

    static std::string absolute(const std::filesystem::path& path) {
        std::error_code ec;
        const std::filesystem::path whole = std::filesystem::absolute(path, ec);
        return (ec ? path : whole).lexically_normal().string();
    }

    const board& board_;
    const std::filesystem::path& path_;
    const std::string name_;
    const file_version& read_;
    const save_options& options_;

    std::filesystem::path target_;
    bool exists_ = false;
    struct stat on_disk_ {};
    bool disk_read_ = false;
    file_bytes disk_bytes_;
    file_version disk_version_;
    mode_t disk_type_ = 0;
    std::filesystem::path other_version_;
    std::filesystem::path previous_copy_;
    std::vector<std::string> messages_;
    bool rescued_ = false;
};

} // namespace

bool load_board(const std::filesystem::path& path, board& out, file_error& error,
                file_version& read) {
    const std::string name = path.string();
    file_bytes bytes;
    file_version version;
    mode_t type = 0;
    if (const int err = read_whole_file(path, bytes, version, type); err != 0) {
        if (err == ENOENT) {
            std::error_code ec;
            std::filesystem::path dir = std::filesystem::absolute(path, ec).parent_path();
            if (ec) {
                dir = path.parent_path();
            }
            error.message = name + ": no such file in " + dir.string() +
                            "; create it with a board such as {\"To do\": []}";
        } else if (err == not_a_regular_file) {
            error.message = name + ": " + not_regular_reason(type) +
                            "; the board reads and saves only a regular file";
        } else {
            error.message = name + ": could not read the file: " + system_reason(err);
        }
        return false;
    }
    try {
        if (!parse_board(bytes.view(), out, error, name)) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        error.message = name + ": could not load the board: " + system_reason(ENOMEM);
        return false;
    }
    read = version;
    return true;
}

bool load_board(const std::filesystem::path& path, board& out, file_error& error) {
    file_version read;
    return load_board(path, out, error, read);
}

save_result save_board(const board& b, const std::filesystem::path& path, const file_version& read,
                       const save_options& options) {
    return saver(b, path, read, options).run();
}

std::filesystem::path rescue_directory(const char* xdg_data_home, const char* home) {
    if (xdg_data_home != nullptr && xdg_data_home[0] == '/') {
        return std::filesystem::path(xdg_data_home) / "todo-board";
    }
    if (home != nullptr && home[0] != '\0') {
        return std::filesystem::path(home) / ".local" / "share" / "todo-board";
    }
    return {};
}

} // namespace todo
