#include "format_file.h"

#include "platform/exceptions.h"
#include "platform/posix_io.h"
#include "platform/threads.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace szf {

namespace {

constexpr std::size_t kFlushAt = 1 << 16;
constexpr std::size_t kAheadBlock = 1 << 17;
// Below this much the look ahead is not split between threads.
constexpr off_t kSplitFrom = 16 << 20;

struct Verdict {
    bool valid = true;
    bool nonAscii = false;
    bool ended = false;  // a byte 26 ends the input in this piece
    int error = 0;       // errno of a failed read
};

// Checks the characters that start in [from, to) of the file: the piece's first bytes are
// skipped when a lead byte in front of it claims them, and its last character is followed
// past `to`. With `carry`, the check goes on from the bytes before, which it already saw.
Verdict checkPiece(int fd, off_t from, off_t to, Utf8Validator* carry)
{
    Verdict r;
    std::vector<char> block(kAheadBlock);
    Utf8Validator fresh;
    Utf8Validator& v = carry ? *carry : fresh;
    if (!carry && from > 0) {
        unsigned char before[3];
        const off_t back = std::min<off_t>(from, 3);
        if (posix::readAt(fd, reinterpret_cast<char*>(before), static_cast<std::size_t>(back), from - back) != back) {
            r.error = errno ? errno : EIO;
            return r;
        }
        for (off_t k = back; k-- > 0;) {
            const unsigned char b = before[k];
            if ((b & 0xC0) == 0x80)
                continue;
            const off_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            from = std::max(from, from - back + k + length);
            break;
        }
    }
    for (off_t at = from; at < to || (v.valid() && v.pending() && at < to + 3);) {
        const auto want = at < to ? static_cast<std::size_t>(std::min<off_t>(to - at, kAheadBlock))
                                  : std::size_t{1};
        const ssize_t got = posix::readAt(fd, block.data(), want, at);
        if (got < 0) {
            r.error = errno;
            return r;
        }
        if (got == 0)
            break;
        std::string_view bytes(block.data(), static_cast<std::size_t>(got));
        const auto sub = bytes.find(static_cast<char>(TextFile::kEndOfInput));
        if (sub != std::string_view::npos) {
            bytes = bytes.substr(0, sub);
            r.ended = true;
        }
        if (!v.feed(bytes) || r.ended)
            break;
        at += got;
    }
    r.valid = v.finish();
    r.nonAscii = v.sawNonAscii();
    return r;
}

// Tells whether the rest of a regular file, from `from`, keeps `v` valid UTF-8: in pieces
// checked side by side, so a large file is looked through in a fraction of one read's time.
Encoding settleAhead(int fd, off_t from, Utf8Validator& v)
{
    struct stat st {};
    const off_t size = ::fstat(fd, &st) == 0 ? st.st_size : from;
    const off_t rest = std::max<off_t>(size - from, 0);
    const unsigned cores = usableCores();
    const auto pieces = static_cast<unsigned>(rest < kSplitFrom ? 1 : std::min<off_t>(std::min(cores, 4u), rest / (kSplitFrom / 2)));
    std::vector<off_t> edge(pieces + 1);
    for (unsigned i = 0; i <= pieces; ++i)
        edge[i] = from + rest * i / pieces;
    edge[pieces] = std::max(size, from) + (1 << 30);  // the last piece reads to the end, however far
    std::vector<Verdict> verdicts(pieces);
    sideBySide(pieces, [&](std::size_t i) { verdicts[i] = checkPiece(fd, edge[i], edge[i + 1], i == 0 ? &v : nullptr); });
    bool nonAscii = false;
    for (const Verdict& r : verdicts) {
        if (r.error)
            throw EInOutError(ioCodeFromErrno(r.error));
        if (!r.valid)
            return Encoding::Windows1250;
        nonAscii = nonAscii || r.nonAscii;
        if (r.ended)
            break;
    }
    return nonAscii ? Encoding::Utf8 : Encoding::Windows1250;
}

}  // namespace

Encoding formatFile(TextFile& in, const ByteSink& sink, const FormatOptions& options)
{
    const std::optional<Encoding>& forced = options.encoding;
    // Until a byte outside ASCII turns up, both character sets give the same rows.
    MarkupFormatter formatter(forced.value_or(Encoding::Windows1250));
    formatter.setSink(&sink, kFlushAt);
    Utf8Validator validator;
    bool known = forced.has_value();
    if (forced && options.settled)
        options.settled(*forced);
    OutputBuffer out(kFlushAt * 2);
    // A slow pipe (a log followed as it grows) shows each line as soon as it is formatted.
    struct WaitHook {
        TextFile& in;
        ~WaitHook() { in.setBeforeWait({}); }
    } hook{in};
    in.setBeforeWait([&] {
        if (!out.empty()) {
            sink(out.view());
            out.clear();
        }
        if (options.idle)
            options.idle();
    });
    try {
        for (auto chunk = in.peek(); !chunk.empty(); chunk = in.peek()) {
            // Bounded slices keep the output buffer small even where spacing doubles the bytes.
            const auto slice = chunk.substr(0, kFlushAt / 2);
            if (!known) {
                if (!validator.feed(slice)) {
                    known = true;
                    if (options.settled)
                        options.settled(Encoding::Windows1250);
                } else if (validator.sawNonAscii()) {
                    // Valid so far: only the rest of the input can tell. A Windows-1250 text
                    // usually fails at once, so this rarely reads far unless the text is UTF-8.
                    Encoding found = Encoding::Windows1250;
                    if (validator.feed(chunk.substr(slice.size()))) {
                        const off_t ahead = in.aheadOffset();
                        if (ahead >= 0) {
                            found = settleAhead(in.descriptor(), ahead, validator);
                        } else {
                            const bool ended = in.scanAhead(
                                [&](std::string_view bytes) { return validator.feed(bytes); },
                                kPipeLookAhead > chunk.size() ? kPipeLookAhead - chunk.size() : 1);
                            found = ended ? validator.verdict()
                                          : validator.valid() ? Encoding::Utf8 : Encoding::Windows1250;
                        }
                    }
                    known = true;
                    formatter.setEncoding(found);
                    if (options.settled)
                        options.settled(found);
                }
            }
            formatter.feed(slice, out);
            in.consume(slice.size());
            if (out.size() >= kFlushAt) {
                sink(out.view());
                out.clear();
            }
        }
    } catch (const EInOutError&) {
        // A read that failed part-way: the rows formatted so far are the caller's to keep.
        if (!out.empty())
            sink(out.view());
        throw;
    }
    formatter.finish(out);
    if (!out.empty())
        sink(out.view());
    return formatter.encoding();
}

std::size_t wholeRowPairs(std::string_view rows)
{
    // No row holds a CR: every CR LF ends a row, and rows come in pairs.
    std::size_t kept = 0;
    std::size_t ends = 0;
    for (std::size_t at = rows.find("\r\n"); at != std::string_view::npos; at = rows.find("\r\n", at + 2)) {
        if (++ends % 2 == 0)
            kept = at + 2;
    }
    return kept;
}

}  // namespace szf
