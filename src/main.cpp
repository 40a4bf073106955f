// todo-board: a single-window to-do board. Start-up opens the window and
// font and loads todo.json; the loop sleeps until something happens (a
// press, a key, a window event, a quit request), then runs one frame, on the
// board or on a new thing's text, at most 60 times a second; it ends on a quit
// request (the close button, or a signal such as Ctrl+C, SIGTERM or SIGHUP)
// after its frame, and shut-down writes the board back, once. Every other
// end (the display lost, a picture that can't be shown, and a broken X
// connection, which never returns to the loop and ends from Xlib's handler)
// goes through end_abnormally, which saves once too.
#include "accessibility.hpp"
#include "board_frame.hpp"
#include "command_line.hpp"
#include "ending_signals.hpp"
#include "frame.hpp"
#include "frame_schedule.hpp"
#include "journal.hpp"
#include "todo_file.hpp"
#include "window.hpp"

#include <pwd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* board_file = "todo.json";
constexpr int exit_usage = 2;

int fail(const std::string& message) {
    std::fprintf(stderr, "todo-board: %s\n", message.c_str());
    return EXIT_FAILURE;
}

// $HOME, or the home directory of the user's account where HOME is unset.
const char* home_directory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        return home;
    }
    const passwd* account = ::getpwuid(::getuid());
    return account != nullptr ? account->pw_dir : nullptr;
}

// Address space set aside at start-up and given back right before the
// save, so that the save finds room for its buffer and its words even
// where memory ran out while the board ran, on every way to the save (a
// broken display connection ends inside Xlib, where nothing of drawing
// may be freed). Only reserved: it costs no memory until given back.
class save_reserve {
  public:
    save_reserve()
        : at_(::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1,
                     0)) {}
    ~save_reserve() { give_back(); }
    save_reserve(const save_reserve&) = delete;
    save_reserve& operator=(const save_reserve&) = delete;

    void give_back() {
        if (at_ != MAP_FAILED) {
            ::munmap(at_, size);
            at_ = MAP_FAILED;
        }
    }

  private:
    // The largest buffer the save asks for (1 MiB) and room besides: where
    // the heap can't grow, each of its small blocks comes from a new 1 MiB
    // mapping.
    static constexpr std::size_t size = std::size_t{4} << 20;
    void* at_;
};

// What the program keeps from start-up to the save.
struct session {
    save_reserve reserve; // given back for the save
    todo::board_state state;
    todo::file_version loaded;             // todo.json as it was read, to notice other writers
    todo::journal journal;                 // each change, until the save holds them all
    std::vector<todo::board_edit> changes; // the frame's, on their way to the journal
    int status_after_save = -1;            // once saved: the status the program ends with
};

std::filesystem::path rescue_directory() {
    return todo::rescue_directory(std::getenv("XDG_DATA_HOME"), home_directory());
}

void print_lines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

void print_journal_warning(session& s) {
    if (const std::optional<std::string> warning = s.journal.take_warning()) {
        std::fprintf(stderr, "%s\n", warning->c_str());
    }
}

// After the load: what a cut-short save of this file left is removed or
// kept, the changes of a board on this file that ended without its save
// are given back, and the journal of this run is set up.
void recover_and_begin_journal(session& s) {
    const todo::journal_place place = todo::place_of_journals(
        todo::journal_directory(std::getenv("XDG_STATE_HOME"), home_directory()), board_file);
    const std::filesystem::path data_directory = rescue_directory();
    const std::time_t now = std::time(nullptr);
    print_lines(
        todo::tidy_leftovers(board_file, s.state.board, s.loaded, place, data_directory, now));
    const todo::recovery recovered =
        todo::recover_journals(place, s.state.board, s.loaded, data_directory, now);
    print_lines(recovered.messages);
    s.journal.begin(place, s.loaded);
    if (recovered.applied) {
        s.journal.start_now(s.state.board, recovered.applied_from);
        print_journal_warning(s);
    }
}

// Before the frame that shows them is presented: the frame's changes go to
// the journal.
void journal_changes(session& s) {
    s.state.history.take_changes(s.changes);
    s.journal.record(s.state.board, s.changes);
    print_journal_warning(s);
}

// Writes the board back; says on stderr what became of it, one line for
// each thing the user must know. True when the board reached todo.json.
// The journal goes once the board is whole in a file, todo.json or a
// rescue file; until then it stays for the next start.
bool save(session& s) {
    s.reserve.give_back();
    journal_changes(s);
    const todo::save_options options{rescue_directory(), std::time(nullptr)};
    const todo::save_result saved = todo::save_board(s.state.board, board_file, s.loaded, options);
    print_lines(saved.messages);
    if (saved.saved || saved.rescued) {
        s.journal.remove();
    } else {
        s.journal.keep();
    }
    return saved.saved;
}

