/*
 * Reads JSON into records described by field tables, and writes and reads back envelopes and
 * configs. RecordReader is a SAX handler for nlohmann's parser. A stack of frames follows the open
 * objects and arrays, each known field is type-checked against its FieldSpec, and values under
 * unknown keys are skipped. The text goes in through TrackingIterator, which remembers the
 * furthest character read so that each error carries a line and column. parse_written_envelope is
 * a fast path that accepts only the compact key order and spacing that serialize_envelope writes.
 */
#include "storage/records.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <span>
#include <vector>

namespace quorvel {

namespace {

using Json = nlohmann::json;

// The wording for the "expected" side of type errors. For example, a Byte field reads "expected
// u8" and a Record field reads "expected struct Envelope".
std::string expected_text(const FieldSpec& field)
{
    switch (field.type) {
    case FieldType::String:
        return "a string";
    case FieldType::Boolean:
        return "a boolean";
    case FieldType::Byte:
        return "u8";
    case FieldType::Record:
        return "struct " + std::string(field.record->name);
    case FieldType::RecordArray:
        return "a sequence";
    }
    return "";
}

bool is_json_space(char character)
{
    return character == ' ' || character == '\t' || character == '\n' || character == '\r';
}

// Reads the text through nlohmann's parser while remembering how far it has
// read, so that every message can carry a line and column.
class TrackingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackingIterator() = default;
    // Only the first iterator gets the furthest pointer. The end iterator gets null, so stepping
    // or comparing it never moves the mark.
    TrackingIterator(const char* position, const char** furthest)
        : m_position(position)
        , m_furthest(furthest)
    {
    }

    reference operator*() const { return *m_position; }
    TrackingIterator& operator++()
    {
        ++m_position;
        // The mark only moves forward, so it ends up at the parser's read position, including any
        // one-character look-ahead.
        if (m_furthest && m_position > *m_furthest)
            *m_furthest = m_position;
        return *this;
    }
    TrackingIterator operator++(int)
    {
        auto copy = *this;
        ++*this;
        return copy;
    }
    // Equality compares positions only, which is all the parser needs to detect the end.
    bool operator==(const TrackingIterator& other) const { return m_position == other.m_position; }
    bool operator!=(const TrackingIterator& other) const { return m_position != other.m_position; }

private:
    const char* m_position = nullptr;
    const char** m_furthest = nullptr;
};

// A strict reader of one JSON object into a record of known fields, whose
// fields may be records or arrays of records in turn.
class RecordReader {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // m_read starts at the text's beginning. m_record is held by reference, so it must outlive the
    // reader.
    RecordReader(std::string_view text, const RecordSpec& record)
        : m_text(text)
        , m_record(record)
        , m_read(text.data())
    {
    }

    Result<RecordValue> read()
    {
        TrackingIterator first(m_text.data(), &m_read);
        TrackingIterator last(m_text.data() + m_text.size(), nullptr);
        // The final true makes the parse strict: the whole text must be one value, and anything
        // after it reaches parse_error.
        const bool complete = Json::sax_parse(first, last, this, Json::input_format_t::json, true);
        // A message from a callback takes precedence over a plain incomplete parse.
        if (!m_error.empty())
            return failure(std::move(m_error));
        // With no message recorded, an unfinished parse is reported as ending early, at the end of
        // the text.
        if (!complete)
            return failure("EOF while parsing a value" + position_suffix(m_text.size(), false));
        return std::move(m_result);
    }

    // null matches no field type, so it is accepted only under an unknown key.
    bool null() { return scalar("null", 0); }
    bool boolean(bool value)
    {
        if (const FieldSpec* field = pending_field(); field && field->type == FieldType::Boolean) {
            store().flag = value;
            return true;
        }
        return scalar(std::string("boolean `") + (value ? "true" : "false") + "`", 0);
    }
    bool number_integer(number_integer_t value)
    {
        // A non-negative integer takes the unsigned path, so the two callbacks handle 5 the same
        // way.
        if (value >= 0)
            return number_unsigned(static_cast<number_unsigned_t>(value));
        // A negative Byte is a wrong value, not a wrong type. For example, -1 gives "invalid
        // value: integer `-1`, expected u8".
        if (const FieldSpec* field = pending_field(); field && field->type == FieldType::Byte)
            return fail_value("invalid value: integer `" + std::to_string(value) + "`", number_end());
        return scalar("integer `" + std::to_string(value) + "`", number_end());
    }
    bool number_unsigned(number_unsigned_t value)
    {
        if (const FieldSpec* field = pending_field(); field && field->type == FieldType::Byte) {
            // 255 is the largest byte accepted. 256 fails as an invalid value at the end of the
            // number.
            if (value > 255)
                return fail_value("invalid value: integer `" + std::to_string(value) + "`", number_end());
            store().number = static_cast<unsigned>(value);
            return true;
        }
        return scalar("integer `" + std::to_string(value) + "`", number_end());
    }
    bool number_float(number_float_t value, const string_t&)
    {
        // No field type takes a float, so a float is accepted only under an unknown key.
        return scalar("floating point `" + float_text(value) + "`", number_end());
    }
    bool string(string_t& value)
    {
        if (const FieldSpec* field = pending_field(); field && field->type == FieldType::String) {
            store().text = std::move(value);
            return true;
        }
        return scalar("string " + debug_quoted(value), 0);
    }
    bool binary(binary_t&) { return scalar("bytes", 0); }

