/*
 * Tests the sealed envelope that book files are stored in: predicting its written size, sealing
 * and opening with the application key, its compact JSON layout, and how damaged or foreign
 * envelopes are refused. Opening goes through decrypt_book on a real file in a throwaway home
 * where a case needs one, and through parse_envelope and decrypt_envelope directly elsewhere. The
 * strict record reader is also checked for what may surround a record, with both envelopes and the
 * storage config record, and the config record's own fields and written form are checked last.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/crypto.h"
#include "storage/envelope.h"
#include "storage/records.h"
#include "storage_support.h"

namespace quorvel {
namespace {

using testing::ThrowawayHome;

// Seals and writes out text; a failed seal is reported with EXPECT, since ASSERT cannot be used in
// a function that returns a value.
std::string sealed_text(std::string_view text)
{
    auto envelope = encrypt_envelope(text);
    EXPECT_TRUE(envelope);
    return serialize_envelope(*envelope);
}

// What a book file holding `bytes` opens to: its text or its message.
std::string open_file_bytes(const std::filesystem::path& folder, const std::string& bytes)
{
    // Each call rewrites the same file, and a success is prefixed text: so that it cannot be
    // mistaken for an error message.
    const auto path = folder / "book.qbk";
    testing::spit(path, bytes);
    auto result = decrypt_book(path);
    return result ? "text:" + *result : result.error();
}

// Replaces the first occurrence of the pattern; a missing pattern is reported as a test failure.
std::string replace_once(std::string text, std::string_view from, std::string_view to)
{
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// The size a save is judged by before it seals anything: every length of
// the last Base64 group, and texts of several sealing pieces.
TEST(Envelope, WrittenSizeIsKnownFromTheTextSize)
{
    // 0 to 5 cover each remainder of the length divided by three, and so each length of the last
    // Base64 group.
    for (const std::size_t size : {0, 1, 2, 3, 4, 5, 100, 3 * 16 * 1024, 3 * 16 * 1024 + 1, 200001}) {
        const std::string text(size, 'x');
        // Both the direct JSON writer and sealing followed by serializing must produce exactly the
        // predicted length.
        EXPECT_EQ(envelope_json_size(size), encrypt_envelope_json(text)->size()) << size;
        EXPECT_EQ(envelope_json_size(size), sealed_text(text).size()) << size;
    }
}

TEST(Envelope, SealsAndOpensWithTheApplicationKey)
{
    const std::string text = "{\"book\":{\"id\":\"book-1\",\"title\":\"Ünïcode ✓\"}}";
    const auto first = *encrypt_envelope(text);
    const auto second = *encrypt_envelope(text);

    EXPECT_EQ(first.key_version, 1u);
    // A 16-character nonce, which is 12 bytes in Base64.
    EXPECT_EQ(first.nonce.size(), 16u);
    // Cipher length is the Base64 length of the text plus 16 bytes: for the empty text, 16 bytes
    // encode to 24 characters, as checked below.
    EXPECT_EQ(first.cipher.size(), 4 * ((text.size() + 16 + 2) / 3));
    // The signature is a 44-character Base64 key fingerprint, the same for every envelope sealed
    // with one key; only nonce and cipher change per seal.
    EXPECT_EQ(first.signature.size(), 44u);
    EXPECT_EQ(first.signature.back(), '=');
    EXPECT_EQ(first.signature, key_fingerprint(application_key()));
    EXPECT_EQ(first.signature, second.signature);
    EXPECT_NE(first.nonce, second.nonce);
    EXPECT_NE(first.cipher, second.cipher);

    EXPECT_EQ(decrypt_envelope(first, application_key()), text);
    // Serializing and parsing back keeps the envelope openable.
    const auto reparsed = parse_envelope(serialize_envelope(second));
    ASSERT_TRUE(reparsed) << reparsed.error();
    EXPECT_EQ(decrypt_envelope(*reparsed, application_key()), text);

    const auto empty = *encrypt_envelope("");
    EXPECT_EQ(empty.cipher.size(), 24u);
    EXPECT_EQ(decrypt_envelope(empty, application_key()), "");
}

TEST(Envelope, WritesCompactJsonInKeyOrder)
{
    // Keys come in a fixed order, nonce, cipher, signature, key_version, with no spaces, and new
    // envelopes carry version 1.
    const auto written = sealed_text("x");
    EXPECT_TRUE(written.starts_with("{\"nonce\":\"")) << written;
    EXPECT_NE(written.find("\",\"cipher\":\""), std::string::npos);
    EXPECT_NE(written.find("\",\"signature\":\""), std::string::npos);
    EXPECT_TRUE(written.ends_with("\",\"key_version\":1}")) << written;
}

// The signature is compared with the key's fingerprint first, so a foreign key is refused even
// when the nonce is not valid Base64.
TEST(Envelope, RefusesAnotherKeyBeforeDecodingAnything)
{
    Key other {};
    other.fill(7);
    auto envelope = *encrypt_envelope("secret");
    EXPECT_EQ(decrypt_envelope(envelope, other).error(), kForeignKeyMessage);
    envelope.nonce = "not base64 at all";
    EXPECT_EQ(decrypt_envelope(envelope, other).error(), kForeignKeyMessage);
}

// Opening checks that the plaintext is UTF-8; the message gives how many bytes were judged invalid
// and where they start, or that a sequence was cut off at the end.
TEST(Envelope, RefusesNonUtf8Plaintext)
{
    EXPECT_EQ(decrypt_envelope(*encrypt_envelope("ok\xff"), application_key()).error(),
        "invalid utf-8 sequence of 1 bytes from index 2");
    EXPECT_EQ(decrypt_envelope(*encrypt_envelope("a\xe2\x82"), application_key()).error(),
        "incomplete utf-8 byte sequence from index 1");
    EXPECT_EQ(decrypt_envelope(*encrypt_envelope("\xed\xa0\x80"), application_key()).error(),
        "invalid utf-8 sequence of 1 bytes from index 0");
    EXPECT_EQ(decrypt_envelope(*encrypt_envelope("\xf0\x9f\x98x"), application_key()).error(),
        "invalid utf-8 sequence of 3 bytes from index 0");
}

class BookFile : public ThrowawayHome {};

// Each case damages a freshly written envelope of the text "hello!" and
// names what opening the file must give.
TEST_F(BookFile, OpensOrRefusesDamagedEnvelopes)
{
    const std::string good = sealed_text("hello!");
    const auto envelope = *parse_envelope(good);
    const std::string nonce_field = "\"nonce\":\"" + envelope.nonce + "\"";
    const std::string cipher_field = "\"cipher\":\"" + envelope.cipher + "\"";
    const std::string signature_field = "\"signature\":\"" + envelope.signature + "\"";
    // One character changed in the signature, so it no longer matches the key.
    std::string other_signature = envelope.signature;
    other_signature[0] = other_signature[0] == 'A' ? 'B' : 'A';
    // One character of the cipher changed, which keeps it valid Base64 but fails authentication.
    std::string flipped_cipher = envelope.cipher;
    flipped_cipher[3] = flipped_cipher[3] == 'A' ? 'B' : 'A';
    // Trailing '=' removed, which the decoder refuses as bad padding.
    std::string unpadded_cipher = envelope.cipher;
    while (unpadded_cipher.back() == '=')
        unpadded_cipher.pop_back();
    // Cipher text with the JSON escape "\/" in place of "/" (or an escaped
    // first letter): the same record for any JSON reader.
    std::string escaped_cipher = envelope.cipher;
    if (const auto slash = escaped_cipher.find('/'); slash != std::string::npos)
        escaped_cipher.replace(slash, 1, "\\/");
    else
        escaped_cipher.replace(0, 1, "\\u00" + std::to_string(int(escaped_cipher[0]) / 16) + "0123456789abcdef"[escaped_cipher[0] % 16]);
    // The three string fields without key_version, for records that vary only that field.
    const std::string head = "{" + nonce_field + "," + cipher_field + "," + signature_field;

    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
    };
    // An escaped \n in the nonce becomes a line feed before Base64 decoding, which refuses byte 10
    // at offset 8. Nonces of 11 or 13 bytes decode but cannot open, as does a cipher under 16
    // bytes. An absent key_version is handled like 0.
    const std::vector<Case> cases {
        {"as written", good, "text:hello!"},
        {"white space and line ends around", " \n\t" + good + "\r\n ", "text:hello!"},
        {"keys in another order with extra keys", "{\"extra\":[1,{\"a\":null}]," + signature_field + ",\"key_version\":7,"
                + cipher_field + "," + nonce_field + ",\"more\":\"x\"}",
            "text:hello!"},
        {"escaped cipher", replace_once(good, envelope.cipher, escaped_cipher), "text:hello!"},
        {"signature off by one character", replace_once(good, envelope.signature, other_signature),
            kForeignKeyMessage},
        {"foreign signature and broken nonce", replace_once(replace_once(good, envelope.signature, other_signature), envelope.nonce, "!!"),
            kForeignKeyMessage},
        {"right signature, malformed nonce", replace_once(good, envelope.nonce, "AAAA!AAAAAAAAAAA"),
            "Invalid symbol 33, offset 4."},
        {"nonce with a line break", replace_once(good, envelope.nonce, envelope.nonce.substr(0, 8) + "\\n" + envelope.nonce.substr(8, 7)),
            "Invalid symbol 10, offset 8."},
        {"nonce of 11 bytes", replace_once(good, envelope.nonce, base64_encode(std::string(11, 'n'))), kUndecryptableMessage},
        {"nonce of 13 bytes", replace_once(good, envelope.nonce, base64_encode(std::string(13, 'n'))), kUndecryptableMessage},
        {"cipher altered", replace_once(good, envelope.cipher, flipped_cipher), kUndecryptableMessage},
        {"cipher shorter than the tag", replace_once(good, envelope.cipher, base64_encode(std::string(15, 'c'))), kUndecryptableMessage},
        {"cipher without its padding", replace_once(good, envelope.cipher, unpadded_cipher), "Invalid padding"},
        {"key_version 256", head + ",\"key_version\":256}",
            "invalid value: integer `256`, expected u8 at line 1 column " + std::to_string(head.size() + 18)},
        {"key_version -1", head + ",\"key_version\":-1}",
            "invalid value: integer `-1`, expected u8 at line 1 column " + std::to_string(head.size() + 17)},
        {"key_version quoted", head + ",\"key_version\":\"1\"}",
            "invalid type: string \"1\", expected u8 at line 1 column " + std::to_string(head.size() + 18)},
        {"key_version null", head + ",\"key_version\":null}",
            "invalid type: null, expected u8 at line 1 column " + std::to_string(head.size() + 19)},
        {"trailing text", good + " x", "trailing characters at line 1 column " + std::to_string(good.size() + 2)},
        {"second object", good + "{}", "trailing characters at line 1 column " + std::to_string(good.size() + 1)},
        {"missing nonce", "{" + cipher_field + ",\n" + signature_field + "}",
            "missing field `nonce` at line 2 column " + std::to_string(signature_field.size() + 1)},
        {"duplicate cipher", "{" + cipher_field + ", \"cipher\" : \"x\"}",
            "duplicate field `cipher` at line 1 column " + std::to_string(cipher_field.size() + 12)},
        {"nonce of the wrong type", "{\"nonce\":12,\"cipher\":\"\"}", "invalid type: integer `12`, expected a string at line 1 column 11"},
        {"nonce as an object", "{\"nonce\":{}}", "invalid type: map, expected a string at line 1 column 9"},
        {"an array", "[]", "invalid type: sequence, expected struct Envelope at line 1 column 0"},
        {"empty file", "", "EOF while parsing a value at line 1 column 0"},
        {"cut short", good.substr(0, 20), "EOF while parsing a string at line 1 column 20"},
        {"key_version 0 without a secret store", replace_once(good, "\"key_version\":1", "\"key_version\":0"),
            kRetiredDeviceKeyMessage},
        {"key_version absent without a secret store", head + "}", kRetiredDeviceKeyMessage},
    };
    // Messages count lines from 1 and give the column where reading stopped: for key_version 256
    // it is head.size() + 18, the last digit of ,"key_version":256; for trailing text it is the x.
    for (const auto& entry : cases)
        EXPECT_EQ(open_file_bytes(root, entry.bytes), entry.expected) << entry.name;

    // A missing file gives the operating system's message.
    EXPECT_EQ(decrypt_book(root / "missing.qbk").error(), "No such file or directory (os error 2)");
}

TEST(Envelope, WrittenJsonMatchesTheRecord)
{
    // Lengths at and around 49152, twice it less 16, and a large text; parsing the written JSON
    // and serializing it again must give the same bytes.
    for (const std::size_t length : {0, 1, 49151, 49152, 49153, 49152 * 2 - 16, 300001}) {
        const std::string text(length, 'q');
        const auto written = encrypt_envelope_json(text);
        ASSERT_TRUE(written);
        const auto envelope = parse_envelope(*written);
        ASSERT_TRUE(envelope) << envelope.error();
        EXPECT_EQ(serialize_envelope(*envelope), *written);
        EXPECT_EQ(envelope->cipher.size(), 4 * ((length + 16 + 2) / 3));
        EXPECT_EQ(decrypt_envelope(*envelope, application_key()), text) << length;
    }
}

// Only space, tab, line feed and carriage return may surround the object; a
// NUL byte or a byte-order mark is read like any other character, and the
// position is where reading stopped.
TEST(Records, ReadOnlyWhatIsThere)
{
    using namespace std::string_literals;
    const std::string envelope = sealed_text("hello!");
    const std::string config = "{\"folder\":\"/a\",\"sync\":true}";
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
    };
    const std::vector<Case> envelopes {
        {"NUL and text after", envelope + "\0junk"s, "trailing characters at line 1 column " + std::to_string(envelope.size() + 1)},
        {"NUL on the next line", envelope + "\n\0"s, "trailing characters at line 2 column 1"},
        {"byte-order mark before", bom + envelope, "expected value at line 1 column 1"},
        {"NUL first", "\0"s + envelope, "expected value at line 1 column 1"},
        {"NUL inside the nonce", "{\"nonce\":\"\0AAAA\",\"cipher\":\"\",\"signature\":\"\"}"s,
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
        {"NUL where a key belongs", "{\0}"s, "key must be a string at line 1 column 2"},
    };
    for (const auto& entry : envelopes) {
        const auto result = parse_envelope(entry.bytes);
        EXPECT_EQ(result ? "read" : result.error(), entry.expected) << entry.name;
    }

    // The config record follows the same rules, and the allowed white space around it still reads.
    const std::vector<Case> configs {
        {"NUL and text after", config + "\0{}"s, "trailing characters at line 1 column " + std::to_string(config.size() + 1)},
        {"byte-order mark before", bom + config, "expected value at line 1 column 1"},
        {"NUL first", "\0"s + config, "expected value at line 1 column 1"},
        {"white space around", " \t\r\n" + config + "\n", "read"},
    };
    for (const auto& entry : configs) {
        const auto result = parse_config(entry.bytes);
        EXPECT_EQ(result ? "read" : result.error(), entry.expected) << entry.name;
    }
}

// Unknown members are skipped, an absent managed reads as false, and escapes in the folder are
// decoded.
TEST(ConfigRecord, ReadsStrictly)
{
    const auto config = parse_config(" {\"sync\":true,\"other\":{\"x\":[]},\"folder\":\"/a \\\"b\\\"\"}\n");
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->folder, "/a \"b\"");
    EXPECT_FALSE(config->managed);
    EXPECT_TRUE(config->sync);

    // Missing sync is reported at column 15, the closing brace, once the whole object is read.
    EXPECT_EQ(parse_config("{\"folder\":\"/a\"}").error(), "missing field `sync` at line 1 column 15");
    EXPECT_EQ(parse_config("{\"folder\":\"/a\",\"sync\":\"no\"}").error(),
        "invalid type: string \"no\", expected a boolean at line 1 column 26");
    EXPECT_EQ(parse_config("{\"folder\":1,\"sync\":false}").error(),
        "invalid type: integer `1`, expected a string at line 1 column 11");
    // A repeated member is refused rather than one of its values being kept.
    EXPECT_EQ(parse_config("{\"sync\":false,\"sync\":false,\"folder\":\"\"}").error(),
        "duplicate field `sync` at line 1 column 20");
    EXPECT_EQ(parse_config("not json").error().substr(0, 14), "expected value");

    // Fields are folder, managed, sync. Writing keeps non-ASCII text as is, escapes the quote and
    // line end, and orders keys alphabetically.
    const Config written {"/home/ü/\"q\"\n", true, false};
    EXPECT_EQ(serialize_config(written), "{\"folder\":\"/home/ü/\\\"q\\\"\\n\",\"managed\":true,\"sync\":false}");
    const auto back = parse_config(serialize_config(written));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->folder, written.folder);
    EXPECT_TRUE(back->managed);
}

} // namespace
} // namespace quorvel
