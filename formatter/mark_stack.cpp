#include "mark_stack.h"

#include "platform/exceptions.h"
#include "platform/posix_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

namespace szf {

MarkStack::~MarkStack()
{
    if (fd_ >= 0)
        ::close(fd_);
    std::free(bytes_);
}

void MarkStack::grow(std::size_t capacity)
{
    capacity = std::max(capacity, capacity_ + capacity_ / 2 + 64);
    void* p = std::realloc(bytes_, capacity);
    if (!p)
        throw std::bad_alloc();
    bytes_ = static_cast<std::uint8_t*>(p);
    capacity_ = capacity;
}

void MarkStack::clear()
{
    used_ = 0;
    if (capacity_ > (1 << 20)) {
        // A huge line's room goes back once it has ended.
        std::free(bytes_);
        bytes_ = nullptr;
        capacity_ = 0;
    }
    spilled_.clear();
    spilledBytes_ = 0;
    top_ = 0;
    count_ = 0;
}

void MarkStack::pop()
{
    if (count_ == 0)
        return;
    if (used_ == 0) {
        // The newest marks are in the file: take its last block back.
        const std::size_t size = spilled_.back();
        spilled_.pop_back();
        spilledBytes_ -= size;
        if (capacity_ < size)
            grow(size);
        readBack(spilledBytes_, size, bytes_);
        used_ = size;
    }
    // A gap's last byte has the top bit clear, its others have it set.
    std::size_t k = used_ - 1;
    while (k > 0 && (bytes_[k - 1] & 0x80))
        --k;
    std::uint64_t gap = 0;
    for (std::size_t i = used_; i-- > k;)
        gap = gap << 7 | (bytes_[i] & 0x7F);
    used_ = k;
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
        const ssize_t put = ::pwrite(fd_, bytes_ + done, cut - done,
                                     static_cast<off_t>(spilledBytes_ + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            throw EInOutError(ioCodeFromErrno(put < 0 ? errno : ENOSPC));
        done += static_cast<std::size_t>(put);
    }
    spilled_.push_back(cut);
    spilledBytes_ += cut;
    std::memmove(bytes_, bytes_ + cut, used_ - cut);
    used_ -= cut;
}

void MarkStack::readBack(std::size_t offset, std::size_t size, std::uint8_t* into) const
{
    for (std::size_t done = 0; done < size;) {
        const ssize_t got = posix::readAt(fd_, reinterpret_cast<char*>(into) + done, size - done,
                                          static_cast<off_t>(offset + done));
        if (got <= 0)
            throw EInOutError(ioCodeFromErrno(got < 0 ? errno : EIO));
        done += static_cast<std::size_t>(got);
    }
}

}  // namespace szf
