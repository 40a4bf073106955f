// Load and save, and the words the user reads when either does something
// other than the plain thing: the system's reason after the file's name,
// and always where the data went. `saver::run` is the one place that
// decides what a save does; it reads from top to bottom in the order its
// checks are made. The file routines below it check nothing of their own.
#include "todo_file.hpp"

#include "base_directory.hpp"

#include "file_copy.hpp"
#include "save_seam.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace todo {

namespace {

// The extended attribute a copy of the old content made before a write in
// place carries: the device and inode of the file it is a copy of, so that
// a start that finds that file cut short can name the copy.
constexpr const char* copy_of_attribute = "user.todo-board.copy-of";

// How long a save waits for another board's save of the same file to end.
constexpr auto longest_lock_wait = std::chrono::seconds(10);

std::string identity_of(dev_t device, ino_t inode) {
    return std::to_string(device) + ":" + std::to_string(inode);
}

std::string whole_path(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(path, ec);
    return (ec ? path : whole).lexically_normal().string();
}

// Errors that mean the directory takes no new file or no rename over the
// file, while the file itself may still be writable: no permission in the
// directory, a read-only directory over a writable bind-mounted file, a
// rename over a mount point or across file systems.
bool refuses_new_file(int err) {
    return err == EACCES || err == EPERM || err == EROFS || err == EBUSY || err == EXDEV;
}

// Errors of a file system that knows no atomic exchange.
bool exchange_unsupported(int err) {
    return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

// Whether the program may write the regular file `name` itself. Root may
// write any file, so for root a file that nobody may write counts as made
// read-only by its owner, and is honoured as such.
bool may_write(int dir_fd, const std::string& name, const struct stat& st) {
    if (::faccessat(dir_fd, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    return !(::geteuid() == 0 && (st.st_mode & 0222) == 0);
}

bool made_read_only(int dir_fd, const std::string& name, const struct stat& st) {
    if (::faccessat(dir_fd, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == EACCES || errno == EPERM;
    }
    return ::geteuid() == 0 && (st.st_mode & 0222) == 0;
}

std::string names_for_message(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) {
            text += ", ";
        }
        text += json_string(name);
    }
    return text;
}

// Takes the directory's advisory lock, which every board saving a file in
// it takes, waiting a while for another board's save to end. A file
// system without locks saves without one.
void lock_directory(int dir_fd) {
    const auto until = std::chrono::steady_clock::now() + longest_lock_wait;
    while (::flock(dir_fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

class saver {
  public:
    saver(const board& b, const std::filesystem::path& path, const file_version& read,
          const save_options& options)
        : board_(b), path_(path), name_(path.string()), read_(read), options_(options) {}

    save_result run() {
        find_place();
        if (const file_status status = open_directory(dir_, dir_fd_); !status.ok()) {
            return failed(status.reason(), left_as_it_was);
        }
        if (::fstatat(dir_fd_.get(), file_.c_str(), &on_disk_, AT_SYMLINK_NOFOLLOW) == 0) {
            exists_ = true;
        } else if (errno != ENOENT) {
            return failed(std::strerror(errno), left_as_it_was);
        }
        if (exists_ && S_ISDIR(on_disk_.st_mode)) {
            return failed(std::strerror(EISDIR), left_as_it_was);
        }
        if (exists_ && S_ISREG(on_disk_.st_mode) &&
            made_read_only(dir_fd_.get(), file_, on_disk_)) {
            return failed("the file is read-only", left_as_it_was);
        }
        if (exists_ && S_ISREG(on_disk_.st_mode) && on_disk_.st_nlink > 1) {
            return in_place();
        }
        return replace();
    }

  private:
    // What became of the file when the save failed.
    enum file_state { left_as_it_was, put_back, maybe_cut };

    // The file loaded: where a link that was the name at the load still
    // is, the file it led to; else the name itself.
    void find_place() {
        if (read_.known && read_.through_link && link_unchanged()) {
            dir_ = read_.directory;
            file_ = read_.name;
            expects_loaded_ = true;
            return;
        }
        dir_ = directory_of(path_);
        file_ = path_.filename().string();
        expects_loaded_ = read_.known && !read_.through_link;
    }

    bool link_unchanged() const {
        std::string text(read_.link_text.size() + 1, '\0');
        const ssize_t n = ::readlink(path_.c_str(), text.data(), text.size());
        return n >= 0 && static_cast<std::size_t>(n) == read_.link_text.size() &&
               text.compare(0, static_cast<std::size_t>(n), read_.link_text) == 0;
    }

    std::function<int(const bytes_writer&)> board_content() const {
        return [this](const bytes_writer& write) { return write_board(board_, write); };
    }

    mode_t board_mode() const {
        if (read_.known) {
            return read_.mode;
        }
        return exists_ && S_ISREG(on_disk_.st_mode) ? on_disk_.st_mode & 07777 : creation_mode();
    }

    // The board into a temporary file beside the file, then into the
    // file's place in one step, and a look at what stood there.
    save_result replace() {
        unique_fd fd;
        std::string temporary;
        file_status status = make_temporary_file(dir_fd_.get(), file_, board_mode(), fd, temporary);
        if (!status.ok()) {
            return refused_or_in_place(status);
        }
        const auto abandon = [&](const file_status& why) {
            fd.reset();
            ::unlinkat(dir_fd_.get(), temporary.c_str(), 0);
            return failed(why.reason(), left_as_it_was);
        };
        if (read_.known && (read_.owner != ::geteuid() || read_.group != ::getegid()) &&
            ::fchown(fd.get(), read_.owner, read_.group) != 0) {
            // Not allowed to give the file away: it stays ours, which is
            // still a whole, readable file.
        }
        if (status = write_content(fd.get(), board_content()); !status.ok()) {
            return abandon(status);
        }
        if (::fsync(fd.get()) != 0) {
            return abandon(file_status::of_errno());
        }
        if (status = fd.close(); !status.ok()) {
            return abandon(status);
        }
        // Held to see at the end whether the board is still whole where
        // it went.
        const unique_fd written(::openat(dir_fd_.get(), temporary.c_str(),
                                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat as_written {};
        if (!written.valid() || ::fstat(written.get(), &as_written) != 0) {
            return abandon(file_status::of_errno());
        }
        save_seam::reached(save_seam::step::temporary_written);

        std::string outgoing;
        status = put_in_place(temporary, outgoing);
        if (!status.ok()) {
            ::unlinkat(dir_fd_.get(), temporary.c_str(), 0);
            return refused_or_in_place(status);
        }
        save_seam::reached(save_seam::step::exchanged);
        if (!outgoing.empty()) {
            look_at_outgoing(outgoing);
        }
        keep_board_if_overwritten(written.get(), as_written);
        sync_directory(dir_fd_.get());
        return saved();
    }

    // Another writer that came right after the board took the file's place
    // (renamed its own file over it, or wrote into it) leaves the board
    // nowhere whole: it is kept beside as a conflict copy from memory.
    // Wherever else it went whole (another board kept it as its conflict
    // copy) it is left there.
    void keep_board_if_overwritten(int written, const struct stat& as_written) {
        struct stat now {};
        if (::fstat(written, &now) != 0) {
            return;
        }
        const bool whole = now.st_nlink > 0 && now.st_size == as_written.st_size &&
                           now.st_mtim.tv_sec == as_written.st_mtim.tv_sec &&
                           now.st_mtim.tv_nsec == as_written.st_mtim.tv_nsec;
        if (whole) {
            return;
        }
        std::filesystem::path made;
        const file_status kept = keep_somewhere(
            {dir_, options_.rescue_dir}, "conflict", board_mode(),
            [this](int fd) { return write_content(fd, board_content()); }, made);
        messages_.push_back(name_ + ": another program wrote it right after the board was saved; " +
                            (kept.ok() ? "the board was kept as " + whole_path(made)
                                       : "keeping the board beside it failed: " + kept.reason() +
                                             ": the board's changes are lost"));
    }

    // Puts the temporary file at the file's name. What stood there is then
    // under `outgoing` (empty: nothing stood there).
    file_status put_in_place(const std::string& temporary, std::string& outgoing) {
        for (int tries = 0; tries < 3; ++tries) {
            if (save_seam::exchange(dir_fd_.get(), temporary.c_str(), file_.c_str()) == 0) {
                outgoing = temporary;
                return {};
            }
            if (errno == ENOENT) {
                // Nothing stands there: created again, never over a file
                // that came meanwhile (that one is exchanged on the next try).
                const file_status created = rename_new(dir_fd_.get(), temporary, file_);
                if (created.err != EEXIST) {
                    return created;
                }
                continue;
            }
            if (!exchange_unsupported(errno)) {
                return file_status::of_errno();
            }
            return replace_under_lock(temporary, outgoing);
        }
        return file_status::failed(EAGAIN);
    }

    // Where the file system knows no exchange: the directory's lock keeps
    // other boards out, and a second link to what stands at the name, made
    // right before the rename, keeps what any other writer put there.
    file_status replace_under_lock(const std::string& temporary, std::string& outgoing) {
        lock_directory(dir_fd_.get());
        std::string aside;
        bool kept = false;
        for (int number = 1; !kept && number <= 100; ++number) {
            aside = temporary + "-old" + std::to_string(number);
            kept = ::linkat(dir_fd_.get(), file_.c_str(), dir_fd_.get(), aside.c_str(), 0) == 0;
            if (!kept && errno != EEXIST) {
                break;
            }
        }
        file_status status = kept || errno == ENOENT ? file_status{} : file_status::of_errno();
        if (status.ok() &&
            ::renameat(dir_fd_.get(), temporary.c_str(), dir_fd_.get(), file_.c_str()) != 0) {
            status = file_status::of_errno();
        }
        ::flock(dir_fd_.get(), LOCK_UN);
        if (!status.ok()) {
            if (kept) {
                ::unlinkat(dir_fd_.get(), aside.c_str(), 0);
            }
            return status;
        }
        outgoing = kept ? aside : std::string();
        return {};
    }

    // What was swapped out of the file's place: the version loaded goes
    // (or is kept as read, where it named a group twice); anything else is
    // another writer's and is kept whole, as it is, without being followed.
    void look_at_outgoing(const std::string& outgoing) {
        struct stat st {};
        if (::fstatat(dir_fd_.get(), outgoing.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return;
        }
        bool loaded = false;
        if (S_ISREG(st.st_mode)) {
            unique_fd fd(::openat(dir_fd_.get(), outgoing.c_str(),
                                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            file_status unread;
            loaded = !read_.known ||
                     (expects_loaded_ && fd.valid() && holds_version(fd.get(), st, read_, unread));
        }
        if (loaded && read_.repeated_names.empty()) {
            ::unlinkat(dir_fd_.get(), outgoing.c_str(), 0);
            return;
        }
        std::filesystem::path made;
        const copy_label label{path_, loaded ? "as-read" : "conflict", options_.time};
        const file_status named = name_copy(dir_fd_.get(), dir_, outgoing, label, made);
        const std::string where = whole_path(named.ok() ? made : dir_ / outgoing);
        if (loaded) {
            say_repeated_names(where);
        } else if (S_ISLNK(st.st_mode)) {
            messages_.push_back(name_ +
                                ": a symbolic link was put in its place while the board "
                                "was open; the link was kept as " +
                                where + ", and the board was saved as a regular file");
        } else {
            messages_.push_back(name_ +
                                ": another program changed it while the board was open; "
                                "its version was kept as " +
                                where);
        }
    }

    void say_repeated_names(const std::string& copy) {
        messages_.push_back(name_ + ": the group names " + names_for_message(read_.repeated_names) +
                            " stood more than once in the file, and only the later list of each "
                            "was kept; the file as it was read was kept as " +
                            copy);
    }

    // The directory took no new file: written in place where the file
    // itself may be written, else a failed save.
    save_result refused_or_in_place(const file_status& status) {
        if (exists_ && S_ISREG(on_disk_.st_mode) && refuses_new_file(status.err) &&
            may_write(dir_fd_.get(), file_, on_disk_)) {
            return in_place();
        }
        return failed(status.reason(), left_as_it_was);
    }

    // Writes the board over the file itself, its old content kept first:
    // another writer's version as the conflict copy, else the loaded one in
    // the data directory, removed again once the write succeeded.
    save_result in_place() {
        unique_fd fd(
            ::openat(dir_fd_.get(), file_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
            return failed(std::strerror(errno), left_as_it_was);
        }
        if (!S_ISREG(st.st_mode)) {
            return failed(std::strerror(EINVAL), left_as_it_was);
        }
        save_seam::reached(save_seam::step::in_place_opened);
        file_status unread;
        const bool loaded = !expects_loaded_ || holds_version(fd.get(), st, read_, unread);
        if (!unread.ok()) {
            return failed("it could not be read to see whether another program changed it: " +
                              unread.reason(),
                          left_as_it_was);
        }
        std::filesystem::path previous;
        const std::string identity = identity_of(st.st_dev, st.st_ino);
        const auto copy_old = [&](int to) {
            if (::fsetxattr(to, copy_of_attribute, identity.data(), identity.size(), 0) != 0) {
                // Without it the copy is still named at the next start.
            }
            return copy_open_file(fd.get(), to);
        };
        const bool keep_previous = read_.known && !read_.repeated_names.empty();
        if (!loaded) {
            const file_status kept = keep_somewhere({dir_, options_.rescue_dir}, "conflict",
                                                    st.st_mode & 07777, copy_old, previous);
            if (!kept.ok()) {
                return failed("another program changed it, and its version could not be kept: " +
                                  kept.reason(),
                              left_as_it_was);
            }
            messages_.push_back(name_ +
                                ": another program changed it while the board was open; its "
                                "version was kept as " +
                                whole_path(previous));
        } else {
            const file_status kept =
                keep_somewhere({options_.rescue_dir, dir_}, keep_previous ? "as-read" : "previous",
                               0600, copy_old, previous);
            if (!kept.ok()) {
                return failed("it can only be written in place, and its old content could not "
                              "be kept first: " +
                                  kept.reason(),
                              left_as_it_was);
            }
        }
        const file_status written = write_over(fd.get());
        if (written.ok()) {
            if (loaded && keep_previous) {
                say_repeated_names(whole_path(previous));
            } else if (loaded) {
                ::unlink(previous.c_str());
            }
            return saved();
        }
        const file_state state = put_back_from(fd.get(), previous) ? put_back : maybe_cut;
        if (state == put_back && loaded) {
            ::unlink(previous.c_str());
        }
        previous_copy_ = previous;
        return failed(written.reason() + " (writing it in place)", state);
    }

    file_status write_over(int fd) {
        if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
            return file_status::of_errno();
        }
        if (const file_status status = write_content(fd, board_content()); !status.ok()) {
            return status;
        }
        return ::fsync(fd) == 0 ? file_status{} : file_status::of_errno();
    }

    static bool put_back_from(int fd, const std::filesystem::path& copy) {
        const unique_fd from(::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        return from.valid() && ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 &&
               copy_open_file(from.get(), fd).ok() && ::fsync(fd) == 0;
    }

    // Writes a copy into the first of `places` that takes it, then a
    // private directory under $TMPDIR: somewhere it always lands if any
    // place on the machine can take it. The status is the first place's.
    file_status keep_somewhere(std::initializer_list<std::filesystem::path> places,
                               std::string_view what, mode_t mode,
                               const std::function<file_status(int)>& fill,
                               std::filesystem::path& made) {
        const copy_label label{path_, what, options_.time};
        file_status first;
        bool tried = false;
        for (const std::filesystem::path& place : places) {
            if (place.empty()) {
                continue;
            }
            file_status status = make_private_directory(place);
            if (status.ok()) {
                status = write_copy(place, label, mode, fill, made);
            }
            if (status.ok()) {
                return status;
            }
            if (!tried) {
                first = status;
                tried = true;
            }
        }
        std::error_code ec;
        std::string temporary =
            (std::filesystem::temp_directory_path(ec) / "todo-board-XXXXXX").string();
        if (!ec && ::mkdtemp(temporary.data()) != nullptr) {
            if (write_copy(temporary, label, mode, fill, made).ok()) {
                return {};
            }
            ::rmdir(temporary.c_str());
        }
        return tried ? first : file_status::failed(ENOENT);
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
            line +=
                "the file may be cut short, its old content is in " + whole_path(previous_copy_);
            break;
        }
        std::filesystem::path rescued;
        const file_status status = keep_somewhere(
            {options_.rescue_dir, dir_}, "rescue", 0600,
            [this](int fd) { return write_content(fd, board_content()); }, rescued);
        if (status.ok()) {
            rescued_ = true;
            line += ", and the board was written to " + whole_path(rescued);
        } else {
            line +=
                ", and writing the board to a rescue file " +
                (options_.rescue_dir.empty()
                     ? std::string("beside the file failed too: ") + status.reason() +
                           " (as it did under $TMPDIR)"
                     : "in " + whole_path(options_.rescue_dir) + " failed too: " + status.reason() +
                           " (as it did beside the file and under $TMPDIR)") +
                ": the board's changes are lost";
        }
        messages_.push_back(std::move(line));
        return {false, rescued_, std::move(messages_)};
    }

    const board& board_;
    const std::filesystem::path& path_;
    const std::string name_;
    const file_version& read_;
    const save_options& options_;

    std::filesystem::path dir_;   // where the file is saved
    std::string file_;            // its name there
    bool expects_loaded_ = false; // the version loaded is what should stand there
    unique_fd dir_fd_;
    bool exists_ = false;
    struct stat on_disk_ {};
    std::filesystem::path previous_copy_;
    std::vector<std::string> messages_;
    bool rescued_ = false;
};

// The copies of the old content a write in place of this file made and a
// kill left, newest first: where the file is cut short, the first that
// holds a whole board is named.
std::vector<std::filesystem::path>
previous_copies(const std::filesystem::path& path, const struct stat& st,
                std::initializer_list<std::filesystem::path> dirs) {
    const std::string prefix = path.stem().string() + ".previous-";
    const std::string identity = identity_of(st.st_dev, st.st_ino);
    std::vector<std::filesystem::path> found;
    for (const std::filesystem::path& dir : dirs) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) != 0) {
                continue;
            }
            char value[64] = {};
            const ssize_t n =
                ::getxattr(entry.path().c_str(), copy_of_attribute, value, sizeof value - 1);
            if (n >= 0 && identity != std::string_view(value, static_cast<std::size_t>(n))) {
                continue; // a copy of another file
            }
            found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.filename() > b.filename(); });
    return found;
}

std::string whole_previous_copy(const std::filesystem::path& path, const file_version& version,
                                const std::filesystem::path& data_dir) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return {};
    }
    for (const std::filesystem::path& copy :
         previous_copies(path, st, {data_dir, version.directory})) {
        file_bytes bytes;
        file_version ignored;
        board whole;
        file_error error;
        if (read_whole_file(copy, bytes, ignored, {}).ok() &&
            parse_board(bytes.view(), whole, error)) {
            return whole_path(copy);
        }
    }
    return {};
}

// Decides, for each leftover of a cut-short save, whether it goes or is
// kept (see tidy_leftovers). What it compares with is read only when a
// leftover needs it, and the journals at most once.
class leftover_judge {
  public:
    leftover_judge(const std::filesystem::path& path, const board& loaded,
                   const journal_place& journals, std::time_t now)
        : path_(path), loaded_(loaded), journals_(journals), now_(now) {}

    void look_in(const std::filesystem::path& dir, std::string_view base) {
        unique_fd dir_fd;
        if (dir.empty() || !open_directory(dir, dir_fd).ok()) {
            return;
        }
        for (const std::string& name : leftover_files(dir_fd.get(), base, now_)) {
            look_at(dir_fd.get(), dir, name);
        }
    }

    std::vector<std::string> take_messages() { return std::move(messages_); }

  private:
    void look_at(int dir_fd, const std::filesystem::path& dir, const std::string& name) {
        struct stat st {};
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) {
            return; // gone meanwhile (another start took it), or no save's
        }
        if (S_ISREG(st.st_mode)) {
            const unique_fd fd(
                ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            // A writer that holds it locked is still at work on it.
            if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
                return;
            }
            if (of_no_value(fd.get())) {
                ::unlinkat(dir_fd, name.c_str(), 0);
                return;
            }
        }
        // Kept as it is: a link stays a link, nothing is read through it.
        std::filesystem::path made;
        if (!name_copy(dir_fd, dir, name, {path_, "conflict", now_}, made).ok()) {
            return; // another start named it first, or it can't be: left as it was
        }
        messages_.push_back(path_.string() + ": a save that was cut short left " +
                            (S_ISLNK(st.st_mode)
                                 ? "a symbolic link that stood in its place; the link"
                                 : "another version of it; it") +
                            " was kept as " + whole_path(made));
    }

    bool of_no_value(int fd) {
        const auto begins = [fd](const std::function<int(const bytes_writer&)>& content) {
            bool yes = false;
            return begins_content(fd, content, yes).ok() && yes;
        };
        const unique_fd file(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (file.valid() && ::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode) &&
            begins(content_of_open_file(file.get()))) {
            return true;
        }
        if (begins(layout_of(loaded_))) {
            return true;
        }
        const std::vector<journal_contents>& journals = ended_boards();
        if (journals.empty()) {
            return false;
        }
        std::uint64_t size = 0;
        std::uint64_t hash = 0;
        const bool hashed = hash_open_file(fd, size, hash).ok();
        for (const journal_contents& ended : journals) {
            if ((hashed && size == ended.base_size && hash == ended.base_hash) ||
                begins(layout_of(ended.recovered))) {
                return true;
            }
        }
        return false;
    }

    static std::function<int(const bytes_writer&)> layout_of(const board& b) {
        return [&b](const bytes_writer& write) { return write_board(b, write); };
    }

    const std::vector<journal_contents>& ended_boards() {
        if (!ended_) {
            ended_ = read_ended_journals(journals_);
        }
        return *ended_;
    }

    const std::filesystem::path& path_;
    const board& loaded_;
    const journal_place& journals_;
    const std::time_t now_;
    std::optional<std::vector<journal_contents>> ended_;
    std::vector<std::string> messages_;
};

} // namespace

std::vector<std::string> tidy_leftovers(const std::filesystem::path& path, const board& loaded,
                                        const file_version& read, const journal_place& journals,
                                        const std::filesystem::path& data_dir, std::time_t now) {
    leftover_judge judge(path, loaded, journals, now);
    // A save's own temporary files carry the name of the file it writes,
    // its copies the name the board was opened by; they differ where that
    // is a link.
    const std::filesystem::path dir = read.directory.empty() ? directory_of(path) : read.directory;
    const std::string name = read.name.empty() ? path.filename().string() : read.name;
    for (const std::filesystem::path& place : {dir, data_dir}) {
        judge.look_in(place, name);
        if (path.filename() != name) {
            judge.look_in(place, path.filename().string());
        }
    }
    return judge.take_messages();
}

bool load_board(const std::filesystem::path& path, board& out, file_error& error,
                file_version& read, const std::filesystem::path& data_dir) {
    const std::string name = path.string();
    file_bytes bytes;
    file_version version;
    file_error start_error;
    const file_status status = read_whole_file(path, bytes, version, [&](std::string_view first) {
        return refuses_start(first, start_error, name) ? file_status::failed(EINVAL)
                                                       : file_status{};
    });
    if (!start_error.message.empty()) {
        error = start_error;
        return false;
    }
    if (!status.ok()) {
        if (status.err == ENOENT) {
            std::error_code ec;
            std::filesystem::path dir = std::filesystem::absolute(path, ec).parent_path();
            if (ec) {
                dir = path.parent_path();
            }
            error.message = name + ": no such file in " + dir.string() +
                            "; create it with a board such as {\"To do\": []}";
        } else if (status.err == not_a_regular_file) {
            error.message =
                name + ": " + status.reason() + "; the board reads and saves only a regular file";
        } else if (status.err == too_large_for_memory) {
            error.message = name + ": could not load the board: " + status.reason();
        } else {
            error.message = name + ": could not read the file: " + status.reason();
        }
        return false;
    }
    try {
        if (!parse_board(bytes.view(), out, error, name, &version.repeated_names)) {
            if (const std::string copy = whole_previous_copy(path, version, data_dir);
                !copy.empty()) {
                error.message += "; a save was cut short while writing it in place, and its "
                                 "whole old content is in " +
                                 copy;
            }
            return false;
        }
    } catch (const std::bad_alloc&) {
        error.message = name + ": could not load the board: " + std::strerror(ENOMEM);
        return false;
    }
    read = std::move(version);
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
    return program_base_directory(xdg_data_home, home, ".local/share");
}

} // namespace todo
