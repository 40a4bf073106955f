// The journal's format, its writer with the thread that syncs it, and the
// recovery at start-up (see journal.hpp).
//
// A record is its payload's length (4 bytes), a CRC-32 of the length and
// the payload (4 bytes), both little-endian, then the payload: one byte for
// its kind, then
// - snapshot: the base version's size and hash (8 bytes each), the board
//   file's path (its length in 4 bytes, then its bytes), and the board in
//   the board file's own layout;
// - insert, remove: the group's index and the position (8 bytes each) and
//   the thing, as a board of one unnamed group holding only that thing;
// - flip: the group's index and the position.
// Things and boards are written in the board file's layout so that the
// strict reader of that file reads them back, extra elements and all.
#include "journal.hpp"

#include "base_directory.hpp"
#include "board_reader.hpp"
#include "board_writer.hpp"
#include "content_hash.hpp"
#include "file_copy.hpp"
#include "file_routines.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

namespace todo {

namespace {

enum class record_kind : std::uint8_t { snapshot = 1, insert = 2, remove = 3, flip = 4 };

constexpr std::size_t record_head = 8; // length and checksum

void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
}

void put_u64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
}

// Reads little-endian numbers and byte runs from a payload; any read past
// its end leaves `ok` false.
struct payload_reader {
    std::string_view bytes;
    bool ok = true;

    std::uint64_t number(int width) {
        if (bytes.size() < static_cast<std::size_t>(width)) {
            ok = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (int i = 0; i < width; ++i) {
            v |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
        }
        bytes.remove_prefix(static_cast<std::size_t>(width));
        return v;
    }

    std::string_view run(std::uint64_t size) {
        if (bytes.size() < size) {
            ok = false;
            return {};
        }
        const std::string_view r = bytes.substr(0, size);
        bytes.remove_prefix(size);
        return r;
    }
};

std::uint32_t checksum(std::string_view length_and_payload) {
    return static_cast<std::uint32_t>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(length_and_payload.data()),
                static_cast<uInt>(length_and_payload.size())));
}

// Wraps a payload into a whole record.
std::string sealed(const std::string& payload) {
    std::string record;
    record.reserve(record_head + payload.size());
    put_u32(record, static_cast<std::uint32_t>(payload.size()));
    std::string summed = record.substr(0, 4) + payload;
    put_u32(record, checksum(summed));
    record += payload;
    return record;
}

// The next whole record's payload at `at`, which moves past it; false when
// the record is cut short or fails its checksum.
bool next_payload(std::string_view bytes, std::size_t& at, std::string_view& payload) {
    if (bytes.size() - at < record_head) {
        return false;
    }
    payload_reader head{bytes.substr(at, record_head)};
    const std::uint64_t length = head.number(4);
    const auto sum = static_cast<std::uint32_t>(head.number(4));
    if (bytes.size() - at - record_head < length) {
        return false;
    }
    std::string summed(bytes.substr(at, 4));
    summed += bytes.substr(at + record_head, length);
    if (checksum(summed) != sum) {
        return false;
    }
    payload = bytes.substr(at + record_head, length);
    at += record_head + length;
    return true;
}

std::string thing_json(const thing& t) {
    return board_to_json(board({group{"", {t}}}));
}

bool read_thing(std::string_view json, thing& out) {
    board one;
    file_error error;
    if (!parse_board(json, one, error) || one.size() != 1 || one[0].things.size() != 1) {
        return false;
    }
    out = std::move(one[0].things[0]);
    return true;
}

bool read_change(std::string_view payload, board_edit& change) {
    payload_reader r{payload};
    const auto kind = static_cast<record_kind>(r.number(1));
    change.group = static_cast<std::size_t>(r.number(8));
    change.position = static_cast<std::size_t>(r.number(8));
    if (!r.ok) {
        return false;
    }
    switch (kind) {
    case record_kind::insert:
        change.type = board_edit::kind::insert;
        return read_thing(r.bytes, change.item);
    case record_kind::remove:
        change.type = board_edit::kind::remove;
        return read_thing(r.bytes, change.item);
    case record_kind::flip:
        change.type = board_edit::kind::flip;
        change.item = {};
        return r.bytes.empty();
    case record_kind::snapshot:
        break;
    }
    return false;
}

