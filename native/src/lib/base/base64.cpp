/*
 * Encodes and decodes standard Base64 into string buffers sized ahead with resize_and_overwrite.
 * Encoding runs an AVX2 block loop when it is built in and the CPU has it. A scalar loop then
 * turns each 3 bytes into 4 symbols with two lookups in a two-symbol table, and a padded tail
 * follows. Decoding mirrors this: AVX2 blocks, then a scalar loop over whole quads using four
 * per-position tables, then the last quad checked apart for padding and unused bits. The URL-safe
 * encoder post-processes the standard output.
 */
#include "base/base64.h"

#include "base/simd.h"

#if QUORVEL_AVX2
#include <immintrin.h>
#endif

#include <array>
#include <cstdint>

namespace quorvel {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned char kInvalid = 0xFF;
constexpr char kPad = '=';

// Maps each alphabet byte to its 6-bit value; every other byte, '=' included, stays kInvalid, so
// padding is refused wherever this table or the quad tables are consulted.
constexpr std::array<unsigned char, 256> make_symbol_values()
{
    std::array<unsigned char, 256> values {};
    values.fill(kInvalid);
    for (int index = 0; index < 64; ++index)
        values[static_cast<unsigned char>(kAlphabet[index])] = static_cast<unsigned char>(index);
    return values;
}

constexpr auto kSymbolValues = make_symbol_values();

// One table per position of a quad, each holding the symbol's bits already
// shifted into place; an invalid symbol sets the top bit.
constexpr std::array<std::uint32_t, 256> make_quad_table(int shift)
{
    std::array<std::uint32_t, 256> table {};
    for (int byte = 0; byte < 256; ++byte) {
        const unsigned char value = kSymbolValues[byte];
        // A valid value shifted by at most 18 stays below bit 24, so the OR of four entries has
        // bit 31 set only when one of the four symbols is invalid; for example 'Q' (16) in kQuad0
        // is 16 << 18.
        table[byte] = value == kInvalid ? 0x80000000u : static_cast<std::uint32_t>(value) << shift;
    }
    return table;
}

constexpr auto kQuad0 = make_quad_table(18);
constexpr auto kQuad1 = make_quad_table(12);
constexpr auto kQuad2 = make_quad_table(6);
constexpr auto kQuad3 = make_quad_table(0);

// Two output symbols per table entry, for twelve input bits at a time.
constexpr std::array<std::array<char, 2>, 4096> make_pair_table()
{
    std::array<std::array<char, 2>, 4096> table {};
    for (int bits = 0; bits < 4096; ++bits)
        table[bits] = {kAlphabet[bits >> 6], kAlphabet[bits & 63]};
    return table;
}

constexpr auto kPairs = make_pair_table();

#if QUORVEL_AVX2
// Encodes 24 bytes at a time with AVX2 while 28 can be read; returns how
// many bytes it consumed (each block writes 32 symbols).
__attribute__((target("avx2"))) std::size_t encode_blocks_avx2(const unsigned char* read, std::size_t length, char* write)
{
    const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3, 5,
        4, 7, 6, 8, 7, 10, 9, 11, 10);
    const __m256i offsets = _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0, 65,
        71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
    std::size_t done = 0;
    // The second load reads 16 bytes starting 12 in, so 28 bytes must be readable although each
    // pass consumes only 24; each 128-bit lane turns 12 bytes into 16 symbols.
    while (done + 28 <= length) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(read + done));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(read + done + 12));
        const __m256i in = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), spread);
        const __m256i t0 = _mm256_and_si256(in, _mm256_set1_epi32(0x0FC0FC00));
        const __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
        const __m256i t2 = _mm256_and_si256(in, _mm256_set1_epi32(0x003F03F0));
        const __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
        const __m256i values = _mm256_or_si256(t1, t3);
        __m256i indices = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
        indices = _mm256_sub_epi8(indices, _mm256_cmpgt_epi8(values, _mm256_set1_epi8(25)));
        const __m256i symbols = _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, indices));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(write), symbols);
        write += 32;
        done += 24;
    }
    return done;
}

bool has_avx2()
{
    // The CPU check runs once, on the first call, and the static keeps its answer.
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}
#endif

