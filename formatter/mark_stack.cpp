#include "mark_stack.h"

#include "platform/exceptions.h"
#include "platform/posix_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace szf {

namespace {

// A line with very many marks keeps them in a mapping of its own, taken whole at once and kept
// for the next such line, its pages given back in between: while a huge line is formatted, no
// memory is mapped, grown or unmapped for it. Calls that change the mappings wait for all page
// faults in progress in the process, and a page warmer filling the rows meanwhile makes many.
// The room of a stack that goes away is kept for the next one.
std::atomic<void*> spareRoom {nullptr};

std::uint8_t* takeRoom()
{
    if (void* room = spareRoom.exchange(nullptr))
        return static_cast<std::uint8_t*>(room);
    void* room = ::mmap(nullptr, MarkStack::kRoom, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return room == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(room);
}

void emptyRoom(std::uint8_t* room)
{
    ::madvise(room, MarkStack::kRoom, MADV_DONTNEED);
}

void leaveRoom(std::uint8_t* room)
{
    void* none = nullptr;
    if (!spareRoom.compare_exchange_strong(none, room))
        ::munmap(room, MarkStack::kRoom);
}

}  // namespace

MarkStack::~MarkStack()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (inRoom()) {
        emptyRoom(room_);
        std::free(parked_);
    } else {
        std::free(bytes_);
    }
    if (room_)
        leaveRoom(room_);
}

void MarkStack::grow(std::size_t capacity)
{
    if (inRoom())
        throw std::bad_alloc();  // never: the room holds all a stack keeps in memory
    capacity = std::max(capacity, capacity_ + capacity_ / 2 + 64);
    if (capacity > kHeapRoom && capacity <= kRoom) {
        if (!room_)
            room_ = takeRoom();
        if (room_) {
            if (used_)
                std::memcpy(room_, bytes_, used_);
            parked_ = bytes_;
            parkedCapacity_ = capacity_;
            bytes_ = room_;
            capacity_ = kRoom;
            return;
        }
    }
    void* p = std::realloc(bytes_, capacity);
    if (!p)
        throw std::bad_alloc();
    bytes_ = static_cast<std::uint8_t*>(p);
    capacity_ = capacity;
}

void MarkStack::clear()
{
    used_ = 0;
    // A huge line's memory goes back once it has ended.
    if (inRoom()) {
        emptyRoom(room_);
        bytes_ = parked_;
        capacity_ = parkedCapacity_;
        parked_ = nullptr;
        parkedCapacity_ = 0;
    } else if (capacity_ > (1 << 20)) {
        // Grown on the heap, where no room could be mapped.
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
    if (!posix::writeAllAt(fd_, std::string_view(reinterpret_cast<const char*>(bytes_), cut),
                           static_cast<off_t>(spilledBytes_)))
        throw EInOutError(ioCodeFromErrno(errno));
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
