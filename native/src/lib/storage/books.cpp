/*
 * Checks book ids, builds book paths, hashes bytes, lists a folder's book files and pulls a book's
 * id and title out of an encrypted book. book_identity opens the envelope with the application key
 * and hands the plain text to RecordReader. RecordReader walks the JSON once, keeps a stack of
 * open containers and records only the book object's id and title. The id it finds must then pass
 * the same rule that book_path applies. Listing reads the directory with opendir and readdir and
 * filters names by file_extension.
 */
#include "storage/books.h"

#include <dirent.h>
#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/crypto.h"
#include "base/json_text.h"
#include "base/os_error.h"
#include "base/text.h"
#include "storage/envelope.h"

namespace quorvel {

namespace {

// What a book record says of its book, as a document built from it would
// answer: the last "book" member of the top-level object, and the last "id"
// and "title" members of that one, each kept only when it is a string.
struct RecordIdentity {
    // Set from the opening character of the last "book" member's value, so a later "book" member
    // whose value is not an object turns it back to false.
    bool book_is_object = false;
    std::optional<std::string> id;
    std::optional<std::string> title;
};

// Reads a record in one pass without building the document: a whole book is
// mostly long strings, which are skipped by the vector scan. Accepts exactly
// the JSON texts the strict record reader accepts (white space only around
// the value, so no byte order mark and no NUL; no comments; numbers whose
// value is finite), given text that is UTF-8 already, as every opened
// envelope is.
class RecordReader {
public:
    // Only a view is kept, so the text must outlive the call to read().
    explicit RecordReader(std::string_view text)
        : m_text(text)
    {
    }

    // Succeeds only when one whole value parses and nothing but white space follows it; "{} x"
    // fails on the trailing x.
    std::optional<RecordIdentity> read()
    {
        if (!value_then_rest())
            return std::nullopt;
        skip_white_space();
        if (m_at != m_text.size())
            return std::nullopt;
        return std::move(m_identity);
    }

private:
    // Where a value sits, for the members that matter.
    enum class Place { Other, BookMember, IdMember, TitleMember };
    // Only the top-level object (Record) and an object given to its "book" member (Book) have
    // member names worth comparing; names in every Other container are checked but not built.
    enum class Container { Record, Book, Other };
    struct Open {
        bool object;
        Container container;
    };

    std::string_view m_text;
    std::size_t m_at = 0;
    // Containers entered but not yet closed; once it is empty, the top-level value has ended.
    std::vector<Open> m_open;
    RecordIdentity m_identity;

    [[nodiscard]] bool at_end() const { return m_at >= m_text.size(); }
    [[nodiscard]] char peek() const { return m_text[m_at]; }

    void skip_white_space()
    {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++m_at;
    }

    // The value at the current position and, one container at a time, every
    // value after it up to the end of the top-level value.
    bool value_then_rest()
    {
        // `place` describes the value about to be read. `top` is true only for the very first
        // value, so in [{"book":{}}] the inner object is Other, not Record.
        Place place = Place::Other;
        bool top = true;
        for (;;) {
            skip_white_space();
            if (at_end())
                return false;
            if (peek() == '{' || peek() == '[') {
                const bool object = peek() == '{';
                ++m_at;
                Container container = Container::Other;
                if (object && top)
                    container = Container::Record;
                else if (object && place == Place::BookMember)
                    container = Container::Book;
                // Called before the push, so an object or array given to "book", "id" or "title"
                // still resets what an earlier member of that name left.
                value_starts(place, object);
                m_open.push_back({object, container});
                skip_white_space();
                // An empty container closes at once and falls through to the after-value loop. A
                // non-empty object reads its first member name before looping back for that
                // member's value.
                if (!at_end() && peek() == (object ? '}' : ']')) {
                    ++m_at;
                    m_open.pop_back();
                } else if (object) {
                    if (!member_name(place))
                        return false;
                    top = false;
                    continue;
                } else {
                    place = Place::Other;
                    top = false;
                    continue;
                }
            } else if (!scalar(place)) {
                return false;
            }
            top = false;
            // After a value: a comma and the next member or element, or the
            // end of one or more containers.
            for (;;) {
                // The top-level value is complete; read() then checks that only white space
                // remains.
                if (m_open.empty())
                    return true;
                skip_white_space();
                if (at_end())
                    return false;
                // A copy of the innermost open container, which decides whether a comma leads to a
                // member name and which closer is expected.
                const Open open = m_open.back();
                if (peek() == ',') {
                    ++m_at;
                    if (open.object) {
                        skip_white_space();
                        if (!member_name(place))
                            return false;
                    } else {
                        place = Place::Other;
                    }
                    break;
                }
                // Anything other than a comma or the matching closer fails, as in "[1}" or
                // "{\"a\":1 2}".
                if (peek() != (open.object ? '}' : ']'))
                    return false;
                ++m_at;
                m_open.pop_back();
            }
        }
    }