    bool start_object(std::size_t)
    {
        // m_containers follows every open object and array, including skipped ones, so that
        // end-of-input errors can name the innermost container.
        m_containers.push_back(true);
        // Where a record is expected, the object opens a record frame with one empty slot per
        // field. Where another type is expected, it fails as a "map". Under an unknown key, it is
        // skipped.
        if (const RecordSpec* record = expected_record()) {
            m_frames.push_back({Frame::Kind::Record, record});
            m_frames.back().value.fields.resize(record->fields.size());
            return true;
        }
        // consumed() - 1 points back at the '{' just read.
        if (expects_value())
            return fail_type("map", consumed() - 1);
        m_frames.push_back({Frame::Kind::Skip, nullptr});
        return true;
    }
    bool end_object()
    {
        m_containers.pop_back();
        Frame frame = std::move(m_frames.back());
        m_frames.pop_back();
        if (frame.kind == Frame::Kind::Skip)
            return true;
        // Missing fields are reported just after the closing '}'. The top record's end goes into
        // m_finished, so any later text counts as trailing characters.
        const std::size_t end = consumed();
        if (m_frames.empty())
            m_finished = end;
        for (std::size_t index = 0; index < frame.record->fields.size(); ++index) {
            if (frame.record->fields[index].required && !frame.value.fields[index].present)
                return fail("missing field `" + std::string(frame.record->fields[index].name) + "`", end, false);
        }
        deliver(std::move(frame.value));
        return true;
    }
    bool start_array(std::size_t)
    {
        m_containers.push_back(false);
        // Only a RecordArray field opens an array frame. An array anywhere else is an error where
        // a value is expected, and is skipped otherwise.
        if (const FieldSpec* field = pending_field(); field && field->type == FieldType::RecordArray) {
            m_frames.push_back({Frame::Kind::Array, field->record});
            return true;
        }
        if (expects_value())
            return fail_type("sequence", consumed() - 1);
        m_frames.push_back({Frame::Kind::Skip, nullptr});
        return true;
    }
    bool end_array()
    {
        m_containers.pop_back();
        Frame frame = std::move(m_frames.back());
        m_frames.pop_back();
        // Only a record array stores its collected items, through store(), which also marks the
        // field present. A skipped array is simply dropped.
        if (frame.kind == Frame::Kind::Array) {
            FieldValue& value = store();
            value.records = std::move(frame.items);
        }
        return true;
    }
    bool key(string_t& name)
    {
        Frame& frame = m_frames.back();
        // Keys inside skipped objects are ignored.
        if (frame.kind != Frame::Kind::Record)
            return true;
        // An unknown key leaves pending at -1, so its value is skipped.
        frame.pending = -1;
        const auto fields = frame.record->fields;
        for (std::size_t index = 0; index < fields.size(); ++index) {
            if (fields[index].name != name)
                continue;
            // A second occurrence of a known key fails. The position is moved past whitespace to
            // the next character of the text.
            if (frame.value.fields[index].present) {
                std::size_t position = consumed();
                while (position < m_text.size() && is_json_space(m_text[position]))
                    ++position;
                return fail("duplicate field `" + name + "`", position, false);
            }
            frame.pending = static_cast<int>(index);
        }
        return true;
    }

    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error)
    {
        // Once the top record has ended, any parse error means text followed it. It is reported at
        // the first non-space character after the record.
        if (m_finished) {
            std::size_t offset = m_finished;
            while (offset < m_text.size() && is_json_space(m_text[offset]))
                ++offset;
            return fail("trailing characters", offset, true);
        }
        const std::string_view what = error.what();
        // End-of-input errors become EOF messages naming a string or the innermost open container.
        // Other errors are mapped by syntax_message.
        const bool at_end = what.find("unexpected end of input") != std::string_view::npos
            || what.find("missing closing quote") != std::string_view::npos || position >= m_text.size();
        if (at_end) {
            std::string message = "EOF while parsing a value";
            if (what.find("missing closing quote") != std::string_view::npos)
                message = "EOF while parsing a string";
            else if (!m_containers.empty())
                message = m_containers.back() ? "EOF while parsing an object" : "EOF while parsing a list";
            return fail(message, m_text.size(), false);
        }
        // position lies just after the offending token, so subtracting its length gives the
        // token's start. A token longer than the position starts at 0.
        const std::size_t start = position >= token.size() ? position - token.size() : 0;
        return fail(syntax_message(what, token), start, true);
    }

private:
    // One open container: a record being read, an array of records being
    // read, or a value of an unknown key being skipped.
    struct Frame {
        enum class Kind { Record, Array, Skip } kind;
        const RecordSpec* record; // the record, or the array's element record
        RecordValue value {};
        std::vector<RecordValue> items {};
        int pending = -1; // the known field whose value comes next
    };