void encode_block(std::span<const unsigned char> bytes, char* write)
{
    const unsigned char* read = bytes.data();
    std::size_t remaining = bytes.size();
#if QUORVEL_AVX2
    if (has_avx2()) {
        const std::size_t done = encode_blocks_avx2(read, remaining, write);
        read += done;
        // Each 24 bytes consumed became 32 symbols, so 48 consumed advances the output by 64.
        write += done / 3 * 4;
        remaining -= done;
    }
#endif
    while (remaining >= 3) {
        // For "Man" the group is 0x4D616E: the high half 0x4D6 gives "TW" and the low half 0x16E
        // gives "Fu", so the output is "TWFu".
        const std::uint32_t group = (std::uint32_t(read[0]) << 16) | (std::uint32_t(read[1]) << 8) | read[2];
        const auto& high = kPairs[group >> 12];
        const auto& low = kPairs[group & 0xFFF];
        write[0] = high[0];
        write[1] = high[1];
        write[2] = low[0];
        write[3] = low[1];
        read += 3;
        write += 4;
        remaining -= 3;
    }
    // One byte left gives two symbols and two pads: "M" (77) yields 77 >> 2 = 19 ('T') and (77 &
    // 3) << 4 = 16 ('Q'), so "TQ==".
    if (remaining == 1) {
        write[0] = kAlphabet[read[0] >> 2];
        write[1] = kAlphabet[(read[0] & 0x03) << 4];
        write[2] = kPad;
        write[3] = kPad;
    } else if (remaining == 2) {
        // Two bytes give three symbols and one pad: "Ma" yields 'T', then 'W' from 16 | (97 >> 4)
        // = 22, then 'E' from (97 & 15) << 2 = 4, so "TWE=".
        write[0] = kAlphabet[read[0] >> 2];
        write[1] = kAlphabet[((read[0] & 0x03) << 4) | (read[1] >> 4)];
        write[2] = kAlphabet[(read[1] & 0x0F) << 2];
        write[3] = kPad;
    }
}

#if QUORVEL_AVX2
// Decodes whole 32-symbol blocks with AVX2 while they hold only alphabet
// symbols; returns how many symbols it consumed (each block writes 32 bytes,
// 24 of them decoded). The scalar loop takes over at the first block with
// anything else in it and reports the fault.
__attribute__((target("avx2"))) std::size_t decode_blocks_avx2(const unsigned char* input, std::size_t length,
    unsigned char* output)
{
    const __m256i lut_lo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
        0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B,
        0x1B, 0x1A);
    const __m256i lut_hi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
        0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
        0x10, 0x10);
    const __m256i lut_roll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
        -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i mask_2f = _mm256_set1_epi8(0x2F);
    const __m256i merge_pairs = _mm256_set1_epi32(0x01400140);
    const __m256i merge_quads = _mm256_set1_epi32(0x00011000);
    const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
        10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, -1, -1);

    std::size_t done = 0;
    while (done + 32 <= length) {
        __m256i symbols = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + done));
        const __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(symbols, 4), mask_2f);
        const __m256i lo_nibbles = _mm256_and_si256(symbols, mask_2f);
        const __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_nibbles);
        const __m256i lo = _mm256_shuffle_epi8(lut_lo, lo_nibbles);
        // testz returns nonzero when lo AND hi has a set bit; any shared bit marks a symbol
        // outside the alphabet, so this block and all after it are left to the scalar loop.
        if (!_mm256_testz_si256(lo, hi))
            break;
        const __m256i is_slash = _mm256_cmpeq_epi8(symbols, mask_2f);
        const __m256i roll = _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(is_slash, hi_nibbles));
        symbols = _mm256_add_epi8(symbols, roll);
        __m256i bytes = _mm256_madd_epi16(_mm256_maddubs_epi16(symbols, merge_pairs), merge_quads);
        bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bytes, pack), lanes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(output), bytes);
        output += 24;
        done += 32;
    }
    return done;
}
#endif

