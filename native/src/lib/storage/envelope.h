// Envelope encryption: sealing a text under the application key, opening an
// envelope with a given key, and opening a book file with the key its
// `key_version` selects.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/crypto.h"
#include "base/files.h"
#include "base/read_ahead.h"
#include "base/result.h"
#include "storage/records.h"
#include "storage/secret_store.h"

namespace quorvel {

inline constexpr const char* kForeignKeyMessage = "Book belongs to another device or sync key";
inline constexpr const char* kUndecryptableMessage = "Unable to decrypt book";
inline constexpr const char* kRetiredDeviceKeyMessage
    = "This backup uses the retired device key, which is unavailable. New backups restore automatically.";

// Seals `text` with a fresh nonce under the application key (key version 1).
// Nothing when the cipher refuses the input; callers word that themselves.
[[nodiscard]] std::optional<Envelope> encrypt_envelope(std::string_view text);

// The same, written at once as the envelope's compact JSON.
[[nodiscard]] std::optional<std::string> encrypt_envelope_json(std::string_view text);

// How many bytes `encrypt_envelope_json` writes for a text of `text_size` bytes.
[[nodiscard]] std::size_t envelope_json_size(std::size_t text_size);

// Opens an envelope with `key`: the fingerprint is compared before anything
// is decoded.
[[nodiscard]] Result<std::string> decrypt_envelope(const EnvelopeView& envelope, std::span<const unsigned char, kKeyLength> key);
[[nodiscard]] inline Result<std::string> decrypt_envelope(const Envelope& envelope, std::span<const unsigned char, kKeyLength> key)
{
    return decrypt_envelope(view_of(envelope), key);
}

// Parses envelope bytes and opens them with the application key. The parse
// failure and the opening failure are told apart so that callers can word
// them.
enum class OpenFailure { Parse, Decrypt };
struct OpenError {
    OpenFailure stage;
    std::string message;
};
[[nodiscard]] std::expected<std::string, OpenError> open_with_application_key(std::string_view bytes);

// Where the device key comes from: the secret store, or a stand-in.
using DeviceKeyReader = std::function<Result<Key>()>;

// The device key for the books of one read of the library: the first book
// that needs it asks, every other one waits for and shares that answer, so a
// locked store prompts once. The key is wiped when the read is over.
class SharedDeviceKey {
public:
    explicit SharedDeviceKey(DeviceKeyReader read = read_device_key);
    ~SharedDeviceKey();
    SharedDeviceKey(const SharedDeviceKey&) = delete;
    SharedDeviceKey& operator=(const SharedDeviceKey&) = delete;

    [[nodiscard]] const Result<Key>& get();

private:
    DeviceKeyReader m_read;
    std::once_flag m_asked;
    Result<Key> m_key;
};

// Reads a book file and opens it: key version 0 (or absent) with the device
// key, any other version with the application key. Without a shared key, the
// secret store is asked for this book alone.
[[nodiscard]] Result<std::string> decrypt_book(const std::filesystem::path& path, SharedDeviceKey& device_key);
[[nodiscard]] Result<std::string> decrypt_book(const std::filesystem::path& path);

// Reads and opens a book file as `decrypt_book` does, without ever asking the
// secret store, telling the identity of the open file its bytes were read
// from: nothing for a book that needs the device key, nor for a file that
// could not be read.
[[nodiscard]] std::optional<ReadAheadFile> decrypt_book_without_device_key(const std::filesystem::path& path);

} // namespace quorvel
