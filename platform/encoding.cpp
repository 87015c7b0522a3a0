/*
 * Judges whether bytes are valid UTF-8 and turns Windows-1250 bytes into characters or UTF-8. The
 * validator carries its state from one feed to the next: how many continuation bytes are owed and
 * the range the next one must lie in. Where the processor allows, a long piece goes through 16- or
 * 32-byte block checks once a character cut by the piece before is finished; a byte loop takes
 * what is left, or the whole piece otherwise. Conversion copies ready-made forms from a table
 * built at compile time.
 */
#include "encoding.h"

#include "simd/cpu.h"

#include <array>
#include <cstring>

#if SZF_X86_DISPATCH
#define SZF_HAVE_SSSE3_PATH 1
#endif

namespace szf {

#if SZF_HAVE_SSSE3_PATH
namespace {

// By table look-ups on the high and low halves of each byte and its neighbours: every way two
// neighbouring bytes can break UTF-8 sets a bit of its own, and continuation bytes must be
// exactly where a two-, three- or four-byte character wants them.
constexpr char tooShort = 1, tooLong = 2, overlong3 = 4, tooLarge = 8, surrogate = 16, overlong2 = 32,
               tooLarge1000 = 64, overlong4 = 64;
// Has to be the top bit: validateBlocks16 and validateBlocks32 XOR it against a mask that uses
// 0x80.
constexpr char twoConts = static_cast<char>(128);
// The conditions that do not depend on the low half of the first byte, so every entry of kByte1Low
// lets them through.
constexpr char carry = static_cast<char>(tooShort | tooLong | twoConts);
// Indexed by the high half of the earlier byte of a pair. A bit counts only when all three tables
// set it: for C0 AF the entries for C, 0 and A share just overlong2, so the pair is rejected.
alignas(16) constexpr char kByte1High[16] = {
    tooLong, tooLong, tooLong, tooLong, tooLong, tooLong, tooLong, tooLong,
    twoConts, twoConts, twoConts, twoConts,
    tooShort | overlong2, tooShort, tooShort | overlong3 | surrogate,
    tooShort | tooLarge | tooLarge1000 | overlong4};
// Indexed by the low half of the earlier byte. For ED A0, the entries for E, D and A share just
// the surrogate bit; for EC A0 they share nothing, because entry C lacks it.
alignas(16) constexpr char kByte1Low[16] = {
    static_cast<char>(carry | overlong3 | overlong2 | overlong4), static_cast<char>(carry | overlong2),
    carry, carry, static_cast<char>(carry | tooLarge),
    static_cast<char>(carry | tooLarge | tooLarge1000), static_cast<char>(carry | tooLarge | tooLarge1000),
    static_cast<char>(carry | tooLarge | tooLarge1000), static_cast<char>(carry | tooLarge | tooLarge1000),
    static_cast<char>(carry | tooLarge | tooLarge1000), static_cast<char>(carry | tooLarge | tooLarge1000),
    static_cast<char>(carry | tooLarge | tooLarge1000), static_cast<char>(carry | tooLarge | tooLarge1000),
    static_cast<char>(carry | tooLarge | tooLarge1000 | surrogate),
    static_cast<char>(carry | tooLarge | tooLarge1000), static_cast<char>(carry | tooLarge | tooLarge1000)};
// Indexed by the high half of the later byte. Entries 8 to B are the continuation bytes; the
// others can only show that a character was cut short.
alignas(16) constexpr char kByte2High[16] = {
    tooShort, tooShort, tooShort, tooShort, tooShort, tooShort, tooShort, tooShort,
    static_cast<char>(tooLong | overlong2 | twoConts | overlong3 | tooLarge1000 | overlong4),
    static_cast<char>(tooLong | overlong2 | twoConts | overlong3 | tooLarge),
    static_cast<char>(tooLong | overlong2 | twoConts | surrogate | tooLarge),
    static_cast<char>(tooLong | overlong2 | twoConts | surrogate | tooLarge),
    tooShort, tooShort, tooShort, tooShort};
// A lead byte this close to the end still wants continuation bytes.
alignas(16) constexpr char kLastMax[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                           static_cast<char>(0xF0 - 1), static_cast<char>(0xE0 - 1),
                                           static_cast<char>(0xC0 - 1)};

// The aligned load requires a 16-byte boundary, which is why the tables are declared alignas(16).
__m128i loadTable(const char* table)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(table));
}

}  // namespace

