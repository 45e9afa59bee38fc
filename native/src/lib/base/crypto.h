// The cryptographic pieces of the storage layer, served by OpenSSL: AES-256-GCM,
// SHA-256, random bytes, the application key and key fingerprints.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct evp_cipher_ctx_st;

namespace quorvel {

inline constexpr std::size_t kKeyLength = 32;
inline constexpr std::size_t kNonceLength = 12;
inline constexpr std::size_t kTagLength = 16;

using Key = std::array<unsigned char, kKeyLength>;
using Nonce = std::array<unsigned char, kNonceLength>;

// The build's fixed application key (the QUORVEL_APP_KEY build setting).
// Never print or log it.
[[nodiscard]] const Key& application_key();

using Sha256Digest = std::array<unsigned char, 32>;
[[nodiscard]] Sha256Digest sha256(std::span<const unsigned char> bytes);

// Base64 of the SHA-256 of the key bytes: 44 characters.
[[nodiscard]] std::string key_fingerprint(std::span<const unsigned char, kKeyLength> key);
[[nodiscard]] const std::string& application_key_fingerprint();

// Fills `out` from the operating system seeded generator; false if it fails.
[[nodiscard]] bool random_bytes(std::span<unsigned char> out);

// A random version-4 UUID in its lower-case hyphenated form.
[[nodiscard]] std::string random_uuid();

// AES-256-GCM sealing in pieces, for callers that encode as they go.
class GcmSealer {
public:
    GcmSealer(const Key& key, const Nonce& nonce);
    ~GcmSealer();
    GcmSealer(const GcmSealer&) = delete;
    GcmSealer& operator=(const GcmSealer&) = delete;

    // Encrypts `length` bytes into `out` (the same length); false on failure.
    [[nodiscard]] bool update(const unsigned char* in, std::size_t length, unsigned char* out);
    // Writes the 16-byte tag; false on failure.
    [[nodiscard]] bool finish(unsigned char* tag);

private:
    ::evp_cipher_ctx_st* m_context;
    bool m_ok;
};

// Seals `plaintext` and appends ciphertext and tag to `out`; false when the
// cipher refuses the input.
[[nodiscard]] bool aes_gcm_seal(const Key& key, const Nonce& nonce, std::string_view plaintext, std::string& out);

// Opens ciphertext-and-tag in place: on success `sealed` holds the plaintext.
[[nodiscard]] bool aes_gcm_open_in_place(std::span<const unsigned char, kKeyLength> key,
    std::span<const unsigned char, kNonceLength> nonce, std::string& sealed);

// Overwrites memory that held key material.
void wipe(void* data, std::size_t length);

} // namespace quorvel