    // The known field whose value comes next, if any.
    const FieldSpec* pending_field() const
    {
        if (m_frames.empty() || m_frames.back().kind != Frame::Kind::Record || m_frames.back().pending < 0)
            return nullptr;
        return &m_frames.back().record->fields[m_frames.back().pending];
    }

    // The record the next object must be: the top record, a record field's
    // record or an array's element record.
    const RecordSpec* expected_record() const
    {
        // At the top, only the first object is the record. After it has finished, nothing more is
        // expected.
        if (m_frames.empty())
            return m_finished ? nullptr : &m_record;
        if (m_frames.back().kind == Frame::Kind::Array)
            return m_frames.back().record;
        const FieldSpec* field = pending_field();
        return field && field->type == FieldType::Record ? field->record : nullptr;
    }

    // Whether the next value has a type to meet (otherwise it is skipped).
    bool expects_value() const
    {
        // A value is type-checked at the top, inside a record array, or when a known field is
        // pending. Otherwise it is skipped.
        return m_frames.empty() || m_frames.back().kind == Frame::Kind::Array || pending_field() != nullptr;
    }

    std::string expected() const
    {
        if (m_frames.empty())
            return "struct " + std::string(m_record.name);
        if (m_frames.back().kind == Frame::Kind::Array)
            return "struct " + std::string(m_frames.back().record->name);
        // This is reached only when a value is expected. If the top frame is a record here, a
        // field is pending, so the dereference is valid.
        return expected_text(*pending_field());
    }

    // Hands a finished record to its place: the result, a record field or an array.
    void deliver(RecordValue value)
    {
        if (m_frames.empty()) {
            m_result = std::move(value);
        } else if (m_frames.back().kind == Frame::Kind::Array) {
            m_frames.back().items.push_back(std::move(value));
        } else {
            // A record field holds its record as the single element of records.
            FieldValue& field = store();
            field.records.clear();
            field.records.push_back(std::move(value));
        }
    }

    static std::string syntax_message(std::string_view what, const std::string& token)
    {
        // The phrases are matched by substring, with the specific "object separator" and "object
        // key" checked before the general "while parsing object" they contain.
        auto contains = [&](std::string_view part) { return what.find(part) != std::string_view::npos; };
        if (contains("control character"))
            return "control character (\\u0000-\\u001F) found while parsing a string";
        if (contains("after backslash") || contains("must be followed by 4 hex digits"))
            return "invalid escape";
        if (contains("surrogate") || contains("ill-formed UTF-8"))
            return "invalid unicode code point";
        if (contains("invalid number"))
            return "invalid number";
        if (contains("while parsing object separator"))
            return "expected `:`";
        // A '}' where a key was due means a comma came just before it. Any other token there is
        // not a string key.
        if (contains("while parsing object key"))
            return token == "}" ? "trailing comma" : "key must be a string";
        if (contains("while parsing object"))
            return "expected `,` or `}`";
        if (contains("while parsing array"))
            return token == "]" ? "trailing comma" : "expected `,` or `]`";
        return "expected value";
    }

    static std::string float_text(double value)
    {
        // NaN and infinities are named directly. Otherwise the shortest to_chars form loses the
        // '+' of its exponent and gains ".0" if it is a whole number: 1e+20 becomes "1e20", 3
        // becomes "3.0", and 2.5 stays "2.5".
        if (std::isnan(value))
            return "NaN";
        if (std::isinf(value))
            return value > 0 ? "inf" : "-inf";
        std::array<char, 64> buffer {};
        auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
        std::string text(buffer.data(), end);
        if (const auto plus = text.find("e+"); plus != std::string::npos)
            text.erase(plus + 1, 1);
        if (text.find_first_of(".e") == std::string::npos)
            text += ".0";
        return text;
    }

