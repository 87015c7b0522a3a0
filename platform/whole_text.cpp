#include "whole_text.h"

#include "exceptions.h"
#include "posix_io.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace szf {

void LineEndNormalizer::feed(std::string_view in, std::string& out)
{
    std::size_t i = 0;
    if (afterCr_ && !in.empty()) {
        afterCr_ = false;
        if (in.front() == '\n')
            i = 1;
    }
    while (i < in.size()) {
        std::size_t j = i;
        while (j < in.size() && in[j] != '\r' && in[j] != '\n')
            ++j;
        out.append(in.data() + i, j - i);
        if (j > i)
            lineOpen_ = true;
        if (j == in.size())
            break;
        out += "\r\n";
        lineOpen_ = false;
        if (in[j] == '\r') {
            if (j + 1 == in.size()) {
                afterCr_ = true;
                return;
            }
            if (in[j + 1] == '\n')
                ++j;
        }
        i = j + 1;
    }
}

void LineEndNormalizer::finish(std::string& out)
{
    if (lineOpen_)
        out += "\r\n";
    lineOpen_ = afterCr_ = false;
}

namespace {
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

std::string loadWholeText(const std::string& fileName)
{
    const int fd = posix::openForReading(fileName);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw EFOpenError(fileName);
    }
    std::string raw;
    if (S_ISREG(st.st_mode) && st.st_size > 0)
        raw.reserve(static_cast<std::size_t>(st.st_size) + 2);  // and a last line end
    char buf[1 << 16];
    for (;;) {
        const ssize_t got = posix::readSome(fd, buf, sizeof buf);
        if (got < 0) {
            const int err = errno;
            ::close(fd);
            throw EInOutError(ioCodeFromErrno(err, fileName));
        }
        if (got == 0)
            break;
        raw.append(buf, static_cast<std::size_t>(got));
    }
    ::close(fd);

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

void loadWholeText(const std::string& fileName, const std::function<void(std::string_view)>& sink)
{
    const int fd = posix::openForReading(fileName);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw EFOpenError(fileName);
    }
    std::string buf(1 << 16, '\0');
    std::string piece;
    LineEndNormalizer lines;
    // Pieces whose lines all end in CR LF already go on as they are; the normalizer sees the
    // rest, and the piece after one that ended in a CR (its LF may open the next).
    bool normalizerLast = false;
    bool endsInCr = false;
    char lastByte = '\n';
    for (;;) {
        const ssize_t got = posix::readSome(fd, buf.data(), buf.size());
        if (got < 0) {
            const int err = errno;
            ::close(fd);
            throw EInOutError(ioCodeFromErrno(err, fileName));
        }
        if (got == 0)
            break;
        const std::string_view in(buf.data(), static_cast<std::size_t>(got));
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
    ::close(fd);
    piece.clear();
    if (normalizerLast)
        lines.finish(piece);
    else if (lastByte != '\n')
        piece = "\r\n";
    if (!piece.empty())
        sink(piece);
}

AtomicFileWriter::AtomicFileWriter(std::string fileName) : fileName_(std::move(fileName))
{
    if (fileName_.empty())
        throw EFCreateError(fileName_);
    struct stat target {};
    const bool exists = ::stat(fileName_.c_str(), &target) == 0;
    if (exists && !S_ISREG(target.st_mode))
        throw EFCreateError(fileName_);  // a folder or a device is never replaced

    const auto slash = fileName_.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : fileName_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? fileName_ : fileName_.substr(slash + 1);
    std::string pattern = dir + "." + base.substr(0, 200) + ".XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0)
        throw EFCreateError(fileName_);
    tempName_ = pattern;

    // mkostemp makes the file private; give it what a new file would get, or the old one's mode.
    mode_t mode;
    if (exists) {
        mode = target.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd_, mode) != 0)
        fail();
}

AtomicFileWriter::~AtomicFileWriter()
{
    discard();
}

void AtomicFileWriter::discard() noexcept
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!done_ && !tempName_.empty()) {
        ::unlink(tempName_.c_str());
        tempName_.clear();
    }
}

void AtomicFileWriter::fail()
{
    discard();
    throw EFCreateError(fileName_);
}

void AtomicFileWriter::write(std::string_view bytes)
{
    if (fd_ < 0 || !posix::writeAll(fd_, bytes))
        fail();
}

void AtomicFileWriter::commit()
{
    if (fd_ < 0)
        fail();
    if (::fsync(fd_) != 0)
        fail();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        fail();
    if (::rename(tempName_.c_str(), fileName_.c_str()) != 0)
        fail();
    done_ = true;
    tempName_.clear();
}

void saveWholeText(const std::string& fileName, std::string_view bytes)
{
    AtomicFileWriter out(fileName);
    out.write(bytes);
    out.commit();
}

}  // namespace szf
