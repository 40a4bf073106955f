// Writes a generated board file of about the given size, for the file
// benchmarks and bench/file_vs_python.
//
//   make_board OUT BYTES [SEED [plain|rich]]
#include "board_gen.hpp"
#include "todo_file.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Turns the command line into a size, seed and style, generates the board in memory and writes it
// with save_board. Exits with 2 on a bad command line, 1 when the save fails and 0 otherwise.
int main(int argc, char** argv) {
    if (argc < 3 || argc > 5 ||
        (argc == 5 && std::strcmp(argv[4], "plain") != 0 && std::strcmp(argv[4], "rich") != 0)) {
        std::fprintf(stderr, "usage: %s OUT BYTES [SEED [plain|rich]]\n", argv[0]);
        return 2;
    }
    // Text that is not a number reads as 0, and any size up to 3 gives a board with no groups.
    const std::size_t bytes = std::strtoull(argv[2], nullptr, 10);
    const auto seed = argc >= 4 ? static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10))
                                : std::uint32_t{20240611};
    const auto style = argc == 5 && std::strcmp(argv[4], "rich") == 0
                           ? todo::bench::board_style::rich
                           : todo::bench::board_style::plain;
    const todo::board board = todo::bench::make_board(bytes, seed, style);
    const todo::save_result saved = todo::save_board(board, argv[1], {}, {});
    // Messages are printed even when the save succeeded; only `saved` decides the exit code.
    for (const std::string& line : saved.messages) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    if (!saved.saved) {
        return 1;
    }
    return 0;
}