std::string hex(std::uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

std::string clock_time(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[8];
    std::strftime(text, sizeof text, "%H:%M", &local);
    return text;
}

// Makes the names in the directory durable; best effort.
void sync_names_in(const std::filesystem::path& dir) {
    unique_fd fd;
    if (open_directory(dir, fd).ok()) {
        sync_directory(fd.get());
    }
}

std::string count_of_changes(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " change" : " changes");
}

} // namespace

std::filesystem::path journal_directory(const char* xdg_state_home, const char* home) {
    return program_base_directory(xdg_state_home, home, ".local/state");
}

journal_place place_of_journals(const std::filesystem::path& dir,
                                const std::filesystem::path& board_file) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::weakly_canonical(board_file, ec);
    if (ec) {
        full = std::filesystem::absolute(board_file, ec).lexically_normal();
    }
    content_hash hash;
    hash.add(full.native());
    return {dir, full, full.stem().string() + "-" + hex(hash.value()) + "-"};
}

std::string snapshot_record(const board& b, const file_version& base,
                            const std::filesystem::path& board_file) {
    std::string payload;
    payload.push_back(static_cast<char>(record_kind::snapshot));
    put_u64(payload, base.size);
    put_u64(payload, base.hash);
    put_u32(payload, static_cast<std::uint32_t>(board_file.native().size()));
    payload += board_file.native();
    payload += board_to_json(b);
    return sealed(payload);
}

std::string change_record(const board_edit& change) {
    std::string payload;
    switch (change.type) {
    case board_edit::kind::insert:
        payload.push_back(static_cast<char>(record_kind::insert));
        break;
    case board_edit::kind::remove:
        payload.push_back(static_cast<char>(record_kind::remove));
        break;
    case board_edit::kind::flip:
        payload.push_back(static_cast<char>(record_kind::flip));
        break;
    }
    put_u64(payload, change.group);
    put_u64(payload, change.position);
    if (change.type != board_edit::kind::flip) {
        payload += thing_json(change.item);
    }
    return sealed(payload);
}

journal_contents read_journal(std::string_view bytes) {
    journal_contents contents;
    if (!bytes.starts_with(journal_header)) {
        // Cut inside the header: nothing was recorded after it either.
        const bool cut = bytes.size() < journal_header.size() && journal_header.starts_with(bytes);
        contents.status =
            cut ? journal_contents::state::empty : journal_contents::state::unknown_format;
        return contents;
    }
    std::size_t at = journal_header.size();
    std::string_view payload;
    if (!next_payload(bytes, at, payload)) {
        return contents;
    }
    payload_reader r{payload};
    if (static_cast<record_kind>(r.number(1)) != record_kind::snapshot) {
        return contents;
    }
    contents.base_size = r.number(8);
    contents.base_hash = r.number(8);
    const std::string_view path = r.run(r.number(4));
    file_error error;
    if (!r.ok || !parse_board(r.bytes, contents.recovered, error)) {
        contents.recovered = board();
        return contents;
    }
    contents.board_file = std::string(path);
    contents.status = journal_contents::state::read;
    board_edit change;
    while (next_payload(bytes, at, payload) && read_change(payload, change) &&
           apply(contents.recovered, change)) {
        ++contents.changes;
    }
    return contents;
}

// ------------------------------------------------------------------ writer

journal::~journal() {
    stop_syncing();
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void journal::begin(journal_place place, const file_version& base) {
    place_ = std::move(place);
    base_ = base;
    on_ = !place_.dir.empty();
}

bool journal::open_file() {
    if (const int err = make_private_directory(place_.dir).err; err != 0) {
        fail("the journal's directory " + place_.dir.string() + " could not be made", err);
        return false;
    }
    // Made under a name no start looks for, locked, then given its own: a
    // start never sees a journal that is not yet locked by its board.
    const std::string name =
        place_.prefix + std::to_string(::getpid()) + "-" + std::to_string(std::time(nullptr));
    for (int number = 1; fd_ < 0; ++number) {
        if (number > 1000) {
            fail("the journal could not be made in " + place_.dir.string(), EEXIST);
            return false;
        }
        const std::string unique = number > 1 ? name + "-" + std::to_string(number) : name;
        const std::filesystem::path path = place_.dir / (unique + ".journal");
        const std::filesystem::path making = place_.dir / ("." + unique + ".new");
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) {
            continue;
        }
        const int fd = ::open(making.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            fail("the journal could not be made in " + place_.dir.string(), errno);
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(making.c_str(), path.c_str()) != 0) {
            const int err = errno;
            ::close(fd);
            ::unlink(making.c_str());
            fail("the journal could not be made in " + place_.dir.string(), err);
            return false;
        }
        fd_ = fd;
        path_ = path;
    }
    try {
        syncer_ = std::thread([this] { sync_loop(); });
    } catch (const std::system_error&) {
        // No thread to be had (no memory for its stack, say): each write
        // is synced where it is made instead, which costs the frame the
        // disk's time but protects the changes the same.
        sync_names_in(place_.dir);
    }
    return true;
}

