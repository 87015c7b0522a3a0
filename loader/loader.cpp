#include "loader/loader.h"

#include "formatter/format_file.h"
#include "formatter/markup_formatter.h"
#include "formatter/parallel_format.h"
#include "platform/memory.h"
#include "platform/posix_io.h"
#include "platform/text_file.h"
#include "platform/whole_text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace szf {

namespace {

// Thrown from a sink when the load was stopped; never leaves this file.
struct Stopped {};

constexpr std::size_t kTailCheck = 4096;
// Where `cat new > file` or an editor changes a line, it is most often near the start: checked
// on every growth, it tells such a rewrite at once however long the file is.
constexpr std::size_t kHeadCheck = 64 << 10;
// Read in pieces that stay in the processor's cache while they are hashed.
constexpr std::size_t kDigestBlock = 256 << 10;
// An unended last line longer than this is formatted again with the whole file.
constexpr std::uint64_t kLongestOpenLine = 1 << 20;
// So is a file that gained more than this at once.
constexpr std::uint64_t kLargestGrowth = 64 << 20;

void reserveRows(TextRows& rows, std::size_t bytes)
{
    // As the box does: more than memory holds could never be filled, and some allocators end
    // the program rather than fail.
    if (bytes > memoryAvailable())
        return;
    try {
        rows.reserve(bytes);
    } catch (const std::bad_alloc&) {
        // The rows grow as they come instead.
    }
}

bool readExactly(int fd, std::string& into, std::uint64_t from, std::uint64_t size)
{
    into.resize(size);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = posix::readAt(fd, into.data() + got, size - got, static_cast<off_t>(from + got));
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The lines a text that holds no line feed makes: every CR ends one, and so does its end.
std::size_t linesWithoutFeed(std::string_view text)
{
    const auto crs = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r'));
    return crs + (!text.empty() && text.back() != '\r' ? 1 : 0);
}

// The state of the formatter at the file's last line feed, read from its start once.
bool scanHead(int fd, FollowPoint& p)
{
    constexpr std::size_t kBlock = 1 << 20;
    std::string block;
    // The last line feed, from the end backwards; an unended line too long is not worth it.
    std::uint64_t resume = 0;
    for (std::uint64_t end = p.size; end > 0 && resume == 0;) {
        const std::uint64_t from = end > kBlock ? end - kBlock : 0;
        if (!readExactly(fd, block, from, end - from))
            return false;
        const auto at = std::string_view(block).rfind('\n');
        if (at != std::string_view::npos)
            resume = from + at + 1;
        if (p.size - from > kLongestOpenLine && resume == 0)
            return false;
        end = from;
    }
    if (p.size - resume > kLongestOpenLine)
        return false;
    Utf8Validator utf8;
    std::size_t hashes = 0;
    for (std::uint64_t at = 0; at < resume && !p.ended; at += block.size()) {
        if (!readExactly(fd, block, at, std::min<std::uint64_t>(kBlock, resume - at)))
            return false;
        std::string_view bytes = block;
        const auto sub = bytes.find('\x1a');
        if (sub != std::string_view::npos) {
            bytes = bytes.substr(0, sub);
            p.ended = true;
        }
        hashes += static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '#'));
        utf8.feed(bytes);
    }
    std::string tail;
    if (!readExactly(fd, tail, resume, p.size - resume))
        return false;
    if (tail.find('\x1a') != std::string::npos)
        p.ended = true;
    const std::size_t tailRows = 2 * linesWithoutFeed(tail);
    if (tailRows > p.rows)
        return false;
    p.resume = resume;
    p.rowsBefore = p.rows - tailRows;
    p.spaced = hashes % 2 == 1;
    p.valid = utf8.finish();
    p.nonAscii = utf8.sawNonAscii();
    p.scanned = true;
    return true;
}

// The digest of the file's first `size` bytes; false when they cannot be read or the load was
// stopped.
bool digestOf(int fd, std::uint64_t size, ByteDigest& into, LoadControl& control)
{
    std::string block;
    for (std::uint64_t at = 0; at < size; at += block.size()) {
        if (control.cancel.load(std::memory_order_relaxed) ||
            !readExactly(fd, block, at, std::min<std::uint64_t>(kDigestBlock, size - at)))
            return false;
        into.feed(block);
    }
    return true;
}

