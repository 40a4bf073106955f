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

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* board_file = "todo.json";

int fail(const std::string& message) {
    std::fprintf(stderr, "todo-board: %s\n", message.c_str());
    return EXIT_FAILURE;
}

} // namespace

int main() {
    using namespace todo;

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
    file_error load_error;
    if (!load_board(board_file, groups, load_error)) {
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

    file_error save_error;
    const bool saved = save_board(groups, board_file, save_error);
    win.shut_down();
    if (!saved) {
        std::fprintf(stderr, "%s\n", save_error.message.c_str());
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
