// The two JSON records of the storage layer: `Envelope` (every encrypted file)
// and `Config` ("storage.json"). Written compact with their keys in a fixed
// order; read strictly: keys in any order, unknown keys ignored, a repeated
// key, a wrong type, a missing required key or trailing characters refused.
#pragma once

#include <string>
#include <string_view>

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

} // namespace quorvel