// The bytes from `p.size` to `size` are shown now too; `gained` holds them.
void extendShown(FollowPoint& p, std::uint64_t size, std::string_view gained)
{
    if (p.head.size() < kHeadCheck)
        p.head.append(gained.substr(0, kHeadCheck - p.head.size()));
    p.digest.feed(gained);
    p.size = size;
}

// Identity, start, end and digest of the file as its rows were made from its first `size` bytes.
bool stampFollowPoint(int fd, FollowPoint& p, std::uint64_t size, std::size_t rows, Encoding encoding,
                      LoadControl& control)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    p.device = st.st_dev;
    p.inode = st.st_ino;
    p.size = size;
    p.rows = rows;
    p.encoding = encoding;
    const std::uint64_t kept = std::min<std::uint64_t>(size, kTailCheck);
    if (!readExactly(fd, p.tail, size - kept, kept) ||
        !readExactly(fd, p.head, 0, std::min<std::uint64_t>(size, kHeadCheck)))
        return false;
    p.digest = {};
    if (!digestOf(fd, size, p.digest, control))
        return false;
    p.known = true;
    return true;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// True when the bytes `from` was made of are still the file's: its start and its end, and with
// `checkAll` every byte between.
bool stillShown(int fd, const FollowPoint& from, LoadControl& control, bool checkAll)
{
    std::string bytes;
    if (!readExactly(fd, bytes, from.size - from.tail.size(), from.tail.size()) || bytes != from.tail ||
        !readExactly(fd, bytes, 0, from.head.size()) || bytes != from.head)
        return false;
    ByteDigest now;
    return !checkAll || (digestOf(fd, from.size, now, control) && now.value() == from.digest.value());
}

// True when the open file is the one `from` saw, only longer, and the bytes shown are still
// there: a rewrite that only made the file longer is no growth. `size` is its size now.
bool onlyGrew(int fd, const FollowPoint& from, LoadControl& control, std::uint64_t& size, bool checkAll)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_dev != from.device || st.st_ino != from.inode ||
        static_cast<std::uint64_t>(st.st_size) <= from.size || st.st_size - from.size > kLargestGrowth)
        return false;
    size = static_cast<std::uint64_t>(st.st_size);
    control.total.store(size - from.size);
    return stillShown(fd, from, control, checkAll);
}

// The plain view's rows of a file that only grew: its lines from the last whole one on, made
// again from the file, replace the rows of that line.
Growth plainGrowth(const Descriptor& file, const FollowPoint& from, LoadControl& control, bool checkAll)
{
    Growth g;
    std::uint64_t size = 0;
    if (!onlyGrew(file.get(), from, control, size, checkAll))
        return g;
    FollowPoint p = from;
    std::string block;
    if (!p.scanned) {
        // The last line end of the bytes shown, from the end backwards.
        constexpr std::size_t kBlock = 1 << 16;
        bool found = false;
        for (std::uint64_t end = p.size; end > 0 && !found && p.size - end <= kLongestOpenLine;) {
            const std::uint64_t at = end > kBlock ? end - kBlock : 0;
            if (!readExactly(file.get(), block, at, end - at))
                return g;
            const auto brk = std::string_view(block).find_last_of("\r\n");
            if (brk != std::string_view::npos) {
                p.resume = at + brk + 1;
                p.afterCr = block[brk] == '\r';
                found = true;
            }
            end = at;
        }
        if (!found && p.size > kLongestOpenLine)
            return g;
        const std::size_t openRows = p.size > p.resume ? 1 : 0;
        if (openRows > p.rows)
            return g;
        p.rowsBefore = p.rows - openRows;
        // Bytes that are not UTF-8 may lie in the open line only, which is read again.
        if (!p.valid) {
            Utf8Validator head;
            for (std::uint64_t at = 0; at < p.resume && head.valid(); at += block.size()) {
                if (!readExactly(file.get(), block, at, std::min<std::uint64_t>(1 << 20, p.resume - at)))
                    return g;
                head.feed(block);
            }
            p.valid = head.finish();
        }
        p.scanned = true;
    }
    std::string gained;
    if (!readExactly(file.get(), gained, p.resume, size - p.resume))
        return g;
    const std::uint64_t kept = std::min<std::uint64_t>(size, kTailCheck);
    if (!readExactly(file.get(), p.tail, size - kept, kept))
        return g;
    if (control.cancel.load()) {
        g.cancelled = true;
        return g;
    }
    const auto lastBreak = std::string_view(gained).find_last_of("\r\n");
    const std::size_t whole = lastBreak == std::string_view::npos ? 0 : lastBreak + 1;
    Utf8Validator headCheck;
    headCheck.feed(std::string_view(gained).substr(0, whole));
    Utf8Validator allCheck;
    allCheck.feed(gained);
    const bool nonAscii = p.nonAscii || allCheck.sawNonAscii();
    g.encoding = p.valid && allCheck.finish() && nonAscii ? Encoding::Utf8 : Encoding::Windows1250;

    LineEndNormalizer lines;
    std::string out;
    // A CR already shown ends its line: an LF right after it belongs to that line end.
    if (p.afterCr)
        lines.feed("\r", out);
    const std::size_t lead = out.size();
    lines.feed(gained, out);
    lines.finish(out);
    out.erase(0, lead);
    std::size_t rows = 0;
    for (std::size_t at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at + 2))
        ++rows;

    g.kind = Growth::Kind::Append;
    g.keepRows = p.rowsBefore;
    g.rows = std::move(out);
    extendShown(p, size, std::string_view(gained).substr(from.size - p.resume));
    p.rows = p.rowsBefore + rows;
    if (whole > 0) {
        p.resume += whole;
        p.afterCr = gained[whole - 1] == '\r';
        p.rowsBefore = p.rows - (gained.size() > whole ? 1 : 0);
        p.valid = p.valid && headCheck.finish();
        p.nonAscii = p.nonAscii || headCheck.sawNonAscii();
    }
    p.encoding = g.encoding;
    g.follow = p;
    control.done.store(size - from.size);
    return g;
}

}  // namespace

