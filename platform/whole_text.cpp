#include "whole_text.h"

#include "atomic_save.h"
#include "exceptions.h"
#include "memory.h"
#include "posix_io.h"
#include "simd/cpu.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>

namespace szf {

void LineEndNormalizer::feed(std::string_view in, std::string& out)
{
    // In slices, so the room made for the worst case (every byte a lone CR or LF, written as
    // two) stays small and hot.
    constexpr std::size_t kSlice = 1 << 16;
    for (std::size_t at = 0; at < in.size(); at += kSlice)
        feedSlice(in.substr(at, kSlice), out);
}

void LineEndNormalizer::feedSlice(std::string_view in, std::string& out)
{
    const char* p = in.data();
    const char* const end = p + in.size();
    if (afterCr_ && p < end) {
        afterCr_ = false;
        if (*p == '\n')
            ++p;
    }
    if (p == end)
        return;
    const std::size_t old = out.size();
    // Sixteen bytes are copied at a time before looking at them: room for one block more.
    out.resize(old + 2 * static_cast<std::size_t>(end - p) + 16);
    char* w = out.data() + old;
    bool open = lineOpen_;
#if SZF_SSE2
    const bool vector = cpu::sse2();
#endif
    for (;;) {
        // The bytes up to the next CR or LF go as they are.
#if SZF_SSE2
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        unsigned mask = 0;
        if (vector) {
            while (end - p >= 16) {
                const __m128i v = simd::load16(p);
                simd::store16(w, v);
                mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
                if (mask)
                    break;
                p += 16;
                w += 16;
                open = true;
            }
        }
        if (mask) {
            const auto k = static_cast<std::size_t>(__builtin_ctz(mask));
            p += k;
            w += k;
            open = open || k > 0;
        } else
#endif
        {
            while (p < end && *p != '\r' && *p != '\n') {
                *w++ = *p++;
                open = true;
            }
            if (p == end)
                break;
        }
        *w++ = '\r';
        *w++ = '\n';
        open = false;
        if (*p == '\r') {
            if (p + 1 == end) {
                afterCr_ = true;  // its LF, if one comes, opens the next piece
                ++p;
                break;
            }
            if (p[1] == '\n')
                ++p;
        }
        if (++p == end)
            break;
    }
    lineOpen_ = open;
    out.resize(static_cast<std::size_t>(w - out.data()));
}

void LineEndNormalizer::finish(std::string& out)
{
    if (lineOpen_)
        out += "\r\n";
    lineOpen_ = afterCr_ = false;
}

namespace {
// A file opened to be loaded whole. Line ends made CR LF may double the text (a file of LFs): a
// file whose load could only end in the system killing the program is refused before anything
// is read. The descriptor is closed on every way out, a sink's exception too.
class FileToLoad {
public:
    FileToLoad(const std::string& fileName, posix::Accept accept) : fd_(posix::openForReading(fileName, accept))
    {
        struct stat st {};
        if (!fd_.valid() || ::fstat(fd_.get(), &st) != 0)
            throw EFOpenError(fileName);
        if (S_ISREG(st.st_mode) && st.st_size > 0) {
            size_ = static_cast<std::uint64_t>(st.st_size);
            ensureMemoryFor(size_ * 2, fileName, size_);
        }
    }
    int fd() const { return fd_.get(); }
    // The size of a regular file; 0 for anything else.
    std::uint64_t size() const { return size_; }

private:
    posix::Descriptor fd_;  // a member, so that it is closed also when the constructor throws
    std::uint64_t size_ = 0;
};

// True when every CR is followed by an LF and every LF follows a CR.
bool endsEveryLineInCrLf(std::string_view text)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
        const char* stop = cr ? cr : end;
        if (std::memchr(p, '\n', static_cast<std::size_t>(stop - p)))
            return false;  // an LF before the next CR stands alone
        if (!cr)
            return true;
        if (cr + 1 == end || cr[1] != '\n')
            return false;
        p = cr + 2;
    }
    return true;
}
}  // namespace

std::string loadWholeText(const std::string& fileName, posix::Accept accept)
{
    const FileToLoad file(fileName, accept);
    std::string raw;
    if (file.size() > 0)
        raw.reserve(static_cast<std::size_t>(file.size()) + 2);  // and a last line end
    char block[1 << 16];
    for (;;) {
        const ssize_t got = posix::readSome(file.fd(), block, sizeof block);
        if (got < 0) {
            throw EInOutError(ioCodeFromErrno(errno, fileName));
        }
        if (got == 0)
            break;
        raw.append(block, static_cast<std::size_t>(got));
    }

    if (endsEveryLineInCrLf(raw)) {
        // The usual case needs no second copy of a large file: only a last line may want its end.
        if (!raw.empty() && !raw.ends_with("\r\n"))
            raw += "\r\n";
        return raw;
    }
    std::string text;
    text.reserve(raw.size() + raw.size() / 32 + 2);
    LineEndNormalizer lines;
    lines.feed(raw, text);
    lines.finish(text);
    return text;
}

void loadWholeText(const std::string& fileName, const std::function<void(std::string_view)>& sink,
                   posix::Accept accept, ReadFrom* readFrom)
{
    const FileToLoad file(fileName, accept);
    if (readFrom) {
        struct stat st {};
        *readFrom = {};
        if (::fstat(file.fd(), &st) == 0) {
            readFrom->device = st.st_dev;
            readFrom->inode = st.st_ino;
        }
    }
    std::string block(1 << 16, '\0');
    std::string piece;
    LineEndNormalizer lines;
    // Pieces whose lines all end in CR LF already go on as they are; the normalizer sees the
    // rest, and the piece after one that ended in a CR (its LF may open the next).
    bool normalizerLast = false;
    bool endsInCr = false;
    char lastByte = '\n';
    for (;;) {
        const ssize_t got = posix::readSome(file.fd(), block.data(), block.size());
        if (got < 0) {
            throw EInOutError(ioCodeFromErrno(errno, fileName));
        }
        if (got == 0)
            break;
        if (readFrom)
            readFrom->bytes += static_cast<std::uint64_t>(got);
        const std::string_view in(block.data(), static_cast<std::size_t>(got));
        if (!endsInCr && endsEveryLineInCrLf(in)) {
            sink(in);
            normalizerLast = false;
        } else {
            piece.clear();
            lines.feed(in, piece);
            sink(piece);
            normalizerLast = true;
        }
        endsInCr = in.back() == '\r';
        lastByte = in.back();
    }
    piece.clear();
    if (normalizerLast)
        lines.finish(piece);
    else if (lastByte != '\n')
        piece = "\r\n";
    if (!piece.empty())
        sink(piece);
}

void saveWholeText(const std::string& fileName, std::string_view bytes, const FileIdentity* expected)
{
    SaveOptions options;
    options.expected = expected;
    AtomicFileWriter out(fileName, options);
    out.write(bytes);
    out.commit();
}

}  // namespace szf
