// Packs the web root into a C++ source: one raw Brotli stream per file, keyed
// by its path below the root with a leading "/", sorted for exact look-up.
// Also embeds the window icon's PNG bytes as they are.
//
// Each file is compressed once: the stream is kept in CACHE_DIR under the
// SHA-256 of the file's bytes and reused while the bytes stay the same, so
// editing one stylesheet does not compress a large bundle again. The source
// takes the streams in with the assembler's .incbin, so compiling it costs
// next to nothing whatever their size. Entries unused for a week are removed.
//
// usage: embed-assets WEB_ROOT ICON_PNG OUTPUT_CPP CACHE_DIR

#include <brotli/encode.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Part of every cache key: a change of the encoder's settings must not reuse
// streams made with the old ones.
constexpr const char* kEncoding = "br11w22";
constexpr auto kUnusedLifetime = std::chrono::hours(24 * 7);

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(fs::file_size(path), '\0');
    if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        throw std::runtime_error("cannot read " + path.string());
    return bytes;
}

// Writes beside the target and renames, so that a reader (another build
// sharing the cache) never sees half a file.
void write_file_atomically(const fs::path& target, const std::string& bytes)
{
    const fs::path temporary = target.string() + ".part" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush())
            throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, target);
}

std::string compress(const std::string& input)
{
    std::string output(BrotliEncoderMaxCompressedSize(input.size()) + 64, '\0');
    size_t size = output.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
            reinterpret_cast<const uint8_t*>(input.data()), &size, reinterpret_cast<uint8_t*>(output.data())))
        throw std::runtime_error("brotli compression failed");
    output.resize(size);
    return output;
}

std::string sha256_hex(const std::string& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string hex;
    for (unsigned char byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

// A string literal for C++ and for the assembler alike.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

struct Entry {
    std::string key;       // "/studio.css"
    fs::path stream;       // the compressed bytes in the cache
    std::uintmax_t size;   // of the compressed bytes
};

// The cached stream of `content`, made now if the cache lacks it.
Entry cached_stream(const fs::path& cache, const std::string& key, const std::string& content, bool& compressed)
{
    const fs::path stream = cache / (std::string(kEncoding) + "-" + sha256_hex(content) + ".br");
    std::error_code error;
    const auto size = fs::file_size(stream, error);
    if (!error) {
        fs::last_write_time(stream, fs::file_time_type::clock::now(), error);
        compressed = false;
        return { key, stream, size };
    }
    const std::string brotli = compress(content);
    write_file_atomically(stream, brotli);
    compressed = true;
    return { key, stream, brotli.size() };
}

void remove_unused(const fs::path& cache, const std::set<fs::path>& used)
{
    const auto oldest = fs::file_time_type::clock::now() - kUnusedLifetime;
    for (const auto& entry : fs::directory_iterator(cache)) {
        std::error_code error;
        if (!used.contains(entry.path()) && entry.is_regular_file(error) && entry.last_write_time(error) < oldest)
            fs::remove(entry.path(), error);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: embed-assets WEB_ROOT ICON_PNG OUTPUT_CPP CACHE_DIR\n";
        return 2;
    }
    try {
        const fs::path root = fs::canonical(argv[1]);
        const fs::path icon = fs::canonical(argv[2]);
        const fs::path cache = fs::absolute(argv[4]);
        fs::create_directories(cache);

        std::vector<std::pair<std::string, fs::path>> files;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file())
                continue;
            files.emplace_back("/" + fs::relative(entry.path(), root).generic_string(), entry.path());
        }
        std::sort(files.begin(), files.end());

        std::vector<Entry> entries;
        std::set<fs::path> used;
        std::size_t plain = 0, packed = 0, made = 0;
        for (const auto& [key, path] : files) {
            const std::string content = read_file(path);
            bool compressed = false;
            entries.push_back(cached_stream(cache, key, content, compressed));
            used.insert(entries.back().stream);
            plain += content.size();
            packed += entries.back().size;
            made += compressed ? 1 : 0;
        }
        remove_unused(cache, used);

        std::ostringstream out;
        out << "// Generated by tools/embed-assets.cpp. Do not edit.\n"
               "#include \"shell/embedded_assets.h\"\n\n"
               "#include <cstddef>\n\n"
               "asm(\".pushsection .rodata.quorvel_assets, \\\"a\\\"\\n\"\n";
        const auto incbin = [&](const std::string& label, const fs::path& path) {
            out << "    \"" << label << ":\\n\"\n"
                << "    \".incbin \" " << quoted(quoted(path.string())) << " \"\\n\"\n";
        };
        for (std::size_t i = 0; i < entries.size(); ++i)
            incbin("quorvel_asset_" + std::to_string(i), entries[i].stream);
        incbin("quorvel_window_icon", icon);
        out << "    \".popsection\\n\");\n\n"
               "extern \"C\" {\n";
        for (std::size_t i = 0; i < entries.size(); ++i)
            out << "extern const char quorvel_asset_" << i << "[];\n";
        out << "extern const char quorvel_window_icon[];\n"
               "}\n\n"
               "namespace quorvel {\n\n"
               "static const EmbeddedAsset kAssets[] = {\n";
        for (std::size_t i = 0; i < entries.size(); ++i)
            out << "    { " << quoted(entries[i].key) << ", { quorvel_asset_" << i << ", " << entries[i].size << "u } },\n";
        out << "};\n\n"
               "std::span<const EmbeddedAsset> embedded_assets() { return kAssets; }\n\n"
               "std::string_view embedded_window_icon() { return { quorvel_window_icon, "
            << fs::file_size(icon) << "u }; }\n\n"
               "} // namespace quorvel\n";

        write_file_atomically(argv[3], out.str());
        std::cout << "embedded " << files.size() << " files: " << plain << " bytes as " << packed << " bytes ("
                  << made << " compressed now, " << files.size() - made << " from the cache)\n";
    } catch (const std::exception& error) {
        std::cerr << "embed-assets: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