void journal::record(board& b, std::span<const board_edit> changes) {
    if (!on_ || changes.empty()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (sync_error_ != 0) {
            const int err = sync_error_;
            sync_error_ = 0;
            fail("the journal " + path_.string() + " could not be synced", err);
            return;
        }
    }
    std::string bytes;
    if (!started_) {
        if (!open_file()) {
            return;
        }
        // The board as it was before these changes: taken back for the
        // snapshot, then made again.
        for (auto e = changes.rbegin(); e != changes.rend(); ++e) {
            apply(b, inverse(*e));
        }
        bytes = std::string(journal_header) + snapshot_record(b, base_, place_.board_file);
        for (const board_edit& e : changes) {
            apply(b, e);
        }
        started_ = true;
    }
    for (const board_edit& e : changes) {
        bytes += change_record(e);
    }
    if (!write_bytes(bytes)) {
        return;
    }
    if (!syncer_.joinable()) {
        if (::fdatasync(fd_) != 0) {
            fail("the journal " + path_.string() + " could not be synced", errno);
        }
        return;
    }
    std::lock_guard lock(mutex_);
    unsynced_ = true;
    wake_.notify_one();
}

bool journal::write_bytes(std::string_view bytes) {
    if (const int err = write_all(fd_, bytes).err; err != 0) {
        fail("the journal " + path_.string() + " could not be written", err);
        return false;
    }
    return true;
}

bool journal::start_now(const board& b, std::vector<std::filesystem::path> recovered_from) {
    taken_over_ = std::move(recovered_from);
    if (!on_ || !open_file()) {
        return false;
    }
    const std::string bytes =
        std::string(journal_header) + snapshot_record(b, base_, place_.board_file);
    if (!write_bytes(bytes)) {
        return false;
    }
    if (::fdatasync(fd_) != 0) {
        fail("the journal " + path_.string() + " could not be synced", errno);
        return false;
    }
    sync_names_in(place_.dir);
    started_ = true;
    for (const std::filesystem::path& old : taken_over_) {
        ::unlink(old.c_str());
    }
    taken_over_.clear();
    return true;
}

void journal::fail(const std::string& what, int err) {
    on_ = false;
    if (!warned_) {
        warned_ = true;
        warning_ = "todo-board: changes are not protected until the board is closed: " + what +
                   ": " + std::strerror(err);
    }
}

std::optional<std::string> journal::take_warning() {
    {
        std::lock_guard lock(mutex_);
        if (sync_error_ != 0 && on_) {
            const int err = sync_error_;
            sync_error_ = 0;
            fail("the journal " + path_.string() + " could not be synced", err);
        }
    }
    return std::exchange(warning_, std::nullopt);
}

void journal::sync_loop() {
    bool directory_synced = false;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return unsynced_ || stopping_; });
        if (!unsynced_) {
            return;
        }
        unsynced_ = false;
        lock.unlock();
        const int err = ::fdatasync(fd_) != 0 ? errno : 0;
        if (err == 0 && !directory_synced) {
            // The journal's own name reaches the disk once.
            sync_names_in(place_.dir);
            directory_synced = true;
        }
        lock.lock();
        if (err != 0) {
            sync_error_ = err;
        }
    }
}

void journal::stop_syncing() {
    if (!syncer_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_one();
    }
    syncer_.join();
}

void journal::remove() {
    stop_syncing();
    if (fd_ >= 0) {
        ::unlink(path_.c_str());
        ::close(fd_);
        fd_ = -1;
    }
    for (const std::filesystem::path& old : taken_over_) {
        ::unlink(old.c_str());
    }
    taken_over_.clear();
    on_ = false;
}

void journal::keep() {
    stop_syncing(); // syncs what is still unsynced first
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    on_ = false;
}

// ---------------------------------------------------------------- recovery