    // A string as the reader's messages quote it.
    static std::string debug_quoted(const std::string& value)
    {
        std::string quoted = "\"";
        for (unsigned char character : value) {
            switch (character) {
            case '"':
                quoted += "\\\"";
                break;
            case '\\':
                quoted += "\\\\";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\r':
                quoted += "\\r";
                break;
            case '\t':
                quoted += "\\t";
                break;
            default:
                if (character < 0x20 || character == 0x7F) {
                    static constexpr char kHex[] = "0123456789abcdef";
                    quoted += "\\u{";
                    if (character >= 0x10)
                        quoted += kHex[character >> 4];
                    quoted += kHex[character & 0x0F];
                    quoted += "}";
                } else {
                    quoted += static_cast<char>(character);
                }
            }
        }
        return quoted + "\"";
    }

    // The number of characters the parser has read, including its look-ahead.
    std::size_t consumed() const { return static_cast<std::size_t>(m_read - m_text.data()); }

    // The parser reads one character past a number unless the text ends there.
    std::size_t number_end() const
    {
        // If the last character read is not part of a number, the parser has read one past the
        // number. For "[12," the read stops after ',', so the number ends before it.
        const std::size_t read = consumed();
        if (read == 0)
            return read;
        const char last = m_text[read - 1];
        const bool part_of_number = (last >= '0' && last <= '9') || last == '.' || last == 'e' || last == 'E'
            || last == '+' || last == '-';
        return part_of_number ? read : read - 1;
    }

    FieldValue& store()
    {
        Frame& frame = m_frames.back();
        // Marks the pending field present and clears pending, so the next value needs a new key
        // first.
        FieldValue& value = frame.value.fields[frame.pending];
        value.present = true;
        frame.pending = -1;
        return value;
    }

    // A scalar where none was wanted: at the top, as an array's element or as
    // a known field's value of another type. `end` 0 means "where the reader
    // stands now".
    bool scalar(const std::string& found, std::size_t end)
    {
        // Under an unknown key any scalar is accepted and dropped.
        if (expects_value())
            return fail_type(found, end ? end : consumed());
        return true;
    }

    bool fail_type(const std::string& found, std::size_t position)
    {
        return fail("invalid type: " + found + ", expected " + expected(), position, false);
    }

    bool fail_value(const std::string& found, std::size_t position)
    {
        return fail(found + ", expected " + expected(), position, false);
    }

    // `at_character` gives the column of the character at `position`;
    // otherwise the column counts the characters read before it.
    std::string position_suffix(std::size_t position, bool at_character) const
    {
        // The line is 1 plus the newlines before the position's line. The column is the distance
        // from the line start. For "{\n  x" at 'x' (index 4) with at_character set, position
        // becomes 5, the line is 2 and the column is 3.
        position = std::min(position + (at_character ? 1 : 0), m_text.size());
        const std::string_view before = m_text.substr(0, position);
        const std::size_t line_end = before.rfind('\n');
        const std::size_t line_start = line_end == std::string_view::npos ? 0 : line_end + 1;
        std::size_t line = 1;
        for (std::size_t index = 0; index < line_start; ++index)
            line += m_text[index] == '\n';
        return " at line " + std::to_string(line) + " column " + std::to_string(position - line_start);
    }

    bool fail(const std::string& message, std::size_t position, bool at_character)
    {
        // Only the first failure is kept. Later callbacks still return false but leave the message
        // alone.
        if (m_error.empty())
            m_error = message + position_suffix(position, at_character);
        return false;
    }

    std::string_view m_text;
    const RecordSpec& m_record;
    const char* m_read;
    std::vector<Frame> m_frames;
    std::vector<bool> m_containers; // true for an object
    RecordValue m_result;
    std::size_t m_finished = 0;
    std::string m_error;
};

// The order here is the index order parse_envelope reads. Only key_version may be absent.
constexpr std::array<FieldSpec, 4> kEnvelopeFields {{
    {"nonce", FieldType::String, true},
    {"cipher", FieldType::String, true},
    {"signature", FieldType::String, true},
    {"key_version", FieldType::Byte, false},
}};
constexpr RecordSpec kEnvelope {"Envelope", kEnvelopeFields};

constexpr std::array<FieldSpec, 3> kConfigFields {{
    {"folder", FieldType::String, true},
    {"managed", FieldType::Boolean, false},
    {"sync", FieldType::Boolean, true},
}};
// managed may be absent. folder and sync are required.
constexpr RecordSpec kConfig {"Config", kConfigFields};