namespace {

constexpr std::uint64_t kPrime1 = 0x9e3779b185ebca87ULL;
constexpr std::uint64_t kPrime2 = 0xc2b2ae3d27d4eb4fULL;
constexpr std::uint64_t kPrime3 = 0x165667b19e3779f9ULL;

std::uint64_t mixIn(std::uint64_t lane, std::uint64_t word)
{
    return std::rotl(lane + word * kPrime2, 31) * kPrime1;
}

std::uint64_t wordAt(const unsigned char* at)
{
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

}  // namespace

// Four lanes of 8 bytes each, independent of one another, so that hashing keeps up with reading.
void ByteDigest::feed(std::string_view bytes)
{
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t left = bytes.size();
    length_ += left;
    const auto stripe = [this](const unsigned char* from) {
        for (int i = 0; i < 4; ++i)
            lanes_[i] = mixIn(lanes_[i], wordAt(from + 8 * i));
    };
    if (pendingSize_ > 0) {
        const std::size_t take = std::min(left, sizeof pending_ - pendingSize_);
        std::memcpy(pending_ + pendingSize_, at, take);
        pendingSize_ += take;
        at += take;
        left -= take;
        if (pendingSize_ < sizeof pending_)
            return;
        stripe(pending_);
        pendingSize_ = 0;
    }
    for (; left >= sizeof pending_; at += sizeof pending_, left -= sizeof pending_)
        stripe(at);
    if (left > 0)
        std::memcpy(pending_, at, left);
    pendingSize_ = left;
}

std::uint64_t ByteDigest::value() const
{
    std::uint64_t h = std::rotl(lanes_[0], 1) + std::rotl(lanes_[1], 7) + std::rotl(lanes_[2], 12) +
                      std::rotl(lanes_[3], 18) + length_;
    for (std::size_t i = 0; i < pendingSize_; ++i)
        h = std::rotl(h ^ (pending_[i] * kPrime3), 11) * kPrime1;
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    return h ^ (h >> 32);
}

Loaded loadFormatted(const std::string& path, std::size_t columns, LoadControl& control)
{
    return loadFormattedIn(path, columns, control, std::nullopt);
}

Loaded loadPlain(const std::string& path, std::size_t columns, LoadControl& control)
{
    return loadPlainIn(path, columns, control, std::nullopt);
}

Loaded loadFormattedIn(const std::string& path, std::size_t columns, LoadControl& control,
                       std::optional<Encoding> encoding)
{
    Loaded r;
    r.rows.setWrapWidth(columns, true);
    try {
        TextFile in;
        in.open(path, posix::Accept::RegularOnly);
        control.total.store(in.fileSize());
        // The rows take at least about the input again besides what the box keeps of them.
        ensureMemoryFor(in.fileSize() * 2, path, in.fileSize());
        // Formatted rows of ordinary text are a little over twice the input, spaced spans
        // more: room for three times it saves copying the rows on every growth.
        reserveRows(r.rows, static_cast<std::size_t>(in.fileSize()) * 3 + 64);
        const int fd = in.descriptor();
        struct stat st {};
        const std::uint64_t planned = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
        const std::uint64_t total = control.total.load();
        std::uint64_t written = 0;
        const ByteSink sink = [&](std::string_view bytes) {
            if (control.cancel.load(std::memory_order_relaxed))
                throw Stopped {};
            r.rows.append(bytes);
            // Chunks formatted side by side leave the descriptor where it was; about two rows
            // of output come from each input byte.
            written += bytes.size();
            const off_t at = ::lseek(fd, 0, SEEK_CUR);
            const std::uint64_t done = std::max<std::uint64_t>(at > 0 ? static_cast<std::uint64_t>(at) : 0, written / 2);
            control.done.store(std::min(done, total), std::memory_order_relaxed);
        };
        // A character set given is the user's choice over what the bytes tell: the serial way
        // takes it as it is, the chunks would tell it again.
        if (encoding) {
            FormatOptions options;
            options.encoding = encoding;
            r.encoding = formatFile(in, sink, options);
        } else {
            r.encoding = formatFileParallel(in, sink);
        }
        r.rows.finishFilling(r.encoding);
        // The serial way reads to the file's end, where the descriptor then stands; the parallel
        // one reads the bytes there were when it started, by position.
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        const std::uint64_t read = std::max<std::uint64_t>(at > 0 ? static_cast<std::uint64_t>(at) : 0, planned);
        if (!encoding)
            stampFollowPoint(fd, r.follow, read, r.rows.count(), r.encoding, control);
        in.close();
    } catch (const Stopped&) {
        r.cancelled = true;
        r.rows.clear();
    } catch (...) {
        r.failure = std::current_exception();
        // What was formatted before the failure stays: every line's text row with its
        // underline row, never a text row alone.
        r.rows.finishFilling();
        r.rows.truncate(wholeRowPairs(r.rows.text()));
        r.encoding = detectEncoding(r.rows.text());
        r.rows.setEncoding(r.encoding);
        r.follow = {};
    }
    return r;
}

Loaded loadPlainIn(const std::string& path, std::size_t columns, LoadControl& control, std::optional<Encoding> encoding)
{
    Loaded r;
    r.rows.setWrapWidth(columns, false);
    try {
        Utf8Validator utf8;
        struct stat st {};
        const std::uint64_t size = ::stat(path.c_str(), &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
        control.total.store(size);
        // A file too large for memory is refused before any room is asked for it.
        ensureMemoryFor(size * 2, path, size);
        // Room for every line end made CR LF; pages never written cost no memory.
        reserveRows(r.rows, static_cast<std::size_t>(size) * 2 + 64);
        std::uint64_t done = 0;
        ReadFrom read;
        loadWholeText(
            path,
            [&](std::string_view piece) {
                if (control.cancel.load(std::memory_order_relaxed))
                    throw Stopped {};
                utf8.feed(piece);
                r.rows.append(piece);
                // The pieces have their line ends made CR LF: a file of LF lines would count
                // past its size.
                done += piece.size();
                control.done.store(std::min(done, size), std::memory_order_relaxed);
            },
            posix::Accept::RegularOnly, &read);
        r.encoding = encoding ? *encoding : utf8.verdict();
        r.rows.finishFilling(r.encoding);
        if (encoding)
            return r;
        // Where growth goes on from: the bytes read, of the very file read.
        const Descriptor file(posix::openForReading(path, posix::Accept::RegularOnly));
        struct stat now {};
        if (file.get() >= 0 && ::fstat(file.get(), &now) == 0 && now.st_dev == read.device &&
            now.st_ino == read.inode && stampFollowPoint(file.get(), r.follow, read.bytes, r.rows.count(), r.encoding, control)) {
            r.follow.plain = true;
            r.follow.valid = utf8.finish();
            r.follow.nonAscii = utf8.sawNonAscii();
        }
    } catch (const Stopped&) {
        r.cancelled = true;
        r.rows.clear();
    } catch (...) {
        r.failure = std::current_exception();
        r.rows.clear();
    }
    return r;
}

Growth formatGrowth(const std::string& path, const FollowPoint& from, LoadControl& control, bool checkAll)
{
    Growth g;
    if (!from.known)
        return g;
    const Descriptor file(posix::openForReading(path, posix::Accept::RegularOnly));
    struct stat st {};
    // Looked at again with nothing new: the rows stay while every byte they show does.
    if (checkAll && file.get() >= 0 && ::fstat(file.get(), &st) == 0 && st.st_dev == from.device &&
        st.st_ino == from.inode && static_cast<std::uint64_t>(st.st_size) == from.size) {
        if (stillShown(file.get(), from, control, true)) {
            g.kind = Growth::Kind::Unchanged;
            g.follow = from;
        }
        g.cancelled = control.cancel.load();
        return g;
    }
    if (from.plain)
        return plainGrowth(file, from, control, checkAll);
    std::uint64_t size = 0;
    if (!onlyGrew(file.get(), from, control, size, checkAll))
        return g;
    FollowPoint p = from;
    if (!p.scanned && !scanHead(file.get(), p))
        return g;
    std::string gained;
    if (!readExactly(file.get(), gained, p.resume, size - p.resume))
        return g;
    const std::uint64_t kept = std::min<std::uint64_t>(size, kTailCheck);
    if (!readExactly(file.get(), p.tail, size - kept, kept))
        return g;
    extendShown(p, size, std::string_view(gained).substr(from.size - p.resume));
    if (p.ended) {
        g.kind = Growth::Kind::Unchanged;
        g.follow = p;
        return g;
    }
    if (control.cancel.load()) {
        g.cancelled = true;
        return g;
    }
    std::string_view input = gained;
    bool ends = false;
    if (const auto sub = input.find('\x1a'); sub != std::string_view::npos) {
        input = input.substr(0, sub);
        ends = true;
    }
    const auto lastFeed = input.rfind('\n');
    // Cut from the input even when empty: a default view's null pointer would reach memchr.
    const std::string_view whole = input.substr(0, lastFeed == std::string_view::npos ? 0 : lastFeed + 1);
    Utf8Validator headCheck;
    headCheck.feed(whole);
    const bool headValid = headCheck.finish();
    Utf8Validator allCheck;
    allCheck.feed(input);
    const bool valid = p.valid && allCheck.finish();
    const bool nonAscii = p.nonAscii || allCheck.sawNonAscii();
    const Encoding encoding = valid && nonAscii ? Encoding::Utf8 : Encoding::Windows1250;
    // Rows that held other than ASCII before read differently in the other character set.
    if (encoding != p.encoding && p.nonAscii)
        return g;

    MarkupFormatter formatter(encoding);
    std::string out;
    // A line of its own puts a fresh formatter where the lines before left it (letter spacing
    // on or off, at a line's start, past any byte-order mark); its two empty rows are dropped.
    std::size_t lead = 0;
    std::size_t leadLines = 0;
    if (p.resume > 0) {
        formatter.feed(p.spaced ? std::string_view("#\n") : std::string_view("\n"), out);
        lead = out.size();
        leadLines = formatter.lines();
    }
    formatter.feed(whole, out);
    const std::size_t wholeLines = formatter.lines() - leadLines;
    formatter.feed(input.substr(whole.size()), out);
    formatter.finish(out);
    const std::size_t lines = formatter.lines() - leadLines;
    out.erase(0, lead);

    g.kind = Growth::Kind::Append;
    g.keepRows = p.rowsBefore;
    g.rows = std::move(out);
    g.encoding = encoding;
    p.rows = p.rowsBefore + 2 * lines;
    p.rowsBefore += 2 * wholeLines;
    p.resume += whole.size();
    p.spaced = p.spaced != (std::count(whole.begin(), whole.end(), '#') % 2 == 1);
    p.valid = p.valid && headValid;
    p.nonAscii = p.nonAscii || headCheck.sawNonAscii();
    p.encoding = encoding;
    p.ended = ends;
    g.follow = p;
    control.done.store(size - from.size);
    return g;
}

}  // namespace szf
