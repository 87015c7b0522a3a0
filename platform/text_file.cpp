#include "text_file.h"

#include "exceptions.h"
#include "posix_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace szf {

namespace {
constexpr std::size_t kBufferSize = 1 << 16;
}

TextFile::TextFile() = default;

TextFile::~TextFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void TextFile::fail(int err) const
{
    throw EInOutError(ioCodeFromErrno(err, name_));
}

void TextFile::open(const std::string& name, posix::Accept accept)
{
    close();
    name_ = name;
    fileSize_ = 0;
    pos_ = len_ = stop_ = 0;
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
    if (fd_ >= 0 && fd_ != fd)
        ::close(fd_);
    fd_ = fd;
    state_ = State::Open;
    struct stat st {};
    fileSize_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    pos_ = len_ = stop_ = 0;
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
    if (stopped_ || physicalEnd_ || pos_ < stop_)
        return;
    const ssize_t got = posix::readSome(fd_, buffer_.data(), buffer_.size());
    if (got < 0)
        fail(errno);
    pos_ = 0;
    len_ = static_cast<std::size_t>(got);
    if (len_ == 0) {
        physicalEnd_ = true;
        stop_ = 0;
        return;
    }
    const void* sub = std::memchr(buffer_.data(), kEndOfInput, len_);
    if (sub) {
        stop_ = static_cast<std::size_t>(static_cast<const char*>(sub) - buffer_.data());
        stopped_ = true;
    } else {
        stop_ = len_;
    }
}

std::string_view TextFile::peek()
{
    if (state_ != State::Open || pos_ == stop_)
        fill();
    return {buffer_.data() + pos_, stop_ - pos_};
}

void TextFile::consume(std::size_t n)
{
    pos_ += n < stop_ - pos_ ? n : stop_ - pos_;
}

void TextFile::rewind()
{
    if (state_ == State::Closed)
        throw EInOutError(io::NotOpen);
    if (state_ == State::Unusable)
        throw EInOutError(io::InvalidHandle);
    if (::lseek(fd_, 0, SEEK_SET) < 0)
        fail(errno);
    pos_ = len_ = stop_ = 0;
    stopped_ = physicalEnd_ = false;
}

void TextFile::close()
{
    if (fd_ >= 0) {
        const int fd = fd_;
        fd_ = -1;
        state_ = State::Closed;
        if (::close(fd) != 0 && errno != EINTR)
            fail(errno);
    }
    state_ = State::Closed;
}

}  // namespace szf