namespace detail {

// Collects errors from every block and tests them once at the end, so the loop has no early exit.
// A character still open after the last block is reported through `incomplete`, not as an error.
__attribute__((target("ssse3"))) bool validateBlocks16(const std::uint8_t* p, std::size_t blocks,
                                                       bool& incomplete, bool& nonAscii)
{
    const __m128i byte1High = loadTable(kByte1High), byte1Low = loadTable(kByte1Low),
                  byte2High = loadTable(kByte2High), lastMax = loadTable(kLastMax);
    // There is no per-byte shift, so the 16-bit shift drags in bits of the neighbouring byte; this
    // mask removes them and keeps the look-up index within 0 to 15.
    const __m128i low4 = _mm_set1_epi8(0x0F);
    // Zero stands for an ASCII byte before the start, so a continuation byte at the very beginning
    // is caught as tooLong.
    __m128i previous = _mm_setzero_si128();
    __m128i error = _mm_setzero_si128();
    __m128i pending = _mm_setzero_si128();
    __m128i any = _mm_setzero_si128();
    for (std::size_t b = 0; b < blocks; ++b, p += 16) {
        const __m128i in = simd::load16(p);
        // An ASCII block has no errors of its own, but it breaks off a character the block before
        // left open.
        if (_mm_movemask_epi8(in) == 0) {
            error = _mm_or_si128(error, pending);
            pending = _mm_setzero_si128();
        } else {
            any = _mm_or_si128(any, in);
            // Lines each byte up with the one before it: the last byte of the previous block, then
            // the first fifteen of this one.
            const __m128i prev1 = _mm_alignr_epi8(in, previous, 15);
            const __m128i prev2 = _mm_alignr_epi8(in, previous, 14);
            const __m128i prev3 = _mm_alignr_epi8(in, previous, 13);
            const __m128i special = _mm_and_si128(
                _mm_and_si128(_mm_shuffle_epi8(byte1High, _mm_and_si128(_mm_srli_epi16(prev1, 4), low4)),
                              _mm_shuffle_epi8(byte1Low, _mm_and_si128(prev1, low4))),
                _mm_shuffle_epi8(byte2High, _mm_and_si128(_mm_srli_epi16(in, 4), low4)));
            // The saturating subtraction leaves the top bit set only for lead bytes of three or
            // more: 0xE0 - 0x60 is 0x80, while 0xDF - 0x60 is 0x7F. The next line does the same
            // for 0xF0, three bytes back.
            const __m128i third = _mm_subs_epu8(prev2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
            const __m128i fourth = _mm_subs_epu8(prev3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
            const __m128i must23 = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
            // A continuation after a continuation must appear exactly where a longer character
            // wants one. In E2 82 AC, at AC both sides are 0x80 and cancel; if either stands
            // alone, or another bit is set, the result is an error.
            error = _mm_or_si128(error, _mm_xor_si128(must23, special));
            // Nonzero where a lead byte needs more room than the block has. E2 in the last place
            // gives 0xE2 - 0xBF = 0x23; three places from the end it gives 0, as its character
            // fits.
            pending = _mm_subs_epu8(in, lastMax);
        }
        previous = in;
    }
    incomplete = _mm_movemask_epi8(_mm_cmpeq_epi8(pending, _mm_setzero_si128())) != 0xFFFF;
    nonAscii = _mm_movemask_epi8(any) != 0;
    return _mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) == 0xFFFF;
}

// The same check 32 bytes at a time: on UTF-8 text it is a large part of formatting's time.
__attribute__((target("avx2"))) bool validateBlocks32(const std::uint8_t* p, std::size_t blocks,
                                                      bool& incomplete, bool& nonAscii)
{
    // The AVX2 shuffle looks up within each 16-byte half separately, so both halves need a copy of
    // the table.
    const __m256i byte1High = _mm256_broadcastsi128_si256(loadTable(kByte1High)),
                  byte1Low = _mm256_broadcastsi128_si256(loadTable(kByte1Low)),
                  byte2High = _mm256_broadcastsi128_si256(loadTable(kByte2High));
    // Only the last three bytes of the 32 can start a character that runs past them.
    const __m256i lastMax = _mm256_inserti128_si256(_mm256_set1_epi8(-1), loadTable(kLastMax), 1);
    const __m256i low4 = _mm256_set1_epi8(0x0F);
    const __m256i zero = _mm256_setzero_si256();
    __m256i previous = zero, error = zero, pending = zero, any = zero;
    for (std::size_t b = 0; b < blocks; ++b, p += 32) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        if (_mm256_movemask_epi8(in) == 0) {
            error = _mm256_or_si256(error, pending);
            pending = zero;
        } else {
            any = _mm256_or_si256(any, in);
            // The byte lanes' neighbours across the halves: the last half of the previous block
            // and the first of this one.
            const __m256i across = _mm256_permute2x128_si256(previous, in, 0x21);
            // The align instruction also works half by half, so each half of `in` is paired with
            // the sixteen bytes just before it, which `across` holds.
            const __m256i prev1 = _mm256_alignr_epi8(in, across, 15);
            const __m256i prev2 = _mm256_alignr_epi8(in, across, 14);
            const __m256i prev3 = _mm256_alignr_epi8(in, across, 13);
            const __m256i special = _mm256_and_si256(
                _mm256_and_si256(
                    _mm256_shuffle_epi8(byte1High, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low4)),
                    _mm256_shuffle_epi8(byte1Low, _mm256_and_si256(prev1, low4))),
                _mm256_shuffle_epi8(byte2High, _mm256_and_si256(_mm256_srli_epi16(in, 4), low4)));
            const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
            const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
            const __m256i must23 =
                _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
            error = _mm256_or_si256(error, _mm256_xor_si256(must23, special));
            pending = _mm256_subs_epu8(in, lastMax);
        }
        previous = in;
    }
    incomplete = !_mm256_testz_si256(pending, pending);
    nonAscii = _mm256_movemask_epi8(any) != 0;
    return _mm256_testz_si256(error, error);
}

}  // namespace detail
#endif