    // A member's name and colon; `place` says what its value is to the record.
    bool member_name(Place& place)
    {
        skip_white_space();
        if (at_end() || peek() != '"')
            return false;
        const Container container = m_open.back().container;
        place = Place::Other;
        if (container == Container::Other) {
            if (!string(nullptr))
                return false;
        } else {
            std::string name;
            if (!string(&name))
                return false;
            if (container == Container::Record && name == "book")
                place = Place::BookMember;
            else if (container == Container::Book && name == "id")
                place = Place::IdMember;
            else if (container == Container::Book && name == "title")
                place = Place::TitleMember;
        }
        skip_white_space();
        if (at_end() || peek() != ':')
            return false;
        ++m_at;
        return true;
    }

    // A later member of the same name replaces an earlier one, whatever its
    // value is.
    void value_starts(Place place, bool object)
    {
        switch (place) {
        case Place::BookMember:
            // A new "book" member discards everything before it: {"book":{"id":"a"},"book":{}}
            // ends with no id.
            m_identity = RecordIdentity {object, std::nullopt, std::nullopt};
            break;
        case Place::IdMember:
            // Any "id" value clears the earlier one, and only a string sets it again, so
            // {"id":"a","id":1} inside the book leaves no id.
            m_identity.id.reset();
            break;
        case Place::TitleMember:
            m_identity.title.reset();
            break;
        case Place::Other:
            break;
        }
    }

    bool scalar(Place place)
    {
        value_starts(place, false);
        const char first = peek();
        if (first == '"') {
            if (place == Place::IdMember || place == Place::TitleMember) {
                std::string value;
                if (!string(&value))
                    return false;
                (place == Place::IdMember ? m_identity.id : m_identity.title) = std::move(value);
                return true;
            }
            return string(nullptr);
        }
        if (first == '-' || (first >= '0' && first <= '9'))
            return number();
        // An exact prefix match: "nul" fails here, while "truex" fails later when the after-value
        // loop meets the x.
        return word("true") || word("false") || word("null");
    }

    bool word(std::string_view name)
    {
        if (m_text.substr(m_at, name.size()) != name)
            return false;
        m_at += name.size();
        return true;
    }

    int hex_quad()
    {
        // Gives -1 when fewer than four characters remain or a character is not a hex digit; the
        // digits read are consumed either way.
        if (m_text.size() - m_at < 4)
            return -1;
        int value = 0;
        for (int index = 0; index < 4; ++index) {
            const int digit = hex_digit_value(m_text[m_at++]);
            if (digit < 0)
                return -1;
            value = value * 16 + digit;
        }
        return value;
    }

    // A string from its opening quote, its text appended to `out` when asked.
    bool string(std::string* out)
    {
        ++m_at;
        for (;;) {
            // Finds the next byte that ends a run of plain string text; running off the end means
            // an unterminated string.
            const std::size_t stop = next_json_string_escape(m_text, m_at);
            if (stop >= m_text.size())
                return false;
            if (out)
                out->append(m_text.substr(m_at, stop - m_at));
            // The position moves past the stopping byte before that byte is examined, so after a
            // backslash m_at already points at the escape letter.
            m_at = stop + 1;
            const char character = m_text[stop];
            if (character == '"')
                return true;
            if (character != '\\' || at_end())
                return false; // a control character, or a lone backslash at the end
            const char escape = m_text[m_at++];
            char32_t code_point = 0;
            switch (escape) {
            case '"': case '\\': case '/': code_point = static_cast<unsigned char>(escape); break;
            case 'b': code_point = '\b'; break;
            case 'f': code_point = '\f'; break;
            case 'n': code_point = '\n'; break;
            case 'r': code_point = '\r'; break;
            case 't': code_point = '\t'; break;
            case 'u': {
                const int unit = hex_quad();
                if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF))
                    return false;
                code_point = static_cast<char32_t>(unit);
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    if (!m_text.substr(m_at).starts_with("\\u"))
                        return false;
                    m_at += 2;
                    const int low = hex_quad();
                    if (low < 0xDC00 || low > 0xDFFF)
                        return false;
                    code_point = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
                }
                break;
            }
            default:
                return false;
            }
            if (out)
                append_utf8(*out, code_point);
        }
    }

    bool digits()
    {
        const std::size_t start = m_at;
        while (!at_end() && peek() >= '0' && peek() <= '9')
            ++m_at;
        return m_at > start;
    }

    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?, whose value is
    // finite: an integer that fits 64 bits always is; anything else is read
    // as a double, which a huge value makes infinite.
    bool number()
    {
        const std::size_t start = m_at;
        if (peek() == '-')
            ++m_at;
        // A lone "-" fails here, and "-x" fails in digits().
        if (at_end())
            return false;
        // A leading zero takes just one digit, so in "01" the 1 is left over and fails as trailing
        // text or as a missing comma.
        if (peek() == '0')
            ++m_at;
        else if (!digits())
            return false;
        bool integer = true;
        if (!at_end() && peek() == '.') {
            ++m_at;
            integer = false;
            if (!digits())
                return false;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++m_at;
            integer = false;
            if (!at_end() && (peek() == '+' || peek() == '-'))
                ++m_at;
            if (!digits())
                return false;
        }
        const std::string_view token = m_text.substr(start, m_at - start);
        // An integer of at most 18 characters is below 10^18 in magnitude, so it fits 64 bits
        // without being parsed; longer integers and all fractions or exponents go on to
        // finite_number.
        if (integer && token.size() <= 18)
            return true;
        return finite_number(token);
    }

    static bool finite_number(std::string_view token)
    {
        // The "C" numeric locale is created once, so strtod_l reads '.' as the decimal point
        // whatever the process locale is.
        static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
        const std::string text(token);
        // For an integer token, ERANGE from strtoll or strtoull marks 64-bit overflow. An
        // overflowing integer still passes if its double is finite: "18446744073709551616"
        // overflows strtoull but becomes about 1.8e19.
        if (token.find_first_of(".eE") == std::string_view::npos) {
            char* end = nullptr;
            errno = 0;
            if (token.starts_with('-'))
                static_cast<void>(std::strtoll(text.c_str(), &end, 10));
            else
                static_cast<void>(std::strtoull(text.c_str(), &end, 10));
            if (errno == 0)
                return true;
        }
        // "1e400" becomes infinity and fails; "1e-400" underflows to a finite value and passes.
        return std::isfinite(strtod_l(text.c_str(), nullptr, c_locale));
    }
};