namespace {

// The journals of the board file, oldest name first.
std::vector<std::filesystem::path> journals_of(const journal_place& place) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(place.dir, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(place.prefix) && name.ends_with(".journal")) {
            found.push_back(it->path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// A journal read under a lock taken without waiting: a running board holds
// its own journal locked, and another start takes one it recovers. None
// when the journal can't be opened, locked or read, or was just removed.
// The lock stays with `fd` for as long as the caller keeps it.
std::optional<journal_contents> read_journal_locked(const std::filesystem::path& path, int lock,
                                                    unique_fd& fd, struct stat& st) {
    fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid() || ::flock(fd.get(), lock | LOCK_NB) != 0 || ::fstat(fd.get(), &st) != 0 ||
        st.st_nlink == 0) {
        return std::nullopt;
    }
    file_bytes bytes;
    std::uint64_t hash = 0;
    if (!bytes.read(fd.get(), static_cast<std::size_t>(st.st_size), hash, {}).ok()) {
        return std::nullopt;
    }
    return read_journal(bytes.view());
}

} // namespace

std::vector<journal_contents> read_ended_journals(const journal_place& place) {
    std::vector<journal_contents> ended;
    for (const std::filesystem::path& path : journals_of(place)) {
        unique_fd fd;
        struct stat st {};
        std::optional<journal_contents> read = read_journal_locked(path, LOCK_SH, fd, st);
        if (!read) {
            continue;
        }
        journal_contents& contents = *read;
        if (contents.status == journal_contents::state::read &&
            contents.board_file == place.board_file) {
            ended.push_back(std::move(contents));
        }
    }
    return ended;
}

recovery recover_journals(const journal_place& place, board& groups, const file_version& loaded,
                          const std::filesystem::path& rescue_dir, std::time_t now) {
    recovery result;
    const std::vector<std::filesystem::path> found = journals_of(place);
    const std::string file_name = place.board_file.filename().string();

    for (const std::filesystem::path& path : found) {
        unique_fd fd;
        struct stat st {};
        std::optional<journal_contents> read = read_journal_locked(path, LOCK_EX, fd, st);
        if (!read) {
            continue;
        }
        journal_contents& contents = *read;
        const std::string ended = clock_time(st.st_mtime);
        bool done_with = true;
        if (contents.status == journal_contents::state::unknown_format) {
            result.messages.push_back("todo-board: " + path.string() +
                                      ": a journal in a format this version does not know; it "
                                      "was kept, not read");
            done_with = false;
        } else if (contents.status == journal_contents::state::read &&
                   contents.board_file != place.board_file) {
            done_with = false; // another board file's, whose hash is the same
        } else if (contents.status == journal_contents::state::read &&
                   contents.recovered == groups) {
            // The board the file holds now: that board's save was killed
            // after it had put the board in its place.
        } else if (contents.status == journal_contents::state::read && contents.changes > 0) {
            const bool same_version = loaded.known && contents.base_size == loaded.size &&
                                      contents.base_hash == loaded.hash;
            if (same_version && !result.applied) {
                groups = std::move(contents.recovered);
                result.applied = true;
                result.applied_from.push_back(path);
                result.messages.push_back("todo-board: recovered " +
                                          count_of_changes(contents.changes) +
                                          " made before the board ended unexpectedly at " + ended);
                done_with = false; // removed once the new journal holds them
            } else {
                const std::string why =
                    same_version ? "the changes of another board that ended unexpectedly were "
                                   "recovered first"
                                 : file_name + " changed since";
                std::filesystem::path made;
                int err = rescue_dir.empty() ? ENOENT : make_private_directory(rescue_dir).err;
                if (err == 0) {
                    const board& rescued = contents.recovered;
                    err = write_copy(
                              rescue_dir, {place.board_file, "recovered", now}, 0600,
                              [&rescued](int fd) {
                                  return write_content(fd, [&rescued](const bytes_writer& w) {
                                      return write_board(rescued, w);
                                  });
                              },
                              made)
                              .err;
                }
                if (err == 0) {
                    result.messages.push_back("todo-board: a board that ended unexpectedly at " +
                                              ended + " had " + count_of_changes(contents.changes) +
                                              ", but " + why + "; that board was written to " +
                                              made.string());
                } else {
                    result.messages.push_back(
                        "todo-board: a board that ended unexpectedly at " + ended + " had " +
                        count_of_changes(contents.changes) + ", but " + why +
                        "; writing that board to a rescue file failed: " + std::strerror(err) +
                        "; its journal " + path.string() + " was kept for the next start");
                    done_with = false;
                }
            }
        }
        if (done_with) {
            ::unlink(path.c_str());
        }
    }
    return result;
}

} // namespace todo
