// The hand-written encodings of the Google requests: the WHATWG form encoder
// and decoder, URL-safe Base64 and status texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base64.h"
#include "base/crypto.h"
#include "drive/form_encoding.h"
#include "drive/http_status.h"

namespace quorvel {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(FormEncoding, EncodesAsTheWhatwgSerializer)
{
    // Space becomes '+', only alphanumerics and "*-._" pass through, and every other byte is
    // percent-encoded from its UTF-8 bytes, including '~', '%' and '\'. The empty pair still gives
    // "=" after its '&'.
    EXPECT_EQ(form_encode({{"a b", "x*y-z._~!'()\\=&+/%"}, {"é", "\u3000"}, {"", ""}}),
        "a+b=x*y-z._%7E%21%27%28%29%5C%3D%26%2B%2F%25&%C3%A9=%E3%80%80&=");
    // The two scopes show a space turning into '+' while ':' and '/' are escaped.
    EXPECT_EQ(form_encode({{"scope", "https://www.googleapis.com/auth/drive.appdata https://www.googleapis.com/auth/userinfo.email"}}),
        "scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive.appdata+https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fuserinfo.email");
    // Path segments follow other rules: '~' is kept, a space becomes "%20" rather than '+', and
    // '/' is escaped so the id stays a single segment.
    EXPECT_EQ(path_segment_encode("1AbC-d_e.f~g/h i"), "1AbC-d_e.f~g%2Fh%20i");
}

TEST(FormEncoding, DecodesAsTheWhatwgParser)
{
    // Empty pieces between '&' are dropped. A piece without '=' gets an empty value, and only the
    // first '=' splits. '+' becomes a space before percent-decoding, so "%2b" stays '+'. Malformed
    // escapes such as "%zz" or a trailing "%4" are kept as written. The invalid byte 0xFF becomes
    // U+FFFD, whose UTF-8 bytes are EF BF BD.
    EXPECT_EQ(form_decode("a=1&&b=%zz&c=%41+%42%2b&d&=e&f=%E3%80%80&g=%FF%41&h=a=b&i=%4"),
        (Pairs {{"a", "1"}, {"b", "%zz"}, {"c", "A B+"}, {"d", ""}, {"", "e"}, {"f", "\u3000"},
            {"g", "\xEF\xBF\xBD" "A"}, {"h", "a=b"}, {"i", "%4"}}));
    // Empty input and input made only of separators both give no pairs.
    EXPECT_EQ(form_decode(""), Pairs {});
    EXPECT_EQ(form_decode("&&"), Pairs {});
}

TEST(Base64Url, NoPaddingAndTheUrlSafeAlphabet)
{
    // 0xFB 0xFF 0xFE splits into the 6-bit groups 62, 63, 63, 62, which are '-' and '_' in the
    // URL-safe alphabet. Three bytes give exactly four characters.
    EXPECT_EQ(base64url_encode(std::string("\xfb\xff\xfe", 3)), "-__-");
    // Two bytes give three characters and no '=' padding.
    EXPECT_EQ(base64url_encode(std::string("\xfb\xff", 2)), "-_8");
    EXPECT_EQ(base64url_encode(""), "");
    // The length is 8n/6 rounded up: 512 bits give 86 characters, and 256 bits give 43.
    EXPECT_EQ(base64url_encode(std::string(64, '\x01')).size(), 86u);
    EXPECT_EQ(base64url_encode(std::string(32, '\x01')).size(), 43u);
    // The PKCE example of RFC 7636: the challenge of a verifier.
    const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
    // The SHA-256 of the verifier's ASCII bytes, encoded the same way, must equal the S256
    // challenge.
    const auto digest = sha256(std::span(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size()));
    EXPECT_EQ(base64url_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())),
        "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(HttpStatus, PhraseFromTheTable)
{
    // Each text is the number, a space and the reason phrase.
    EXPECT_EQ(http_status_text(400), "400 Bad Request");
    EXPECT_EQ(http_status_text(403), "403 Forbidden");
    EXPECT_EQ(http_status_text(429), "429 Too Many Requests");
    EXPECT_EQ(http_status_text(502), "502 Bad Gateway");
    // A code with no phrase gets "<unknown status code>" after its number.
    EXPECT_EQ(http_status_text(499), "499 <unknown status code>");
    EXPECT_EQ(http_status_text(200), "200 OK");
}

} // namespace
} // namespace quorvel
