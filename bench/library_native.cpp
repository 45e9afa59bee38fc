// The native stages of a library start, on the library of the directories in
// the environment (HOME, XDG_*): load_books (reading and decrypting every
// book) and the script text of its answer, written piece by piece into one
// buffer as the shell does. Prints one JSON line of the runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/app_dirs.h"
#include "base/json_text.h"
#include "shell/bridge_script.h"
#include "storage/library.h"

using namespace quorvel;

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 9;
    const AppDirs app;
    std::string read_runs;
    std::string build_runs;
    std::size_t bytes = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        auto books = load_books(app, std::nullopt);
        if (!books)
            return 1;
        const auto loaded = std::chrono::steady_clock::now();
        std::string script;
        std::size_t written = 0;
        std::vector<const std::string*> piece;
        bytes = 0;
        for (const auto& text : *books)
            bytes += text.size();
        for (std::size_t next = 0; next < books->size();) {
            gather_delivery_piece(piece, next, books->size(), [&](std::size_t index) -> const std::string& { return (*books)[index]; });
            write_script_string_list(script, "deliver(1,[", piece, "]);");
            written += script.size();
        }
        const auto built = std::chrono::steady_clock::now();
        if (written < bytes)
            return 1;
        const auto ms = [](auto from, auto to) { return std::to_string(std::chrono::duration<double, std::milli>(to - from).count()); };
        read_runs += (run ? "," : "") + ms(start, loaded);
        build_runs += (run ? "," : "") + ms(loaded, built);
    }
    std::printf("{\"bytes\":%zu,\"readDecrypt\":[%s],\"answerBuilt\":[%s]}\n", bytes, read_runs.c_str(), build_runs.c_str());
    return 0;
}
