/*
 * Hands out input from a 64 KiB buffer that peek() refills through fill() and consume() uses up.
 * Looking ahead takes one of two paths: a regular file is read at offsets, which leaves its
 * position alone, while other input is really read and so kept in a spool, first in memory, then
 * in a temporary file. fill() therefore empties the spool before it reads the descriptor again.
 * Buffer positions, end flags and spool describe one input together, so switching or rewinding the
 * input resets them all.
 */
#include "text_file.h"

#include "exceptions.h"
#include "posix_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace szf {

namespace {
constexpr std::size_t kBufferSize = 1 << 16;
// Read-ahead of a pipe kept in memory before it goes to a temporary file.
constexpr std::size_t kSpoolInMemory = 8 << 20;
constexpr std::size_t kAheadBlock = 1 << 17;  // fits the cache: read-ahead is copied once
// How long a bounded look ahead waits for a pipe before it takes the input as paused.
constexpr int kPauseMs = 50;
}

TextFile::TextFile() = default;

TextFile::~TextFile()
{
    // A failing close is ignored here, where a throw would end the program; close() reports it.
    if (fd_ >= 0)
        ::close(fd_);
    resetSpool();
}

void TextFile::resetSpool()
{
    if (spoolFd_ >= 0)
        ::close(spoolFd_);
    spoolFd_ = -1;
    // Swapping with an empty string gives the memory back; clear() would keep the capacity.
    std::string().swap(spool_);
    spoolAt_ = 0;
    spoolFileAt_ = spoolFileEnd_ = 0;
    spoolEndsInput_ = false;
}

// Moves up to `size` spooled bytes out, memory part before file part, which is the order they
// arrived in. One call serves one part only, so it may return less than asked for; 0 means the
// spool is empty.
std::size_t TextFile::takeSpool(char* to, std::size_t size)
{
    if (spoolAt_ < spool_.size()) {
        const std::size_t n = std::min(size, spool_.size() - spoolAt_);
        std::memcpy(to, spool_.data() + spoolAt_, n);
        spoolAt_ += n;
        if (spoolAt_ == spool_.size()) {
            std::string().swap(spool_);
            spoolAt_ = 0;
        }
        return n;
    }
    if (spoolFileAt_ < spoolFileEnd_) {
        const auto want = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(size), spoolFileEnd_ - spoolFileAt_));
        const ssize_t got = posix::readAt(spoolFd_, to, want, spoolFileAt_);
        // Bytes up to spoolFileEnd_ were written, so an early end of the file is an error (EIO),
        // not the end of input.
        if (got <= 0)
            fail(got < 0 ? errno : EIO);
        spoolFileAt_ += got;
        return static_cast<std::size_t>(got);
    }
    return 0;
}

off_t TextFile::aheadOffset()
{
    if (state_ != State::Open || stopped_ || physicalEnd_ || spoolEndsInput_ || !spool_.empty() ||
        spoolFileEnd_ != 0)
        return -1;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    // fill() moves the position by what it read and readAt() never does, so this is where the
    // buffer ends: 65536 after one full buffer, however little of it was consumed.
    return ::lseek(fd_, 0, SEEK_CUR);
}