// A narrowed range applies only to the second byte of a character, so it is widened again after
// one match: after E0 the next byte must be A0 to BF, the one after that 80 to BF. Call it only
// while pending_ is above zero.
bool Utf8Validator::continuedBy(std::uint8_t b)
{
    if (b < lo_ || b > hi_) {
        valid_ = false;
        return false;
    }
    lo_ = 0x80;
    hi_ = 0xBF;
    --pending_;
    return true;
}

bool Utf8Validator::feed(std::string_view bytes)
{
    if (!valid_)
        return false;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto* end = p + bytes.size();
#if SZF_HAVE_SSSE3_PATH
    // A character cut by the previous piece is finished first, so the blocks start whole.
    while (pending_ != 0 && p < end) {
        if (!continuedBy(*p++))
            return false;
    }
    // With at least 64 bytes there are two blocks or more, so stepping back afterwards stays
    // inside this piece.
    if (pending_ == 0 && end - p >= 64 && cpu::ssse3()) {
        const unsigned width = cpu::avx2() ? 32 : 16;
        const auto blocks = static_cast<std::size_t>(end - p) / width;
        bool incomplete = false, nonAscii = false;
        if (!(width == 32 ? detail::validateBlocks32 : detail::validateBlocks16)(p, blocks, incomplete, nonAscii)) {
            valid_ = false;
            return false;
        }
        nonAscii_ = nonAscii_ || nonAscii;
        p += width * blocks;
        if (incomplete) {
            // The last character goes on past the blocks: check it again byte by byte.
            int back = 1;
            // The lead byte is among the last three. If the blocks end in E2 82, this stops at
            // back = 2 and the loop below reads E2 again, which sets pending_ and the range for
            // the next feed. An impossible lead such as FF in the last place is also refused
            // there.
            while (back < 4 && p[-back] < 0xC0)
                ++back;
            p -= back;
        }
    }
#endif
    while (p < end) {
        if (pending_ == 0) {
            // Skip ASCII eight bytes at a time: most text is ASCII.
            while (end - p >= 8) {
                std::uint64_t word;
                std::memcpy(&word, p, 8);
                // Tests the top bit of all eight bytes at once, so the byte order does not matter.
                if (word & 0x8080808080808080ull)
                    break;
                p += 8;
            }
            if (p == end)
                break;
            const std::uint8_t b = *p++;
            if (b < 0x80)
                continue;
            nonAscii_ = true;
            lo_ = 0x80;
            hi_ = 0xBF;
            // C0 and C1 could only begin overlong forms, so they fall through to the failure
            // below, as do stray continuation bytes and F5 to FF.
            if (b >= 0xC2 && b <= 0xDF) {
                pending_ = 1;
            } else if (b >= 0xE0 && b <= 0xEF) {
                pending_ = 2;
                if (b == 0xE0) lo_ = 0xA0;       // no overlong forms
                else if (b == 0xED) hi_ = 0x9F;  // no surrogates
            } else if (b >= 0xF0 && b <= 0xF4) {
                pending_ = 3;
                if (b == 0xF0) lo_ = 0x90;
                else if (b == 0xF4) hi_ = 0x8F; // nothing above U+10FFFF
            } else {
                valid_ = false;
                return false;
            }
        } else if (!continuedBy(*p++)) {
            return false;
        }
    }
    // True here may still leave a character unfinished; finish() tells the two apart.
    return true;
}

