// Loads a board file and saves it to another path, as the program does at
// start and at the end, and prints the time taken and the peak memory.
// With IN and OUT the same path the save goes back over the file it loaded,
// as the program's does, checking first that nobody else changed it.
//
//   file_roundtrip IN OUT
// prints: load_seconds, save_seconds, total_seconds, peak_rss_kib, one per
// line as "name value".
#include "todo_file.hpp"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN OUT\n", argv[0]);
        return 2;
    }
    using clock = std::chrono::steady_clock;
    const auto seconds = [](clock::duration d) { return std::chrono::duration<double>(d).count(); };

    const auto start = clock::now();
    todo::board board;
    todo::file_error error;
    todo::file_version version;
    const bool in_place = std::string(argv[1]) == argv[2];
    if (!todo::load_board(argv[1], board, error, version)) {
        std::fprintf(stderr, "%s\n", error.message.c_str());
        return 1;
    }
    const auto loaded = clock::now();
    // A save to another file than the one loaded has nothing to compare it
    // with. No rescue directory either way.
    const todo::save_result result =
        todo::save_board(board, argv[2], in_place ? version : todo::file_version{}, {});
    for (const std::string& line : result.messages) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    if (!result.saved) {
        return 1;
    }
    const auto saved = clock::now();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("load_seconds %.6f\nsave_seconds %.6f\ntotal_seconds %.6f\npeak_rss_kib %ld\n",
                seconds(loaded - start), seconds(saved - loaded), seconds(saved - start),
                usage.ru_maxrss);
    return 0;
}
