/*
 * Supplies the storage layer's cryptography through OpenSSL. The application key comes from a
 * build-time hex string that is checked and decoded at compile time. AES-256-GCM sealing goes
 * through GcmSealer, whose failure flag is sticky, so a caller can chain update and finish and
 * test the result once. Opening decrypts in place and checks the tag last. Because EVP takes int
 * lengths, both directions feed data in pieces of at most kChunk (2^30) bytes.
 */
#include "base/crypto.h"
#include "base/text.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <climits>
#include <memory>

#include "base/base64.h"

#ifndef QUORVEL_APP_KEY_HEX
#error "QUORVEL_APP_KEY_HEX must be defined by the build"
#endif

namespace quorvel {

namespace {

constexpr bool valid_key_hex(std::string_view hex)
{
    // Any length other than two digits per key byte, or any character that hex_digit_value rejects
    // with a negative value, fails the static_assert and stops compilation.
    if (hex.size() != kKeyLength * 2)
        return false;
    for (char digit : hex) {
        if (hex_digit_value(digit) < 0)
            return false;
    }
    return true;
}

constexpr Key decode_key_hex(std::string_view hex)
{
    Key key {};
    for (std::size_t index = 0; index < kKeyLength; ++index)
        key[index] = static_cast<unsigned char>(hex_digit_value(hex[2 * index]) * 16 + hex_digit_value(hex[2 * index + 1]));
    return key;
}

static_assert(valid_key_hex(QUORVEL_APP_KEY_HEX), "QUORVEL_APP_KEY_HEX must hold 64 hexadecimal digits");

constexpr Key kApplicationKey = decode_key_hex(QUORVEL_APP_KEY_HEX);

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// EVP takes int lengths; longer inputs go through in pieces.
constexpr std::size_t kChunk = std::size_t(1) << 30;

} // namespace

const Key& application_key()
{
    return kApplicationKey;
}

Sha256Digest sha256(std::span<const unsigned char> bytes)
{
    Sha256Digest digest {};
    SHA256(bytes.data(), bytes.size(), digest.data());
    return digest;
}

std::string key_fingerprint(std::span<const unsigned char, kKeyLength> key)
{
    const auto digest = sha256(key);
    return base64_encode(digest);
}

const std::string& application_key_fingerprint()
{
    static const std::string fingerprint = key_fingerprint(kApplicationKey);
    return fingerprint;
}

bool random_bytes(std::span<unsigned char> out)
{
    // Spans longer than INT_MAX are refused before the cast; RAND_bytes reports success with 1.
    return out.size() <= INT_MAX && RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

std::string random_uuid()
{
    std::array<unsigned char, 16> bytes {};
    if (!random_bytes(bytes))
        std::abort(); // No source of randomness left: nothing safe can be written.
    // Sets the version nibble to 4 and the top two bits of byte 8 to binary 10, the variant bits a
    // version-4 UUID carries.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping: 32 hex digits plus 4
        // hyphens make 36 characters.
        if (index == 4 || index == 6 || index == 8 || index == 10)
            text.push_back('-');
        text.push_back(kHex[bytes[index] >> 4]);
        text.push_back(kHex[bytes[index] & 0x0F]);
    }
    return text;
}

GcmSealer::GcmSealer(const Key& key, const Nonce& nonce)
    : m_context(EVP_CIPHER_CTX_new())
{
    // The cipher is chosen first with no key, then the nonce length is set, and only then are key
    // and nonce loaded; the && chain stops at the first failing call.
    m_ok = m_context && EVP_EncryptInit_ex(m_context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(m_context, EVP_CTRL_GCM_SET_IVLEN, kNonceLength, nullptr) == 1
        && EVP_EncryptInit_ex(m_context, nullptr, nullptr, key.data(), nonce.data()) == 1;
}

GcmSealer::~GcmSealer()
{
    EVP_CIPHER_CTX_free(m_context);
}

bool GcmSealer::update(const unsigned char* in, std::size_t length, unsigned char* out)
{
    while (m_ok && length > 0) {
        const int piece = static_cast<int>(std::min(length, kChunk));
        int written = 0;
        // GCM writes as many bytes as it reads, so any other count is a failure; once m_ok is
        // false, this loop and finish do nothing.
        m_ok = EVP_EncryptUpdate(m_context, out, &written, in, piece) == 1 && written == piece;
        in += piece;
        out += piece;
        length -= static_cast<std::size_t>(piece);
    }
    return m_ok;
}

bool GcmSealer::finish(unsigned char* tag)
{
    int final_length = 0;
    // In GCM the final call writes no bytes, so tag serves only as its output pointer before the
    // tag itself is fetched into it.
    m_ok = m_ok && EVP_EncryptFinal_ex(m_context, tag, &final_length) == 1 && final_length == 0
        && EVP_CIPHER_CTX_ctrl(m_context, EVP_CTRL_GCM_GET_TAG, kTagLength, tag) == 1;
    return m_ok;
}

bool aes_gcm_seal(const Key& key, const Nonce& nonce, std::string_view plaintext, std::string& out)
{
    GcmSealer sealer(key, nonce);
    const std::size_t start = out.size();
    bool sealed = false;
    const std::size_t total = start + plaintext.size() + kTagLength;
    // The lambda's size argument is not used: this standard library passes
    // the capacity there.
    out.resize_and_overwrite(total, [&](char* buffer, std::size_t) {
        auto* write = reinterpret_cast<unsigned char*>(buffer + start);
        sealed = sealer.update(reinterpret_cast<const unsigned char*>(plaintext.data()), plaintext.size(), write)
            && sealer.finish(write + plaintext.size());
        // On failure the string is cut back to start, leaving out as it was before the call.
        return sealed ? total : start;
    });
    return sealed;
}

bool aes_gcm_open_in_place(std::span<const unsigned char, kKeyLength> key,
    std::span<const unsigned char, kNonceLength> nonce, std::string& sealed)
{
    if (sealed.size() < kTagLength)
        return false;
    const std::size_t length = sealed.size() - kTagLength;
    auto* data = reinterpret_cast<unsigned char*>(sealed.data());

    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLength, nullptr) != 1
        || EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), nonce.data()) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagLength, data + length) != 1)
        return false;

    std::size_t done = 0;
    while (done < length) {
        const int piece = static_cast<int>(std::min(length - done, kChunk));
        int written = 0;
        // Input and output are the same pointer, so each piece is decrypted over itself.
        if (EVP_DecryptUpdate(context.get(), data + done, &written, data + done, piece) != 1 || written != piece)
            return false;
        done += static_cast<std::size_t>(piece);
    }
    int final_length = 0;
    // The tag is checked here; only after it passes is the string cut to the plaintext length.
    if (EVP_DecryptFinal_ex(context.get(), data + length, &final_length) != 1)
        return false;
    sealed.resize(length);
    return true;
}

void wipe(void* data, std::size_t length)
{
    // OPENSSL_cleanse overwrites the memory in a way the compiler does not remove as a dead store.
    OPENSSL_cleanse(data, length);
}

} // namespace quorvel
