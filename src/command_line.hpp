// The command line: the board takes no arguments of its own, but answers
// --help and --version as every GNU program does, without opening a window
// or touching any file, and refuses anything else with a usage line.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace todo {

enum class command { run_board, show_help, show_version, usage_error };

// `args` are the arguments after the program's name.
command parse_command_line(std::span<const char* const> args);

std::string help_text(std::string_view program);
std::string version_text(std::string_view version);
// The one line for stderr about an argument the program does not take,
// with the usage in it.
std::string usage_error_text(std::string_view program, std::string_view argument);

} // namespace todo
