// The command line's few answers. The texts live here, apart from main, so
// that tests can read them without starting a program.
#include "command_line.hpp"

namespace todo {

// Only a lone argument is compared, and as a whole: "--help" alone gives show_help, while "--help
// --version", "--hel" or an empty argument all end as usage_error.
command parse_command_line(std::span<const char* const> args) {
    if (args.empty()) {
        return command::run_board;
    }
    if (args.size() == 1) {
        const std::string_view only = args[0];
        if (only == "--help") {
            return command::show_help;
        }
        if (only == "--version") {
            return command::show_version;
        }
    }
    // Reached with one unknown argument or with two or more, so args is never empty here; main
    // relies on that when it reads args[0] for the error line.
    return command::usage_error;
}

// The program's name goes into the usage line alone; all that follows is fixed text.
std::string help_text(std::string_view program) {
    std::string text = "Usage: ";
    text += program;
    text += " [--help | --version]\n";
    // In a raw string, quotes and line breaks stand for themselves, so indenting these lines in
    // the source would indent the output. The closing delimiter sits on its own line to end the
    // text with a newline, since main's fputs adds none.
    text += R"(Shows the to-do board of the current directory in one window: the groups
side by side as columns. Click a group's white square to add a thing (type
it, then Return), click a thing's grey square to tick it done or not done,
point at a thing and press Backspace to delete it.

The board is the file todo.json in the current directory, read once at
start-up. It is written back whole when the window is closed, on Ctrl+C,
SIGTERM or SIGHUP, or when the display goes away, and at no other time.
If another program changed todo.json meanwhile, its version is first kept
beside it as todo.conflict-DATE-TIME.json. If todo.json can't be written,
the board goes to a rescue file in $XDG_DATA_HOME/todo-board/ (by default
~/.local/share/todo-board/) and todo.json stays as it was.

      --help     display this help and exit
      --version  output version information and exit

Exit status: 0 when the board was saved; 1 when todo.json was refused (it is
then never written), the display could not be opened, the save failed, or
the display was lost (the board is saved first); 2 for a wrong command line.
)";
    return text;
}

std::string version_text(std::string_view version) {
    std::string text = "todo-board ";
    text += version;
    text += "\nCopyright (C) 2026 The todo-board developers.\n"
            "License MIT: <https://opensource.org/licenses/MIT>.\n"
            "This is free software: you are free to change and redistribute it.\n"
            "There is NO WARRANTY, to the extent permitted by law.\n";
    return text;
}

std::string usage_error_text(std::string_view program, std::string_view argument) {
    std::string text(program);
    text += ": unrecognized argument '";
    text += argument;
    text += "'; usage: ";
    text += program;
    text += " [--help | --version]\n";
    return text;
}

} // namespace todo
