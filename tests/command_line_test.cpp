// The command line: no argument runs the board; --help and --version answer
// and end; anything else is a usage error, whatever else stands with it.
#include "command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace todo {
namespace {

// Options count only when they stand alone and match exactly: the two valid flags together are
// refused, and so are the short form, another case, a file name and an empty string.
TEST(CommandLine, OnlyNoArgumentHelpAndVersionAreTaken) {
    struct case_ {
        std::vector<const char*> args;
        command expected;
    };
    const std::vector<case_> cases{
        {{}, command::run_board},
        {{"--help"}, command::show_help},
        {{"--version"}, command::show_version},
        {{"-h"}, command::usage_error},
        {{"--help", "--version"}, command::usage_error},
        {{"--version", "extra"}, command::usage_error},
        {{"todo.json"}, command::usage_error},
        {{""}, command::usage_error},
        {{"--HELP"}, command::usage_error},
    };
    for (const auto& c : cases) {
        // An empty argument list has no args[0] to print, so the failure message names that case
        // "(none)".
        EXPECT_EQ(parse_command_line(c.args), c.expected)
            << (c.args.empty() ? "(none)" : c.args[0]);
    }
}

TEST(CommandLine, TextsSayWhatTheUserNeeds) {
    const std::string help = help_text("todo-board");
    // A reverse search from position 0 can match only at the very start, so this checks the
    // opening line and not just its presence.
    EXPECT_EQ(help.rfind("Usage: todo-board [--help | --version]\n", 0), 0u);
    for (const char* needed :
         {"todo.json", "SIGHUP", "todo.conflict-", "XDG_DATA_HOME", "--version", "Exit status"}) {
        EXPECT_NE(help.find(needed), std::string::npos) << needed;
    }
    EXPECT_EQ(version_text("1.2.3").rfind("todo-board 1.2.3\n", 0), 0u);
    const std::string usage = usage_error_text("todo-board", "--frobnicate");
    // Compared whole, so the message stays one line with one newline at its end.
    EXPECT_EQ(usage, "todo-board: unrecognized argument '--frobnicate'; usage: todo-board "
                     "[--help | --version]\n");
}

} // namespace
} // namespace todo
