// Where the program keeps a kind of its own files in the user's home, by
// the rule of the XDG base directories: the directory a variable such as
// XDG_STATE_HOME names when it is an absolute path, else its default under
// the home directory; then the program's own folder in it.
#pragma once

#include <filesystem>
#include <string_view>

namespace todo {

// `xdg_value` and `home` are the environment's values (nullptr or empty:
// unset); `default_under_home` is the variable's default, relative to the
// home directory (".local/state" for XDG_STATE_HOME). Empty when neither
// can be used.
std::filesystem::path program_base_directory(const char* xdg_value, const char* home,
                                             std::string_view default_under_home);

} // namespace todo
