#pragma once
// The underline marks of one line: row positions that never decrease, pushed and popped at the
// top and read in order at the line's end. Kept as variable-length gaps between neighbours
// (a byte each for ordinary text); beyond a few megabytes the oldest part moves to an unnamed
// temporary file, so a huge line full of marks keeps memory flat.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace szf {

class MarkStack {
public:
    MarkStack() = default;
    ~MarkStack();
    MarkStack(const MarkStack&) = delete;
    MarkStack& operator=(const MarkStack&) = delete;

    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }

    void push(std::uint64_t position)
    {
        std::uint64_t gap = position - top_;
        top_ = position;
        ++count_;
        if (capacity_ - used_ < 10)
            grow(used_ + 10);
        // Through a local pointer: a byte store could alias used_ itself.
        std::uint8_t* p = bytes_ + used_;
        while (gap >= 0x80) {
            *p++ = static_cast<std::uint8_t>(gap | 0x80);
            gap >>= 7;
        }
        *p++ = static_cast<std::uint8_t>(gap);
        used_ = static_cast<std::size_t>(p - bytes_);
        if (used_ >= 2 * kBlock)
            spill();
    }
    // Withdraws the latest mark; nothing when there is none.
    void pop();
    void clear();

    // Calls see(position) for every mark, oldest first.
    template <class See>
    void forEach(See&& see) const
    {
        std::uint64_t at = 0;
        std::vector<std::uint8_t> block;
        for (std::size_t i = 0, offset = 0; i < spilled_.size(); offset += spilled_[i], ++i) {
            readBack(offset, spilled_[i], block);
            at = walk(block.data(), block.size(), at, see);
        }
        walk(bytes_, used_, at, see);
    }

    static constexpr std::size_t kBlock = 4 << 20;
    // The most a stack keeps in memory: two blocks and a gap (a block read back fits too).
    static constexpr std::size_t kRoom = 2 * kBlock + 16;
    // Past this much, a line's marks move to a room of kRoom bytes at once.
    static constexpr std::size_t kHeapRoom = 64 << 10;

private:
    template <class See>
    static std::uint64_t walk(const std::uint8_t* p, std::size_t n, std::uint64_t at, See& see)
    {
        for (std::size_t i = 0; i < n;) {
            std::uint64_t gap = p[i++];
            if (gap & 0x80) {
                gap &= 0x7F;
                unsigned shift = 7;
                std::uint8_t b;
                do {
                    b = p[i++];
                    gap |= static_cast<std::uint64_t>(b & 0x7F) << shift;
                    shift += 7;
                } while (b & 0x80);
            }
            at += gap;
            see(at);
        }
        return at;
    }
    void spill();
    void grow(std::size_t capacity);
    void readBack(std::size_t offset, std::size_t size, std::uint8_t* into) const;
    void readBack(std::size_t offset, std::size_t size, std::vector<std::uint8_t>& into) const
    {
        into.resize(size);
        readBack(offset, size, into.data());
    }

    std::uint8_t* bytes_ = nullptr;    // the newest gaps
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
    bool inRoom() const { return room_ && bytes_ == room_; }
    std::uint8_t* room_ = nullptr;    // a mapping of kRoom bytes, once a line needed it
    std::uint8_t* parked_ = nullptr;  // the heap's room while the line is in room_
    std::size_t parkedCapacity_ = 0;
    std::vector<std::size_t> spilled_; // sizes of the blocks in the file, oldest first
    std::size_t spilledBytes_ = 0;
    std::uint64_t top_ = 0;
    std::size_t count_ = 0;
    int fd_ = -1;
};

}  // namespace szf
