// todo-board: a single-window to-do board. Start-up opens the window and
// font and loads todo.json; the loop runs one board or making frame per
// frame at most 60 times a second; the loop ends on a quit request (the
// close button, Ctrl+C, SIGTERM, SIGHUP) after its frame, or when the
// display is lost, and only then is the board written back, once. A broken
// X connection never returns to the loop: the board is saved from Xlib's
// handler then. Every way out that lets the program run on saves the board.
#include "accessibility.hpp"
#include "board_frame.hpp"
#include "command_line.hpp"
#include "frame.hpp"
#include "frame_clock.hpp"
#include "making.hpp"
#include "todo_file.hpp"
#include "window.hpp"

#include <pwd.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <span>
#include <string>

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

// What the program keeps from start-up to the save.
struct session {
    todo::board_state state;
    todo::file_version loaded;  // todo.json as it was read, to notice other writers
    int status_after_save = -1; // once saved: the status the program ends with
};

// Writes the board back; says on stderr what became of it, one line for
// each thing the user must know. True when the board reached todo.json.
bool save(session& s) {
    const todo::save_options options{
        todo::rescue_directory(std::getenv("XDG_DATA_HOME"), home_directory()), std::time(nullptr)};
    const todo::save_result saved = todo::save_board(s.state.groups, board_file, s.loaded, options);
    for (const std::string& line : saved.messages) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    return saved.saved;
}

// The end after the display was lost: the board is saved as a quit
// request would leave it, and one more line says so.
int end_without_display(session& s) {
    todo::settle_for_quit(s.state);
    const bool saved = save(s);
    std::fprintf(stderr, "todo-board: the display connection was lost; %s\n",
                 saved ? "the board was saved to todo.json" : "the board could not be saved there");
    return EXIT_FAILURE;
}

// Called from within a display call that will never return. The board is
// saved once: a display that breaks while the window closes after the save
// only ends the program with the status it already had.
int last_words_without_display(void* context) {
    session& s = *static_cast<session*>(context);
    return s.status_after_save >= 0 ? s.status_after_save : end_without_display(s);
}

} // namespace

int main(int argc, char** argv) {
    using namespace todo;

    const std::span<const char* const> args(argv + (argc > 0 ? 1 : 0),
                                            static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
    switch (parse_command_line(args)) {
    case command::show_help:
        std::fputs(help_text("todo-board").c_str(), stdout);
        return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
    case command::show_version:
        std::fputs(version_text(TODO_BOARD_VERSION).c_str(), stdout);
        return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
    case command::usage_error:
        std::fputs(usage_error_text("todo-board", args[0]).c_str(), stderr);
        return exit_usage;
    case command::run_board:
        break;
    }

    // Past a file-size limit a write fails with EFBIG like any other write
    // error, instead of the signal killing the board in the middle of a save.
    std::signal(SIGXFSZ, SIG_IGN);
    // A write to a display server or a stderr reader that has gone away
    // fails with EPIPE instead of killing the board before it could save.
    std::signal(SIGPIPE, SIG_IGN);

    window win(screen_width, screen_height, "To Do");
    std::string error;
    if (!win.start_platform(error) || !win.open(error)) {
        return fail(error);
    }
    frame_clock clock;
    if (!win.open_font(error)) {
        return fail(error);
    }
    session s;
    board_state& state = s.state;
    file_error load_error;
    if (!load_board(board_file, state.groups, load_error, s.loaded)) {
        // Nothing was loaded, so nothing may be written over the file.
        std::fprintf(stderr, "%s\n", load_error.message.c_str());
        return EXIT_FAILURE;
    }
    win.on_connection_broken(last_words_without_display, &s);
    // Only with a screen reader running: otherwise nothing of it starts.
    accessibility screen_reader(win);
    if (screen_reader_wanted()) {
        screen_reader.start(state);
    }

    bool presented = true;
    while (state.running && presented && !win.display_lost()) {
        run_frame(state, win.canvas(), screen_reader);
        screen_reader.after_frame(state, board_view{});
        screen_reader.serve();
        if (state.making.active) {
            win.follow_text_entry(state.making.text, making_text_position);
        } else {
            win.end_text_entry();
        }
        presented = win.present(error);
        clock.pace();
    }
    screen_reader.stop();
    if (win.display_lost()) {
        win.abandon_display();
        return end_without_display(s);
    }
    if (!presented) {
        // The picture can't be shown any more, but the board is whole.
        settle_for_quit(state);
        const bool saved = save(s);
        s.status_after_save = EXIT_FAILURE;
        win.shut_down();
        fail(error + (saved ? " (the board was saved)" : ""));
        return EXIT_FAILURE;
    }

    const bool saved = save(s);
    // Saved once: a display that breaks while the window closes must not
    // save again (the file is ours now, and would look like another's).
    s.status_after_save = saved ? EXIT_SUCCESS : EXIT_FAILURE;
    win.shut_down();
    return s.status_after_save;
}
