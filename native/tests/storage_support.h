// Shared helpers of the storage tests: throwaway XDG directories and small
// file utilities.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/app_dirs.h"
#include "base/base64.h"
#include "base/crypto.h"
#include "storage/envelope.h"
#include "storage/records.h"

namespace quorvel::testing {

// A fresh HOME, XDG_CONFIG_HOME and XDG_DATA_HOME for one test, removed after.
class ThrowawayHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quorvel-storage-XXXXXX";
        root = mkdtemp(pattern);
        home = root / "home";
        config_home = root / "config";
        data_home = root / "data";
        std::filesystem::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
        setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        // No secret store unless a test starts one.
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root / "no-bus").string()).c_str(), 1);
    }

    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::filesystem::path config_dir() const { return config_home / "com.quorvel.desktop"; }
    std::filesystem::path books_dir() const { return data_home / "com.quorvel.desktop" / ".quorvel-books"; }
    std::filesystem::path storage_json() const { return config_dir() / "storage.json"; }

    AppDirs app;
    std::filesystem::path root;
    std::filesystem::path home;
    std::filesystem::path config_home;
    std::filesystem::path data_home;
};

inline std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void spit(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A book file's bytes: `text` sealed under the application key, as the
// program writes it.
inline std::string sealed(std::string_view text)
{
    return serialize_envelope(*encrypt_envelope(text));
}

// The written form of an envelope sealed under any key, as earlier versions
// sealed version-0 files with the device key. Version -1 leaves the key out.
inline std::string seal_with(const Key& key, std::string_view text, int key_version)
{
    Nonce nonce {};
    EXPECT_TRUE(random_bytes(nonce));
    std::string sealed;
    EXPECT_TRUE(aes_gcm_seal(key, nonce, text, sealed));
    std::string out = "{\"nonce\":\"" + base64_encode(nonce) + "\",\"cipher\":\"" + base64_encode(sealed)
        + "\",\"signature\":\"" + key_fingerprint(key) + "\"";
    if (key_version >= 0)
        out += ",\"key_version\":" + std::to_string(key_version);
    return out + "}";
}

} // namespace quorvel::testing