// Every end other than a quit request comes here. The board is saved as
// the next board frame would leave it, and one more line says why the
// board ended. It is saved once: an end that comes after the save (a
// display that breaks while the window closes) only keeps the status the
// program already had, since the file is ours now and would look like
// another writer's.
int end_abnormally(session& s, std::string_view why) {
    if (s.status_after_save < 0) {
        todo::commit_before_ending(s.state.entry, s.state.board, s.state.history);
        const bool saved = save(s);
        s.status_after_save = EXIT_FAILURE;
        std::fprintf(stderr, "todo-board: %.*s; %s\n", static_cast<int>(why.size()), why.data(),
                     saved ? "the board was saved to todo.json"
                           : "the board could not be saved there");
    }
    return s.status_after_save;
}

constexpr std::string_view display_lost_message = "the display connection was lost";

// Called from within a display call that will never return.
int end_with_broken_connection(void* context) {
    return end_abnormally(*static_cast<session*>(context), display_lost_message);
}

// --help, --version and a usage error are answered without a window: the
// status to end with then, none when the board is to run.
std::optional<int> answer_command_line(int argc, char** argv) {
    const std::span<const char* const> args(argv + (argc > 0 ? 1 : 0),
                                            static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
    switch (todo::parse_command_line(args)) {
    case todo::command::show_help:
        std::fputs(todo::help_text("todo-board").c_str(), stdout);
        return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
    case todo::command::show_version:
        std::fputs(todo::version_text(TODO_BOARD_VERSION).c_str(), stdout);
        return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
    case todo::command::usage_error:
        std::fputs(todo::usage_error_text("todo-board", args[0]).c_str(), stderr);
        return exit_usage;
    case todo::command::run_board:
        break;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    using namespace todo;
    if (const std::optional<int> status = answer_command_line(argc, argv)) {
        return *status;
    }

    // Start-up. Signals first, before any thread: from here on an ending
    // signal waits, and once SDL runs it is a quit request that wakes the
    // loop.
    catch_ending_signals();
    window win(screen_width, screen_height, "To Do");
    std::string error;
    if (!win.start_platform(error)) {
        return fail(error);
    }
    forward_ending_signals();
    if (!win.open(error)) {
        return fail(error);
    }
    frame_schedule schedule;
    if (!win.open_font(error)) {
        return fail(error);
    }
    session s;
    board_state& state = s.state;
    file_error load_error;
    if (!load_board(board_file, state.board, load_error, s.loaded, rescue_directory())) {
        // Nothing was loaded, so nothing may be written over the file.
        std::fprintf(stderr, "%s\n", load_error.message.c_str());
        return EXIT_FAILURE;
    }
    recover_and_begin_journal(s);
    win.on_connection_broken(end_with_broken_connection, &s);
    // Only with a screen reader running: otherwise nothing of it starts.
    accessibility screen_reader(win);
    screen_reader.begin(state);

    // The loop, until a quit request, a lost display or a picture that
    // can't be shown. Between frames it sleeps until one is due.
    bool presented = true;
    try {
        while (state.running && presented && !win.display_lost()) {
            wait_for_next_frame(schedule, screen_reader);
            run_frame(state, win.canvas(), win);
            journal_changes(s);
            screen_reader.after_frame(state);
            screen_reader.serve();
            presented = win.present(text_field_of(state.entry), error);
            // A notice on screen is taken away by a frame at its end, even
            // when nothing else happens by then.
            if (const notice& shown = state.shown_notice; shown.shown_at(state.input.time_ms)) {
                schedule.wake_at(loop_clock::now() +
                                 std::chrono::milliseconds(shown.until_ms - state.input.time_ms));
            }
        }
    } catch (const std::bad_alloc&) {
        // Memory ran out where the frame could not go on without it. The
        // board is whole (its containers are left as they were or with the
        // edit made), and what drawing held is freed for the save.
        screen_reader.stop();
        win.release_drawing_memory();
        const int status = end_abnormally(s, "memory ran out");
        win.shut_down();
        return status;
    }
    screen_reader.stop();

    // Shut-down.
    if (win.display_lost()) {
        win.abandon_display();
        return end_abnormally(s, display_lost_message);
    }
    if (!presented) {
        // The picture can't be shown any more, but the board is whole.
        const int status = end_abnormally(s, error);
        win.shut_down();
        return status;
    }
    win.release_drawing_memory();
    const bool saved = save(s);
    s.status_after_save = saved ? EXIT_SUCCESS : EXIT_FAILURE;
    win.shut_down();
    return s.status_after_save;
}