// Text that ends in the middle of a character is judged Windows-1250, as the verdict needs
// finish(); so is empty or purely ASCII input.
Encoding detectEncoding(std::string_view bytes)
{
    Utf8Validator v;
    v.feed(bytes);
    return v.verdict();
}

namespace {

// Bytes 0x80 to 0xFF; below them the code page is ASCII.
constexpr char16_t kWindows1250High[128] = {
    0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021,
    0xFFFD, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Each byte's UTF-8 form, so converting is a copy per byte.
struct Utf8Form {
    // Three bytes are enough, because the code page table holds 16-bit values with no surrogates.
    char bytes[3];
    unsigned char length;
};

constexpr std::array<Utf8Form, 256> kWindows1250Utf8 = [] {
    std::array<Utf8Form, 256> t {};
    for (unsigned b = 0; b < 256; ++b) {
        // Byte 0x8A maps to 0x0160 and becomes C5 A0; byte 0x80 maps to 0x20AC and becomes E2 82
        // AC. Undefined bytes take the three-byte form of U+FFFD.
        const unsigned c = b < 0x80 ? b : kWindows1250High[b - 0x80];
        if (c < 0x80)
            t[b] = {{static_cast<char>(c), 0, 0}, 1};
        else if (c < 0x800)
            t[b] = {{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0}, 2};
        else
            t[b] = {{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                     static_cast<char>(0x80 | (c & 0x3F))},
                    3};
    }
    return t;
}();

}  // namespace

char32_t windows1250Character(unsigned char byte)
{
    return byte < 0x80 ? byte : kWindows1250High[byte - 0x80];
}

// Grows `out` to the worst case of three bytes each, then trims it, keeping what it already held.
// `bytes` must not view `out`, since the resize can move its buffer.
void appendWindows1250AsUtf8(std::string_view bytes, std::string& out)
{
    const std::size_t start = out.size();
    out.resize(start + 3 * bytes.size());
    char* w = out.data() + start;
    for (const char c : bytes) {
        // Plain char may be signed, and without the cast bytes from 0x80 up would give a negative
        // index.
        const Utf8Form& f = kWindows1250Utf8[static_cast<unsigned char>(c)];
        // Always three stores: the room is there, and the length says what counts.
        w[0] = f.bytes[0];
        w[1] = f.bytes[1];
        w[2] = f.bytes[2];
        w += f.length;
    }
    // For "a" followed by 0x80, six bytes were added and 1 + 3 = 4 remain.
    out.resize(static_cast<std::size_t>(w - out.data()));
}

}  // namespace szf
