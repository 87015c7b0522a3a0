#include "mark_stack.h"

#include "platform/exceptions.h"
#include "platform/posix_io.h"

#include <cerrno>
#include <unistd.h>

namespace szf {

MarkStack::~MarkStack()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void MarkStack::clear()
{
    bytes_.clear();
    if (bytes_.capacity() > 2 * kBlock + 64)
        std::vector<std::uint8_t>().swap(bytes_);
    spilled_.clear();
    spilledBytes_ = 0;
    top_ = 0;
    count_ = 0;
}

void MarkStack::pop()
{
    if (count_ == 0)
        return;
    if (bytes_.empty()) {
        // The newest marks are in the file: take its last block back.
        const std::size_t size = spilled_.back();
        spilled_.pop_back();
        spilledBytes_ -= size;
        readBack(spilledBytes_, size, bytes_);
    }
    // A gap's last byte has the top bit clear, its others have it set.
    std::size_t k = bytes_.size() - 1;
    while (k > 0 && (bytes_[k - 1] & 0x80))
        --k;
    std::uint64_t gap = 0;
    for (std::size_t i = bytes_.size(); i-- > k;)
        gap = gap << 7 | (bytes_[i] & 0x7F);
    bytes_.resize(k);
    top_ -= gap;
    --count_;
}

void MarkStack::spill()
{
    if (fd_ < 0)
        fd_ = posix::openTemporaryFile();
    // Cut behind a whole gap, near the block size.
    std::size_t cut = kBlock;
    while (bytes_[cut - 1] & 0x80)
        ++cut;
    for (std::size_t done = 0; done < cut;) {
        const ssize_t put = ::pwrite(fd_, bytes_.data() + done, cut - done,
                                     static_cast<off_t>(spilledBytes_ + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            throw EInOutError(ioCodeFromErrno(put < 0 ? errno : ENOSPC));
        done += static_cast<std::size_t>(put);
    }
    spilled_.push_back(cut);
    spilledBytes_ += cut;
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(cut));
}

void MarkStack::readBack(std::size_t offset, std::size_t size, std::vector<std::uint8_t>& into) const
{
    into.resize(size);
    for (std::size_t done = 0; done < size;) {
        const ssize_t got = posix::readAt(fd_, reinterpret_cast<char*>(into.data()) + done, size - done,
                                          static_cast<off_t>(offset + done));
        if (got <= 0)
            throw EInOutError(ioCodeFromErrno(got < 0 ? errno : EIO));
        done += static_cast<std::size_t>(got);
    }
}

}  // namespace szf
