// Storage benchmark: save_book of a 1 MB record and load_books of a 200-book
// library, each beside its floor measured in the same run on the same bytes
// (AES-256-GCM + one write + one rename; one read + one decryption per file).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/app_dirs.h"
#include "base/crypto.h"
#include "base/files.h"
#include "storage/config.h"
#include "storage/library.h"

using namespace quorvel;
using Clock = std::chrono::steady_clock;

namespace {

// Runs the body runs times and returns the time at index size / 2 of the sorted list. Example: 60
// runs gives index 30, the upper middle; 15 runs gives index 7, the true middle.
double median_ms(int runs, const std::function<void()>& body)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        body();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::string record(std::size_t size, int seed)
{
    std::string text = "{\"book\":{\"id\":\"book-" + std::to_string(seed) + "\",\"title\":\"Book " + std::to_string(seed)
        + "\",\"manuscript\":{\"items\":[{\"content\":\"";
    const std::string tail = "\"}]}},\"settings\":{}}";
    // A 32-bit xorshift, seeded per book, so each record's filler differs while the same seed
    // always gives the same text.
    std::uint32_t state = 2463534242u + seed;
    static const char kWords[] = "the quick brown fox jumps over a lazy dog while <p>writing</p> chapters ";
    // Characters are added one at a time until text plus tail reaches size, so the record is
    // exactly size bytes whenever the prefix and tail are shorter. Example: 1 << 20 gives 1048576
    // bytes.
    while (text.size() + tail.size() < size) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // sizeof kWords - 1 leaves out the NUL, so only the phrase's characters are drawn.
        text.push_back(kWords[state % (sizeof kWords - 1)]);
    }
    return text + tail;
}

void write_whole(const std::filesystem::path& path, const std::string& bytes)
{
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // A failed open, a short write or a failed close each abort.
    if (file < 0 || write(file, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || close(file) != 0)
        std::abort();
}

std::string read_whole(const std::filesystem::path& path)
{
    auto bytes = read_file(path);
    if (!bytes)
        std::abort();
    return std::move(*bytes);
}

// The floor of a save: seal, write the sealed bytes, rename over the target.
void floor_save(const std::filesystem::path& target, const std::string& text)
{
    Nonce nonce {};
    if (!random_bytes(nonce))
        std::abort();
    // The sealed buffer starts with the nonce, the layout floor_load reads back, with its first
    // kNonceLength bytes taken as the nonce.
    std::string sealed(nonce.begin(), nonce.end());
    if (!aes_gcm_seal(application_key(), nonce, text, sealed))
        std::abort();
    // The temporary file sits in the target's folder, so the rename replaces the target within one
    // directory.
    const auto temporary = target.parent_path() / "floor.tmp";
    write_whole(temporary, sealed);
    if (rename(temporary.c_str(), target.c_str()) != 0)
        std::abort();
}

// The floor of a load: read each sealed file and decrypt it into the text
// that is handed back, keeping every text as load_books does.
std::vector<std::string> floor_load(const std::vector<std::filesystem::path>& files)
{
    std::vector<std::string> texts;
    for (const auto& file : files) {
        const std::string bytes = read_whole(file);
        // Copies everything after the nonce, then decrypts that copy in place.
        std::string text(bytes, kNonceLength);
        const std::span<const unsigned char, kNonceLength> nonce(
            reinterpret_cast<const unsigned char*>(bytes.data()), kNonceLength);
        if (!aes_gcm_open_in_place(application_key(), nonce, text))
            std::abort();
        texts.push_back(std::move(text));
    }
    return texts;
}

} // namespace

int main()
{
    // The environment is pointed at the temporary root before AppDirs is built, so save_book and
    // load_books work only under it.
    char pattern[] = "/tmp/quorvel-bench-XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern);
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    const AppDirs app;
    const auto floor_folder = root / "floor";
    std::filesystem::create_directories(floor_folder);

    // Save: one 1 MB record.
    const std::string big = record(1 << 20, 1);
    // One save before timing means every timed save replaces an existing book.
    if (!save_book(app, "book-1", big, std::nullopt))
        std::abort();
    const int save_runs = 60;
    double save = 0;
    double save_floor = 0;
    // Three rounds are run, and only the last round's medians are kept; the earlier rounds warm
    // the caches.
    for (int round = 0; round < 3; ++round) {
        save = median_ms(save_runs, [&] {
            if (!save_book(app, "book-1", big, std::nullopt))
                std::abort();
        });
        save_floor = median_ms(save_runs, [&] { floor_save(floor_folder / "book-1.bin", big); });
    }

    // Load: 200 books of about 200 kB each.
    std::filesystem::remove(root / "data" / "com.quorvel.desktop" / ".quorvel-books" / "book-1.qbk");
    std::filesystem::remove(floor_folder / "book-1.bin");
    std::vector<std::filesystem::path> floor_files;
    std::size_t library_bytes = 0;
    for (int index = 0; index < 200; ++index) {
        // Example: 200 * 1024 = 204800 bytes each, about 41.0 MB over 200 books.
        const std::string text = record(200 * 1024, index);
        library_bytes += text.size();
        if (!save_book(app, "book-" + std::to_string(index), text, std::nullopt))
            std::abort();
        floor_files.push_back(floor_folder / ("book-" + std::to_string(index) + ".bin"));
        // The same text is saved both ways, so both loads decrypt the same bytes.
        floor_save(floor_files.back(), text);
    }
    const int load_runs = 15;
    double load = 0;
    double load_floor = 0;
    std::size_t loaded = 0;
    // As with saves, only the last of two rounds is kept.
    for (int round = 0; round < 2; ++round) {
        load = median_ms(load_runs, [&] {
            auto books = load_books(app, std::nullopt);
            if (!books || books->size() != 200)
                std::abort();
            loaded = books->size();
        });
        load_floor = median_ms(load_runs, [&] {
            if (floor_load(floor_files).size() != 200)
                std::abort();
        });
    }

    std::printf("storage benchmark (median of %d saves, %d loads)\n", save_runs, load_runs);
    std::printf("  %-36s %9s %9s %7s %6s\n", "operation", "quorvel", "floor", "ratio", "goal");
    std::printf("  %-36s %7.2f ms %6.2f ms %6.2fx %5.1fx\n", "save_book, 1 MB record", save, save_floor,
        save / save_floor, 1.5);
    char label[64];
    std::snprintf(label, sizeof label, "load_books, %zu books, %.1f MB", loaded, library_bytes / 1e6);
    std::printf("  %-36s %7.2f ms %6.2f ms %6.2fx %5.1fx\n", label, load, load_floor, load / load_floor, 2.0);

    std::filesystem::remove_all(root);
    return 0;
}
