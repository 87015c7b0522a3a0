#include "display_text.h"

#include "simd/cpu.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>

namespace szf {

namespace {

// A large string about to be written whole gets its pages in one go rather than one fault
// per page (a kernel without that leaves things as they are).
void prefault(QString& s)
{
    constexpr std::size_t kPage = 4096;
    const std::size_t bytes = static_cast<std::size_t>(s.size()) * sizeof(QChar);
    if (bytes < (std::size_t {8} << 20))
        return;
    const auto at = reinterpret_cast<std::uintptr_t>(s.data());
    const auto begin = (at + kPage - 1) & ~(kPage - 1);
    const auto end = (at + bytes) & ~(kPage - 1);
#if defined(MADV_POPULATE_WRITE)
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
}

const std::array<char16_t, 256>& windows1250Table()
{
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t {};
        for (int b = 0; b < 256; ++b) {
            QStringDecoder one("windows-1250", QStringDecoder::Flag::ConvertInitialBom);
            const char byte = static_cast<char>(b);
            const QString c = one.decode(QByteArrayView(&byte, 1));
            t[static_cast<std::size_t>(b)] = c.size() == 1 ? c[0].unicode() : u'\uFFFD';
        }
        t[0] = kNulPlaceholder;
        return t;
    }();
    return table;
}

QString decodeWindows1250(std::string_view bytes, bool joinRows)
{
    const auto& table = windows1250Table();
    QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    prefault(out);
    char16_t* w = reinterpret_cast<char16_t*>(out.data());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
#if SZF_SSE2
    const bool vector = cpu::sse2();
#endif
    while (i < n) {
#if SZF_SSE2
        // Sixteen plain ASCII bytes (no CR, no NUL) widen as they are.
        if (vector && i + 16 <= n) {
            const __m128i v = simd::load16(p + i);
            const __m128i zero = _mm_setzero_si128();
            const __m128i odd = _mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
            if ((_mm_movemask_epi8(v) | _mm_movemask_epi8(odd)) == 0) {
                simd::store16(w, _mm_unpacklo_epi8(v, zero));
                simd::store16(w + 8, _mm_unpackhi_epi8(v, zero));
                w += 16;
                i += 16;
                continue;
            }
            // Written always, kept unless it is the CR of a row break: no branch per byte.
            for (const std::size_t stop = i + 16; i < stop; ++i) {
                *w = table[p[i]];
                w += !(joinRows && p[i] == '\r' && i + 1 < n && p[i + 1] == '\n');
            }
            continue;
        }
#endif
        if (!(joinRows && p[i] == '\r' && i + 1 < n && p[i + 1] == '\n'))
            *w++ = table[p[i]];
        ++i;
    }
    out.truncate(w - reinterpret_cast<char16_t*>(out.data()));
    return out;
}

QString decodeUtf8(std::string_view bytes, bool joinRows)
{
    // A byte-order mark at the start is a character like any other here: whoever shows the
    // text decides whether to skip it.
    // Pieces end between characters, so each decodes on its own.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    prefault(out);
    QChar* const begin = out.data();
    QChar* w = begin;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t end = std::min(bytes.size(), at + kDecodePiece);
        for (int back = 0; back < 3 && end < bytes.size() && end > at + 1 && isUtf8Continuation(bytes[end]); ++back)
            --end;
        w = decoder.appendToBuffer(w, QByteArrayView(bytes.data() + at, static_cast<qsizetype>(end - at)));
        at = end;
    }
    // Row breaks and NULs, in place.
    char16_t* r = reinterpret_cast<char16_t*>(begin);
    char16_t* const end = reinterpret_cast<char16_t*>(w);
    char16_t* o = r;
#if SZF_SSE2
    if (cpu::sse2()) {
        // Eight characters at a time while none is a CR or a NUL.
        const __m128i cr = _mm_set1_epi16('\r');
        const __m128i zero = _mm_setzero_si128();
        while (r + 8 <= end) {
            const __m128i v = simd::load16(r);
            if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, zero)))) {
                for (const char16_t* stop = r + 8; r < stop; ++r) {
                    const char16_t c = *r;
                    if (c == u'\r' && joinRows && r + 1 < end && r[1] == u'\n')
                        continue;
                    *o++ = c == u'\0' ? kNulPlaceholder : c;
                }
                continue;
            }
            simd::store16(o, v);
            o += 8;
            r += 8;
        }
    }
#endif
    for (; r < end; ++r) {
        const char16_t c = *r;
        if (c == u'\r' && joinRows && r + 1 < end && r[1] == u'\n')
            continue;
        *o++ = c == u'\0' ? kNulPlaceholder : c;
    }
    out.truncate(o - reinterpret_cast<char16_t*>(begin));
    return out;
}

}  // namespace

QString decodeForDisplay(std::string_view bytes, Encoding encoding)
{
    return encoding == Encoding::Utf8 ? decodeUtf8(bytes, false) : decodeWindows1250(bytes, false);
}

QString decodeRowsForDisplay(std::string_view bytes, Encoding encoding)
{
    return encoding == Encoding::Utf8 ? decodeUtf8(bytes, true) : decodeWindows1250(bytes, true);
}

DisplayDecoder::DisplayDecoder(Encoding encoding) : encoding_(encoding)
{
}

QString DisplayDecoder::operator()(std::string_view bytes) const
{
    return decodeForDisplay(bytes, encoding_);
}

}  // namespace szf
