// The XDG base-directory rule, shared by the journal's and the rescue
// file's directories.
#include "base_directory.hpp"

namespace todo {

std::filesystem::path program_base_directory(const char* xdg_value, const char* home,
                                             std::string_view default_under_home) {
    // A relative value is to be ignored, as if the variable were unset.
    if (xdg_value != nullptr && xdg_value[0] == '/') {
        return std::filesystem::path(xdg_value) / "todo-board";
    }
    if (home != nullptr && home[0] != '\0') {
        return std::filesystem::path(home) / default_under_home / "todo-board";
    }
    return {};
}

} // namespace todo