std::optional<RecordIdentity> read_record_identity(std::string_view text)
{
    return RecordReader(text).read();
}

} // namespace

bool is_valid_book_id(std::string_view id)
{
    // "" and any id longer than 128 characters fail. Since no dot or slash is allowed, the id
    // always forms a single file name directly inside the folder.
    if (id.empty() || id.size() > 128)
        return false;
    for (const char character : id) {
        const bool allowed = (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z')
            || (character >= '0' && character <= '9') || character == '-' || character == '_';
        if (!allowed)
            return false;
    }
    return true;
}

Result<std::filesystem::path> book_path(const std::filesystem::path& folder, std::string_view id)
{
    if (!is_valid_book_id(id))
        return failure(kInvalidBookIdMessage);
    // The id "abc" gives folder/abc.qbk.
    return folder / (std::string(id) + "." + kBookExtension);
}

std::string content_hash(std::string_view bytes)
{
    return base64_encode(sha256(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())));
}

Result<BookIdentity> book_identity(std::string_view bytes)
{
    auto opened = open_with_application_key(bytes);
    if (!opened) {
        // A failure to parse the envelope and a failure to decrypt it get different messages.
        return failure(opened.error().stage == OpenFailure::Parse ? "Unable to read encrypted book metadata"
                                                                  : "Unable to decrypt encrypted book metadata");
    }
    const auto record = read_record_identity(*opened);
    if (!record)
        return failure("Unable to read book metadata");
    // Covers a record with no "book" member and one whose last "book" member is not an object.
    if (!record->book_is_object)
        return failure("Unable to locate book metadata");
    if (!record->id)
        return failure("Unable to locate book id");
    BookIdentity identity;
    identity.id = std::move(*record->id);
    // The id found inside the book must also be usable as a file name through book_path.
    if (!is_valid_book_id(identity.id))
        return failure(kInvalidBookIdMessage);
    // A missing title, or one that is not a string, becomes "Untitled book".
    identity.title = record->title ? std::move(*record->title) : "Untitled book";
    return identity;
}

Result<std::vector<std::string>> book_file_names(const std::filesystem::path& folder)
{
    struct DirectoryClose {
        void operator()(DIR* directory) const { ::closedir(directory); }
    };
    // The deleter closes the directory on every return, including a failed readdir.
    std::unique_ptr<DIR, DirectoryClose> directory(::opendir(folder.c_str()));
    if (!directory)
        return failure(os_error_text(errno));
    std::vector<std::string> names;
    while (true) {
        // readdir returns null both at the end and on error, so errno is cleared first and only a
        // nonzero value afterwards marks a failure.
        errno = 0;
        const dirent* entry = ::readdir(directory.get());
        if (!entry) {
            if (errno != 0)
                return failure(os_error_text(errno));
            return names;
        }
        const std::string_view name = entry->d_name;
        // The entry type is not checked, so a folder named "x.qbk" is listed too. A name such as
        // ".qbk" has no extension and is skipped.
        if (name != "." && name != ".." && file_extension(name) == kBookExtension)
            names.emplace_back(name);
    }
}

Result<std::vector<std::string>> library_book_file_names(const std::filesystem::path& folder)
{
    auto names = QV_TRY(book_file_names(folder));
    // Removes every entry equal to the legacy name; directory names are unique, so at most one
    // entry goes.
    std::erase(names, std::string(kLegacyBookFileName));
    return names;
}

std::string_view file_extension(std::string_view file_name)
{
    // "a.b.qbk" gives "qbk", ".qbk" gives nothing, and "name." gives an empty extension.
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return file_name.substr(dot + 1);
}

} // namespace quorvel
