// Loading and saving the to-do file on generated boards of about 1 MB and
// 20 MB: the reader and writer in memory, and the whole way through the
// file system as at start-up and shut-down.
#include "board_gen.hpp"
#include "todo_file.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The file text of the board of `megabytes` MB, made once per size.
const std::string& board_file(std::int64_t megabytes) {
    static std::map<std::int64_t, std::string> files;
    auto& file = files[megabytes];
    if (file.empty()) {
        file = todo::board_to_json(
            todo::bench::make_board(static_cast<std::size_t>(megabytes) * 1000 * 1000));
    }
    return file;
}

// Parses a benchmark file; false (the run skipped) if it is refused.
bool parse_or_skip(benchmark::State& state, const std::string& file, todo::board& board) {
    todo::file_error error;
    if (!todo::parse_board(file, board, error)) {
        state.SkipWithError(error.message.c_str());
        return false;
    }
    return true;
}

void BM_Parse(benchmark::State& state) {
    const std::string& file = board_file(state.range(0));
    for (auto _ : state) {
        todo::board board;
        if (!parse_or_skip(state, file, board)) {
            break;
        }
        benchmark::DoNotOptimize(board);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}

void BM_Write(benchmark::State& state) {
    const std::string& file = board_file(state.range(0));
    todo::board board;
    if (!parse_or_skip(state, file, board)) {
        return;
    }
    for (auto _ : state) {
        std::string json = todo::board_to_json(board);
        benchmark::DoNotOptimize(json);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}

void BM_ParseAndWrite(benchmark::State& state) {
    const std::string& file = board_file(state.range(0));
    for (auto _ : state) {
        todo::board board;
        if (!parse_or_skip(state, file, board)) {
            break;
        }
        std::string json = todo::board_to_json(board);
        benchmark::DoNotOptimize(json);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}

// load_board from one file and save_board to another in a temporary
// directory: reading, parsing, writing, fsync and rename.
void BM_LoadAndSaveFiles(benchmark::State& state) {
    const std::string& file = board_file(state.range(0));
    std::string dir_template = (fs::temp_directory_path() / "file_bench.XXXXXX").string();
    if (::mkdtemp(dir_template.data()) == nullptr) {
        state.SkipWithError("could not make a temporary directory");
        return;
    }
    const fs::path dir = dir_template;
    const fs::path in = dir / "in.json";
    const fs::path out = dir / "todo.json";
    // The generated file is already in the layout: it is the board as saved.
    if (!(std::ofstream(in, std::ios::binary) << file)) {
        state.SkipWithError("could not write the board file");
        return;
    }
    todo::file_error error;
    for (auto _ : state) {
        todo::board board;
        if (!todo::load_board(in, board, error)) {
            state.SkipWithError(error.message.c_str());
            break;
        }
        if (const todo::save_result saved = todo::save_board(board, out, {}, {}); !saved.saved) {
            state.SkipWithError(saved.messages.back().c_str());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
    std::error_code ec;
    fs::remove_all(dir, ec);
}

BENCHMARK(BM_Parse)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndWrite)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndSaveFiles)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
