/*
 * Tests `base64_decode` against a table of exact results and error messages, and checks round
 * trips through `base64_encode`. For a long input, the encoder's output must match OpenSSL's
 * `EVP_EncodeBlock`. A single bad character at chosen offsets must be reported at exactly that
 * offset.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/base64.h"

namespace quorvel {
namespace {

TEST(Base64, DecodesStrictly)
{
    struct Case {
        std::string text;
        // The leading "=" keeps a successful decode apart from an error message. An empty input
        // must therefore give exactly "=".
        std::string expected; // "=" then the bytes, or the message
    };
    const std::vector<Case> cases {
        {"", "="},
        {"Zg==", "=f"},
        {"Zm8=", "=fo"},
        {"Zm9v", "=foo"},
        {"Zm9vYmFy", "=foobar"},
        {"Zg", "Invalid padding"},
        {"Zg=", "Invalid padding"},
        {"Z", "Invalid input length: 1"},
        {"Zm9vY", "Invalid input length: 5"},
        {"Zh==", "Invalid last symbol 104, offset 1."},
        {"Zm9=", "Invalid last symbol 57, offset 2."},
        {"Zm9v\n", "Invalid symbol 10, offset 4."},
        {"Zm 9v", "Invalid symbol 32, offset 2."},
        {"Z===", "Invalid symbol 61, offset 1."},
        {"Zg==Zg==", "Invalid symbol 61, offset 2."},
        {"Zm9vYg=a", "Invalid symbol 61, offset 6."},
        {"Zm-v", "Invalid symbol 45, offset 2."},
    };
    for (const auto& entry : cases) {
        const auto decoded = base64_decode(entry.text);
        EXPECT_EQ(decoded ? "=" + *decoded : decoded.error(), entry.expected) << entry.text;
    }
    // Lengths 0 through 39 cover every remainder modulo 3 several times. The byte values come from
    // `index * 37 + length` and wrap within `char`.
    for (std::size_t length = 0; length < 40; ++length) {
        std::string bytes;
        for (std::size_t index = 0; index < length; ++index)
            bytes.push_back(static_cast<char>(index * 37 + length));
        EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
    }
}

TEST(Base64, LongInputsTakeTheFastPathSoundly)
{
    std::string bytes;
    // A fixed seed and a linear congruential step make the data the same on every run. The top
    // byte of the state gives each data byte.
    std::uint32_t state = 12345;
    for (int index = 0; index < 100003; ++index) {
        state = state * 1103515245u + 12345u;
        bytes.push_back(static_cast<char>(state >> 24));
    }
    // Lengths just below, at and just above multiples of 24 and 96, plus a few larger ones,
    // exercise both the long-input path and the tail after it.
    for (const std::size_t length : {0, 23, 24, 25, 48, 95, 96, 97, 1000, 100003}) {
        const auto slice = bytes.substr(0, length);
        EXPECT_EQ(base64_decode(base64_encode(slice)), slice) << length;
    }
    std::string text = base64_encode(bytes);
    // The buffer holds 4 groups per 3 bytes, rounded up, plus the NUL that `EVP_EncodeBlock`
    // writes. Resizing to the returned length drops that NUL.
    std::string reference(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    reference.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(reference.data()),
        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size())));
    EXPECT_EQ(text, reference);
    // Every offset must lie inside the encoded text. 100003 bytes encode to 4 × 33335 = 133340
    // characters, so 133333 is in range.
    for (const std::size_t offset : {5, 31, 32, 63, 4000, 133333}) {
        std::string damaged = text;
        damaged[offset] = '.';
        EXPECT_EQ(base64_decode(damaged).error(), "Invalid symbol 46, offset " + std::to_string(offset) + ".");
    }
}

} // namespace
} // namespace quorvel
