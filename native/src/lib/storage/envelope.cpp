#include "storage/envelope.h"

#include <array>

#include "base/base64.h"
#include "base/files.h"
#include "base/text.h"
#include "storage/secret_store.h"

namespace quorvel {

namespace {

// Where opening stopped, so that the fast reading of a written envelope can
// tell whether its shortcut is proven sound.
enum class OpenStage { Fingerprint, Decode, Decrypt, Text, Done };

Result<std::string> open_envelope(const EnvelopeView& envelope, std::span<const unsigned char, kKeyLength> key, OpenStage& stage)
{
    stage = OpenStage::Fingerprint;
    if (envelope.signature != key_fingerprint(key))
        return failure(kForeignKeyMessage);

    stage = OpenStage::Decode;
    auto nonce = QV_TRY(base64_decode(envelope.nonce));
    auto sealed = QV_TRY(base64_decode(envelope.cipher));

    stage = OpenStage::Decrypt;
    if (nonce.size() != kNonceLength)
        return failure(kUndecryptableMessage);
    const std::span<const unsigned char, kNonceLength> nonce_bytes(
        reinterpret_cast<const unsigned char*>(nonce.data()), kNonceLength);
    if (!aes_gcm_open_in_place(key, nonce_bytes, sealed))
        return failure(kUndecryptableMessage);

    stage = OpenStage::Text;
    QV_CHECK(check_utf8(sealed));
    stage = OpenStage::Done;
    return sealed;
}

// Once the key check and both Base64 decodings have passed, the strings held
// only Base64 symbols, so the shortcut read them exactly as the full reader
// would have: every later outcome stands. Earlier failures are decided again
// by the full reader, whose messages take precedence.
bool shortcut_stands(OpenStage stage)
{
    return stage == OpenStage::Decrypt || stage == OpenStage::Text || stage == OpenStage::Done;
}

// What opening a book file's bytes gives; nothing only when the bytes need
// the device key and there is none to ask for.
std::optional<Result<std::string>> open_book_bytes(const std::string& bytes, SharedDeviceKey* device_key)
{
    EnvelopeView written;
    if (parse_written_envelope(bytes, written) && written.key_version != 0) {
        OpenStage stage;
        auto text = open_envelope(written, application_key(), stage);
        if (shortcut_stands(stage))
            return text;
    }

    const auto envelope = QV_TRY(parse_envelope(bytes));
    if (envelope.key_version != 0)
        return decrypt_envelope(envelope, application_key());

    if (!device_key)
        return std::nullopt;
    const auto& key = device_key->get();
    if (!key)
        return failure(kRetiredDeviceKeyMessage);
    auto text = decrypt_envelope(envelope, *key);
    if (!text)
        return failure(kRetiredDeviceKeyMessage);
    return text;
}

} // namespace

std::optional<Envelope> encrypt_envelope(std::string_view text)
{
    Nonce nonce {};
    if (!random_bytes(nonce))
        return std::nullopt;
    std::string sealed;
    if (!aes_gcm_seal(application_key(), nonce, text, sealed))
        return std::nullopt;
    Envelope envelope;
    envelope.nonce = base64_encode(nonce);
    envelope.cipher = base64_encode(sealed);
    envelope.signature = application_key_fingerprint();
    envelope.key_version = 1;
    return envelope;
}

std::optional<std::string> encrypt_envelope_json(std::string_view text)
{
    Nonce nonce {};
    if (!random_bytes(nonce))
        return std::nullopt;
    GcmSealer sealer(application_key(), nonce);
    const std::string& signature = application_key_fingerprint();

    std::string out;
    out.reserve(80 + (text.size() + kTagLength + 2) / 3 * 4 + signature.size());
    out += "{\"nonce\":\"";
    base64_encode_into(nonce, out);
    out += "\",\"cipher\":\"";
    // Encrypt a cache-sized piece at a time and encode it while it is warm;
    // pieces are whole multiples of three bytes so that no padding falls
    // inside the text.
    constexpr std::size_t kPiece = 3 * 16 * 1024;
    std::array<unsigned char, kPiece + kTagLength> buffer;
    const auto* read = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t remaining = text.size();
    while (remaining >= kPiece) {
        if (!sealer.update(read, kPiece, buffer.data()))
            return std::nullopt;
        base64_encode_into(std::span(buffer.data(), kPiece), out);
        read += kPiece;
        remaining -= kPiece;
    }
    if (!sealer.update(read, remaining, buffer.data()) || !sealer.finish(buffer.data() + remaining))
        return std::nullopt;
    base64_encode_into(std::span(buffer.data(), remaining + kTagLength), out);
    out += "\",\"signature\":\"";
    out += signature;
    out += "\",\"key_version\":1}";
    return out;
}

std::size_t envelope_json_size(std::size_t text_size)
{
    constexpr std::size_t kNonceText = (kNonceLength + 2) / 3 * 4;
    constexpr std::size_t kSignatureText = 44;
    constexpr std::size_t kNames = std::string_view("{\"nonce\":\"\",\"cipher\":\"\",\"signature\":\"\",\"key_version\":1}").size();
    return kNames + kNonceText + (text_size + kTagLength + 2) / 3 * 4 + kSignatureText;
}

Result<std::string> decrypt_envelope(const EnvelopeView& envelope, std::span<const unsigned char, kKeyLength> key)
{
    OpenStage stage;
    return open_envelope(envelope, key, stage);
}

std::expected<std::string, OpenError> open_with_application_key(std::string_view bytes)
{
    EnvelopeView written;
    if (parse_written_envelope(bytes, written)) {
        OpenStage stage;
        auto text = open_envelope(written, application_key(), stage);
        if (shortcut_stands(stage)) {
            if (text)
                return std::move(*text);
            return std::unexpected(OpenError {OpenFailure::Decrypt, std::move(text.error())});
        }
    }
    auto envelope = parse_envelope(bytes);
    if (!envelope)
        return std::unexpected(OpenError {OpenFailure::Parse, std::move(envelope.error())});
    auto text = decrypt_envelope(*envelope, application_key());
    if (!text)
        return std::unexpected(OpenError {OpenFailure::Decrypt, std::move(text.error())});
    return std::move(*text);
}

SharedDeviceKey::SharedDeviceKey(DeviceKeyReader read)
    : m_read(std::move(read))
{
}

SharedDeviceKey::~SharedDeviceKey()
{
    if (m_key)
        wipe(m_key->data(), m_key->size());
}

const Result<Key>& SharedDeviceKey::get()
{
    std::call_once(m_asked, [this] {
        // The answer is copied in and its own copy wiped at once.
        Result<Key> read = m_read();
        m_key = read;
        if (read)
            wipe(read->data(), read->size());
    });
    return m_key;
}

Result<std::string> decrypt_book(const std::filesystem::path& path, SharedDeviceKey& device_key)
{
    const auto bytes = QV_TRY(read_file(path));
    return *open_book_bytes(bytes, &device_key);
}

Result<std::string> decrypt_book(const std::filesystem::path& path)
{
    SharedDeviceKey device_key;
    return decrypt_book(path, device_key);
}

std::optional<ReadAheadFile> decrypt_book_without_device_key(const std::filesystem::path& path)
{
    FileIdentity identity;
    const auto bytes = read_file(path, identity);
    if (!bytes)
        return std::nullopt;
    auto text = open_book_bytes(*bytes, nullptr);
    if (!text)
        return std::nullopt;
    return ReadAheadFile {identity, std::move(*text)};
}

} // namespace quorvel
