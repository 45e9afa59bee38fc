// The two JSON records of the storage layer: `Envelope` (every encrypted file)
// and `Config` ("storage.json"). Written compact with their keys in a fixed
// order; read strictly: keys in any order, unknown keys ignored, a repeated
// key, a wrong type, a missing required key or trailing characters refused.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quorvel {

struct Envelope {
    std::string nonce;
    std::string cipher;
    std::string signature;
    unsigned key_version = 0; // absent counts as 0
};

// An envelope whose strings point into the text it was read from.
struct EnvelopeView {
    std::string_view nonce;
    std::string_view cipher;
    std::string_view signature;
    unsigned key_version = 0;
};

[[nodiscard]] inline EnvelopeView view_of(const Envelope& envelope)
{
    return {envelope.nonce, envelope.cipher, envelope.signature, envelope.key_version};
}

struct Config {
    std::string folder;
    bool managed = false;
    bool sync = false;
};

// The reader's messages end with " at line <l> column <c>".
[[nodiscard]] Result<Envelope> parse_envelope(std::string_view text);
[[nodiscard]] Result<Config> parse_config(std::string_view text);

// Recognises only the exact layout that `serialize_envelope` writes (white
// space around it allowed) without copying; anything else gives nothing and
// must go through `parse_envelope`. The strings are not checked: a caller
// that relies on the result must first see them decode as Base64, which
// proves they held no JSON escapes.
[[nodiscard]] bool parse_written_envelope(std::string_view text, EnvelopeView& out);

[[nodiscard]] std::string serialize_envelope(const Envelope& envelope);
[[nodiscard]] std::string serialize_config(const Config& config);

// The strict reader behind both records, for any record of known fields:
// strings, booleans, bytes (0 to 255), nested records and arrays of records.
enum class FieldType { String, Boolean, Byte, Record, RecordArray };

struct RecordSpec;

struct FieldSpec {
    std::string_view name;
    FieldType type;
    bool required;
    const RecordSpec* record = nullptr; // for Record and RecordArray
};

struct RecordSpec {
    std::string_view name; // as the messages name it: "expected struct <name>"
    std::span<const FieldSpec> fields;
};

struct FieldValue;

// The fields' values in the order of the record's fields.
struct RecordValue {
    std::vector<FieldValue> fields;
};

struct FieldValue {
    bool present = false;
    std::string text;
    bool flag = false;
    unsigned number = 0;
    std::vector<RecordValue> records; // one for a Record, the elements of a RecordArray
};

[[nodiscard]] Result<RecordValue> read_record(std::string_view text, const RecordSpec& record);

} // namespace quorvel