bool TextFile::readable(int timeoutMs) const
{
    pollfd p{fd_, POLLIN, 0};
    int n;
    while ((n = ::poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    // Zero means the time ran out. A writer that hung up counts as readable, so the read that
    // follows can find the end of input.
    return n != 0;  // a failed poll leaves it to the read to tell
}

bool TextFile::scanAhead(const std::function<bool(std::string_view)>& see)
{
    return scan(see, std::numeric_limits<std::size_t>::max());
}

bool TextFile::scanAhead(const std::function<bool(std::string_view)>& see, std::size_t limit)
{
    return scan(see, limit);
}

bool TextFile::scan(const std::function<bool(std::string_view)>& see, std::size_t limit)
{
    if (state_ != State::Open || stopped_ || physicalEnd_ || spoolEndsInput_)
        return state_ == State::Open;
    // The largest size_t stands for no bound, in which case the loop below waits for input as long
    // as it takes.
    const bool bounded = limit != std::numeric_limits<std::size_t>::max();
    std::size_t shown = 0;
    // Shows `bytes`; false once the caller or the bound has had enough.
    const auto show = [&](std::string_view bytes) {
        // Cuts the last piece to the bound: with a limit of 100 and 80 bytes shown, a piece of 50
        // is shown as 20 and show() returns false.
        if (bounded && bytes.size() > limit - shown)
            bytes = bytes.substr(0, limit - shown);
        shown += bytes.size();
        return see(bytes) && shown < limit;
    };
    std::vector<char> block(kAheadBlock);
    struct stat st {};
    const off_t here = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) ? ::lseek(fd_, 0, SEEK_CUR) : -1;
    if (here >= 0 && spool_.empty() && spoolFileEnd_ == 0) {
        for (off_t at = here;;) {
            const ssize_t got = posix::readAt(fd_, block.data(), block.size(), at);
            if (got < 0)
                fail(errno);
            if (got == 0)
                return true;
            std::string_view bytes(block.data(), static_cast<std::size_t>(got));
            const auto sub = bytes.find(static_cast<char>(kEndOfInput));
            if (!see(bytes.substr(0, sub)))
                return false;
            if (sub != std::string_view::npos)
                return true;
            at += got;
        }
    }
    // What was read ahead before is shown first, then the descriptor is read on.
    for (std::size_t at = spoolAt_; at < spool_.size(); at += kAheadBlock)
        if (!show(std::string_view(spool_).substr(at, kAheadBlock)))
            return false;
    // Works on a copy of the offset, so showing the spooled bytes does not consume them.
    for (off_t at = spoolFileAt_; at < spoolFileEnd_;) {
        const ssize_t got = posix::readAt(spoolFd_, block.data(), block.size(), at);
        if (got <= 0)
            fail(got < 0 ? errno : EIO);
        at += got;
        if (!show(std::string_view(block.data(), static_cast<std::size_t>(got))))
            return false;
    }
    if (spoolEndsInput_)
        return true;
    for (;;) {
        if (bounded && !readable(kPauseMs))
            return false;
        // What is kept is bounded too: no more than the bound is read ahead.
        const std::size_t want = bounded ? std::min(block.size(), std::max<std::size_t>(limit - shown, 1)) : block.size();
        // The minimum of 1 in `want` matters for a limit of 0: a read of zero bytes would return 0
        // and pass for the end of input.
        const ssize_t got = posix::readSome(fd_, block.data(), want);
        if (got < 0)
            fail(errno);
        if (got == 0) {
            spoolEndsInput_ = true;
            return true;
        }
        std::string_view bytes(block.data(), static_cast<std::size_t>(got));
        const auto sub = bytes.find(static_cast<char>(kEndOfInput));
        // Byte 26 and what follows it are dropped before spooling, so fill() need not search
        // spooled bytes again.
        if (sub != std::string_view::npos) {
            bytes = bytes.substr(0, sub);
            spoolEndsInput_ = true;
        }
        // Memory takes 64 full blocks of 131072 bytes; the next byte opens the temporary file.
        // Once that exists, everything goes there even if the memory part has been used up,
        // because takeSpool() reads memory first and later bytes put there would overtake earlier
        // ones.
        if (spoolFd_ < 0 && spool_.size() + bytes.size() <= kSpoolInMemory) {
            spool_.append(bytes);
        } else {
            if (spoolFd_ < 0)
                spoolFd_ = posix::openTemporaryFile();
            if (!posix::writeAllAt(spoolFd_, bytes, spoolFileEnd_)) {
                // A full temporary folder is no fault of the input.
                const std::string folder = posix::temporaryFolder();
                throw ETemporaryFileError(ioCodeFromErrno(errno, folder + "/x"), folder);
            }
            spoolFileEnd_ += static_cast<off_t>(bytes.size());
        }
        // Runs after the bytes are spooled, so they are not lost when `see` stops the scan or
        // throws.
        if (!show(bytes))
            return spoolEndsInput_;
        if (spoolEndsInput_)
            return true;
    }
}

void TextFile::fail(int err) const
{
    throw EInOutError(ioCodeFromErrno(err, name_));
}

void TextFile::open(const std::string& name, posix::Accept accept)
{
    // The old input is gone before the new name is tried: if opening fails, the object stays
    // closed.
    close();
    name_ = name;
    fileSize_ = 0;
    next_ = filled_ = stop_ = 0;
    stopped_ = physicalEnd_ = false;
    if (name_.empty()) {
        // An empty name opens nothing usable; the first test on it reports the bad handle.
        state_ = State::Unusable;
        return;
    }
    const int fd = posix::openForReading(name_, accept);
    if (fd < 0)
        fail(errno);
    adopt(fd);
}

void TextFile::adopt(int fd)
{
    // Adopting the descriptor already held must not close it. From here on this object owns `fd`.
    if (fd_ >= 0 && fd_ != fd)
        ::close(fd_);
    fd_ = fd;
    resetSpool();
    state_ = State::Open;
    struct stat st {};
    fileSize_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    next_ = filled_ = stop_ = 0;
    stopped_ = physicalEnd_ = false;
    if (buffer_.empty())
        buffer_.resize(kBufferSize);
}

void TextFile::fill()
{
    if (state_ == State::Closed)
        throw EInOutError(io::NotOpen);
    if (state_ == State::Unusable)
        throw EInOutError(io::InvalidHandle);
    if (stopped_ || physicalEnd_ || next_ < stop_)
        return;
    // The descriptor already stands past the spooled bytes, so reading it first would hand out
    // input in the wrong order.
    const std::size_t spooled = takeSpool(buffer_.data(), buffer_.size());
    if (spooled > 0) {
        // Read ahead already, and cut in front of any byte 26.
        next_ = 0;
        filled_ = stop_ = spooled;
        return;
    }
    if (spoolEndsInput_) {
        physicalEnd_ = true;
        next_ = filled_ = stop_ = 0;
        return;
    }
    // A regular file with a known size never waits for a writer, so it is spared the poll.
    if (beforeWait_ && fileSize_ == 0 && !readable(0))
        beforeWait_();
    const ssize_t got = posix::readSome(fd_, buffer_.data(), buffer_.size());
    if (got < 0)
        fail(errno);
    next_ = 0;
    filled_ = static_cast<std::size_t>(got);
    if (filled_ == 0) {
        physicalEnd_ = true;
        stop_ = 0;
        return;
    }
    const void* sub = std::memchr(buffer_.data(), kEndOfInput, filled_);
    if (sub) {
        // With 100 bytes read and a 26 at index 40, stop_ is 40: peek() hands out 40 bytes, then
        // nothing, as stopped_ prevents another read.
        stop_ = static_cast<std::size_t>(static_cast<const char*>(sub) - buffer_.data());
        stopped_ = true;
    } else {
        stop_ = filled_;
    }
}

std::string_view TextFile::peek()
{
    // An input that is not open goes to fill() as well, which throws the matching error. The view
    // returned holds only until the buffer is refilled.
    if (state_ != State::Open || next_ == stop_)
        fill();
    return {buffer_.data() + next_, stop_ - next_};
}

void TextFile::consume(std::size_t n)
{
    // Comparing with what is left avoids an overflow of next_ + n and keeps next_ from passing
    // stop_.
    next_ += n < stop_ - next_ ? n : stop_ - next_;
}

void TextFile::rewind()
{
    if (state_ == State::Closed)
        throw EInOutError(io::NotOpen);
    if (state_ == State::Unusable)
        throw EInOutError(io::InvalidHandle);
    // Done before anything is reset: input that cannot seek throws here with its buffered and
    // spooled bytes still in place.
    if (::lseek(fd_, 0, SEEK_SET) < 0)
        fail(errno);
    resetSpool();
    next_ = filled_ = stop_ = 0;
    stopped_ = physicalEnd_ = false;
}

void TextFile::close()
{
    resetSpool();
    if (fd_ >= 0) {
        const int fd = fd_;
        // Cleared before the call, so that when fail() throws, the destructor does not close the
        // same number again, which might by then belong to another file.
        fd_ = -1;
        state_ = State::Closed;
        if (::close(fd) != 0 && errno != EINTR)
            fail(errno);
    }
    state_ = State::Closed;
}

}  // namespace szf
