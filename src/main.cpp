// todo-board: a single-window to-do board. Start-up opens the window and
// font and loads todo.json; the loop runs one board or making frame per
// frame at most 60 times a second; a quit request ends the loop after its
// frame, and only then is the board written back.
#include "board_frame.hpp"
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
#include <string>

namespace {

constexpr const char* board_file = "todo.json";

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

} // namespace

int main() {
    using namespace todo;

    // Under a file-size limit a write past it then fails with EFBIG, which
    // the save handles, instead of the signal ending the board unsaved.
    std::signal(SIGXFSZ, SIG_IGN);

    window win(screen_width, screen_height, "To Do");
    std::string error;
    if (!win.start_platform(error) || !win.open(error)) {
        return fail(error);
    }
    frame_clock clock;
    if (!win.open_font(error)) {
        return fail(error);
    }
    board groups;
    file_version loaded;
    file_error load_error;
    if (!load_board(board_file, groups, load_error, loaded)) {
        // Nothing was loaded, so nothing may be written over the file.
        std::fprintf(stderr, "%s\n", load_error.message.c_str());
        return EXIT_FAILURE;
    }

    bool running = true;
    frame_input input;
    making_state making;
    while (running) {
        run_frame(win.canvas(), win, groups, running, input, making);
        if (!win.present(error)) {
            return fail(error);
        }
        clock.pace();
    }

    const save_options options{rescue_directory(std::getenv("XDG_DATA_HOME"), home_directory()),
                               std::time(nullptr)};
    const save_result saved = save_board(groups, board_file, loaded, options);
    win.shut_down();
    for (const std::string& line : saved.messages) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    return saved.saved ? EXIT_SUCCESS : EXIT_FAILURE;
}
