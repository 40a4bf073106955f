// Fuzzes the to-do file reader. Any input may be refused, none may crash;
// whatever is accepted must come back unchanged through the writer:
// load(save(board)) == board, and saving that again gives the same bytes.
// The same bytes loaded from a file, as the program loads them, must give
// the same board or the same refusal.
#include "todo_file.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Loads the bytes from an in-memory file and compares the outcome with
// parsing them in memory.
void check_file_load(std::string_view bytes) {
    static const int fd = ::memfd_create("todo.json", 0);
    if (fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        std::perror("writing the in-memory file");
        std::abort();
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    todo::board parsed;
    todo::file_error parse_error;
    const bool parsed_ok = todo::parse_board(bytes, parsed, parse_error, path);
    todo::board loaded;
    todo::file_error load_error;
    const bool loaded_ok = todo::load_board(path, loaded, load_error);
    if (loaded_ok != parsed_ok || (parsed_ok && !(loaded == parsed)) ||
        (!parsed_ok && load_error.message != parse_error.message)) {
        std::fprintf(stderr, "loading the file differs from parsing its bytes:\n%s\n%s\n",
                     load_error.message.c_str(), parse_error.message.c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check_file_load(bytes);
    todo::board board;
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
    todo::board reloaded;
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
