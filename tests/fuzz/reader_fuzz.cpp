// Fuzzes the to-do file reader. Any input may be refused, none may crash;
// whatever is accepted must come back unchanged through the writer:
// load(save(board)) == board, and saving that again gives the same bytes.
#include "todo_file.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    todo::group_map board;
    todo::file_error error;
    if (!todo::parse_board(bytes, board, error)) {
        if (error.message.rfind("todo.json", 0) != 0 ||
            error.message.find('\n') != std::string::npos) {
            std::fprintf(stderr, "refusal not one line naming the file: %s\n",
                         error.message.c_str());
            std::abort();
        }
        return 0;
    }
    const std::string saved = todo::board_to_json(board);
    todo::group_map reloaded;
    if (!todo::parse_board(saved, reloaded, error)) {
        std::fprintf(stderr, "the writer's output was refused: %s\n", error.message.c_str());
        std::abort();
    }
    if (!(reloaded == board)) {
        std::fprintf(stderr, "load(save(board)) differs from board\n");
        std::abort();
    }
    if (todo::board_to_json(reloaded) != saved) {
        std::fprintf(stderr, "saving twice gave different bytes\n");
        std::abort();
    }
    return 0;
}
