#pragma once
// A growable byte buffer that the formatter writes through a raw pointer: room is made once per
// chunk, so the inner loops carry no per-byte capacity checks or terminators.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace szf {

class OutputBuffer {
public:
    OutputBuffer() = default;
    explicit OutputBuffer(std::size_t capacity) { reserve(capacity); }
    ~OutputBuffer() { std::free(data_); }
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {data_, size_}; }
    void clear() { size_ = 0; }

    // Makes room for `extra` more bytes and returns where they go; setEnd() says how many came.
    char* room(std::size_t extra)
    {
        if (capacity_ - size_ < extra)
            reserve(size_ + extra);
        return data_ + size_;
    }
    void setEnd(char* end) { size_ = static_cast<std::size_t>(end - data_); }

    void append(std::string_view s)
    {
        char* w = room(s.size());
        if (!s.empty())
            std::memcpy(w, s.data(), s.size());
        size_ += s.size();
    }

private:
    void reserve(std::size_t capacity)
    {
        if (capacity <= capacity_)
            return;
        std::size_t grown = capacity_ + capacity_ / 2;
        if (grown < capacity)
            grown = capacity;
        void* p = std::realloc(data_, grown);
        if (!p)
            throw std::bad_alloc();
        data_ = static_cast<char*>(p);
        capacity_ = grown;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace szf