// A JSON string with only the quotation mark, the backslash and control
// characters escaped.
void append_json_string(std::string& out, std::string_view value)
{
    // Envelope fields are Base64 and need no escaping; this check is cheap
    // enough for a whole book's cipher text.
    bool plain = true;
    // Each byte is tested without branching. Printable ASCII other than '"' and '\\' is copied as
    // is. Anything else goes through nlohmann's dump, which replaces invalid UTF-8 instead of
    // throwing.
    for (const unsigned char character : value)
        plain &= (character >= 0x20) & (character < 0x80) & (character != '"') & (character != '\\');
    if (plain) {
        out += '"';
        out += value;
        out += '"';
        return;
    }
    out += Json(value).dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool consume(std::string_view& text, std::string_view literal)
{
    if (!text.starts_with(literal))
        return false;
    text.remove_prefix(literal.size());
    return true;
}

bool take_string(std::string_view& text, std::string_view& value)
{
    // Escapes are not handled: the value ends at the first quote, whatever comes before it.
    const void* quote = std::memchr(text.data(), '"', text.size());
    if (!quote)
        return false;
    const std::size_t length = static_cast<const char*>(quote) - text.data();
    value = text.substr(0, length);
    text.remove_prefix(length + 1);
    return true;
}

} // namespace

Result<RecordValue> read_record(std::string_view text, const RecordSpec& record)
{
    return RecordReader(text, record).read();
}

Result<Envelope> parse_envelope(std::string_view text)
{
    auto values = QV_TRY(read_record(text, kEnvelope)).fields;
    Envelope envelope;
    envelope.nonce = std::move(values[0].text);
    envelope.cipher = std::move(values[1].text);
    envelope.signature = std::move(values[2].text);
    // An absent key_version is read as 0.
    envelope.key_version = values[3].present ? values[3].number : 0;
    return envelope;
}

Result<Config> parse_config(std::string_view text)
{
    auto values = QV_TRY(read_record(text, kConfig)).fields;
    Config config;
    config.folder = std::move(values[0].text);
    // managed is false when absent. sync is required, so its flag was always set by the reader.
    config.managed = values[1].present && values[1].flag;
    config.sync = values[2].flag;
    return config;
}

bool parse_written_envelope(std::string_view text, EnvelopeView& out)
{
    // Whitespace around the object is allowed. Inside it, the keys must come in
    // serialize_envelope's order with no spaces.
    while (!text.empty() && is_json_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_json_space(text.back()))
        text.remove_suffix(1);
    if (!consume(text, "{\"nonce\":\"") || !take_string(text, out.nonce) || !consume(text, ",\"cipher\":\"")
        || !take_string(text, out.cipher) || !consume(text, ",\"signature\":\"")
        || !take_string(text, out.signature) || !consume(text, ",\"key_version\":")
        || text.size() < 2 || text.size() > 4 || text.back() != '}')
        return false;
    // Only 1 to 3 digits and the '}' remain here: "7}" gives 7, while "07}" and "256}" are
    // refused.
    const std::string_view digits = text.substr(0, text.size() - 1);
    if (digits.size() > 1 && digits.front() == '0')
        return false;
    unsigned version = 0;
    for (char digit : digits) {
        if (digit < '0' || digit > '9')
            return false;
        version = version * 10 + static_cast<unsigned>(digit - '0');
    }
    if (version > 255)
        return false;
    out.key_version = version;
    return true;
}

std::string serialize_envelope(const Envelope& envelope)
{
    std::string out;
    // The fixed keys, quotes and up to three digits come to at most 57 characters, so the extra 64
    // covers them when no string needs escaping.
    out.reserve(envelope.nonce.size() + envelope.cipher.size() + envelope.signature.size() + 64);
    out += "{\"nonce\":";
    append_json_string(out, envelope.nonce);
    out += ",\"cipher\":";
    append_json_string(out, envelope.cipher);
    out += ",\"signature\":";
    append_json_string(out, envelope.signature);
    out += ",\"key_version\":";
    out += std::to_string(envelope.key_version);
    out += '}';
    return out;
}

std::string serialize_config(const Config& config)
{
    // Writes keys in the order of kConfigFields, including managed, so parse_config reads back the
    // same folder and flags.
    std::string out = "{\"folder\":";
    append_json_string(out, config.folder);
    out += ",\"managed\":";
    out += config.managed ? "true" : "false";
    out += ",\"sync\":";
    out += config.sync ? "true" : "false";
    out += '}';
    return out;
}

} // namespace quorvel