std::string invalid_symbol(std::size_t offset, unsigned char byte)
{
    // The byte is printed as a decimal number: a newline at offset 4 reads "Invalid symbol 10,
    // offset 4."
    return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

// Decodes `text` into `out`; returns the decoded length, or sets `message`.
std::size_t decode_into(std::string_view text, unsigned char* out, std::string& message)
{
    const auto* input = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t length = text.size();
    const std::size_t remainder = length % 4;

    // A stray last byte, such as a line end, is reported before anything else.
    if (remainder == 1) {
        // With "QQ==\n" the newline at offset 4 is reported here; without this check the quad loop
        // would meet '=' at offset 2 first and report that instead.
        const unsigned char last = input[length - 1];
        if (last != kPad && kSymbolValues[last] == kInvalid) {
            message = invalid_symbol(length - 1, last);
            return 0;
        }
    }

    // Every quad but the last may hold no padding; the last one is decoded
    // apart because it may.
    std::size_t body = length - remainder;
    // Length 8 gives body 4, so the second quad goes to the tail loop; length 4 gives body 0;
    // length 10 gives body 8 and a two-symbol tail.
    if (remainder == 0)
        body = body >= 4 ? body - 4 : 0;

    unsigned char* write = out;
    std::size_t index = 0;
#if QUORVEL_AVX2
    if (has_avx2()) {
        index = decode_blocks_avx2(input, body, write);
        // Each 32-symbol block consumed yielded 24 bytes.
        write += index / 4 * 3;
    }
#endif
    for (; index < body; index += 4) {
        const std::uint32_t group = kQuad0[input[index]] | kQuad1[input[index + 1]] | kQuad2[input[index + 2]]
            | kQuad3[input[index + 3]];
        if (group & 0x80000000u) [[unlikely]] {
            // The flag proves one of the four symbols is invalid, so this scan stops within the
            // quad and reports the first bad one, including a '=' inside the body.
            for (std::size_t offset = index;; ++offset) {
                if (kSymbolValues[input[offset]] == kInvalid) {
                    message = invalid_symbol(offset, input[offset]);
                    return 0;
                }
            }
        }
        write[0] = static_cast<unsigned char>(group >> 16);
        write[1] = static_cast<unsigned char>(group >> 8);
        write[2] = static_cast<unsigned char>(group);
        write += 3;
    }

    // The last one to four symbols.
    std::size_t symbol_count = 0;
    std::size_t padding_count = 0;
    std::size_t first_padding = 0;
    unsigned char last_symbol = 0;
    std::array<unsigned char, 4> values {};
    for (std::size_t offset = body; offset < length; ++offset) {
        const unsigned char byte = input[offset];
        if (byte == kPad) {
            // '=' may only take the third or fourth place of the last quad.
            if (offset - body < 2) {
                message = invalid_symbol(offset, byte);
                return 0;
            }
            if (padding_count == 0)
                first_padding = offset;
            ++padding_count;
            continue;
        }
        // A symbol that follows padding is reported at the first '='.
        if (padding_count > 0) {
            message = invalid_symbol(first_padding, kPad);
            return 0;
        }
        const unsigned char value = kSymbolValues[byte];
        if (value == kInvalid) {
            message = invalid_symbol(offset, byte);
            return 0;
        }
        last_symbol = byte;
        values[symbol_count++] = value;
    }
    // Fewer than two symbols cannot hold a byte: "QUJDR" leaves one, which gives "Invalid input
    // length: 5". Empty input passes and decodes to nothing.
    if (length > 0 && symbol_count < 2) {
        message = "Invalid input length: " + std::to_string(body + symbol_count);
        return 0;
    }
    // Padding is required: "QQ" (2) and "QQ=" (3) both fail, while "QQ==" (4) passes.
    if ((padding_count + symbol_count) % 4 != 0) {
        message = "Invalid padding";
        return 0;
    }

    // Two symbols carry one byte, three carry two, and four carry three.
    const std::size_t tail_bytes = symbol_count * 6 / 8;
    const std::uint32_t tail = (std::uint32_t(values[0]) << 26) | (std::uint32_t(values[1]) << 20)
        | (std::uint32_t(values[2]) << 14) | (std::uint32_t(values[3]) << 8);
    // Bits of the last symbols beyond the decoded bytes must be zero: in "QR==" the symbol 'R'
    // (17) leaves a 1 below the first byte, so it is refused, while "QQ==" decodes to "A".
    const std::uint32_t unused = tail_bytes == 0 ? ~0u : (~0u >> (tail_bytes * 8));
    if (symbol_count > 0 && (tail & unused) != 0) {
        message = "Invalid last symbol " + std::to_string(last_symbol) + ", offset "
            + std::to_string(body + symbol_count - 1) + ".";
        return 0;
    }
    for (std::size_t byte = 0; byte < tail_bytes; ++byte)
        *write++ = static_cast<unsigned char>(tail >> (24 - 8 * byte));
    return static_cast<std::size_t>(write - out);
}

} // namespace

void base64_encode_into(std::span<const unsigned char> bytes, std::string& out)
{
    const std::size_t start = out.size();
    // Every started group of three bytes takes four symbols: 5 bytes give (5 + 2) / 3 * 4 = 8.
    const std::size_t total = start + (bytes.size() + 2) / 3 * 4;
    out.resize_and_overwrite(total, [&](char* buffer, std::size_t) {
        // resize_and_overwrite keeps the first start characters, so the encoding lands after the
        // existing text.
        encode_block(bytes, buffer + start);
        return total;
    });
}

std::string base64_encode(std::span<const unsigned char> bytes)
{
    std::string out;
    base64_encode_into(bytes, out);
    return out;
}

Result<std::string> base64_decode(std::string_view text)
{
    std::string message;
    std::string out;
    // Room for the vector loop's 8 bytes of overshoot.
    out.resize_and_overwrite(text.size() / 4 * 3 + 16, [&](char* buffer, std::size_t) {
        return decode_into(text, reinterpret_cast<unsigned char*>(buffer), message);
    });
    // A set message is the only failure signal; decode_into then returned 0, so the string was cut
    // to empty.
    if (!message.empty())
        return failure(std::move(message));
    return out;
}

std::string base64url_encode(std::string_view bytes)
{
    std::string text = base64_encode(bytes);
    // Padding is stripped before the alphabet swap: "M" encodes to "TQ==" and is returned as "TQ".
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    for (char& character : text) {
        if (character == '+')
            character = '-';
        else if (character == '/')
            character = '_';
    }
    return text;
}

} // namespace quorvel
