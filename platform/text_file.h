#pragma once
// Buffered text-file input: open by name, the bytes before the end of input, close.
// Input ends at the physical end or in front of the first byte 26 (Ctrl-Z); nothing from
// that byte on is ever handed out. Every failure is an EInOutError with its code.

#include "platform/posix_io.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace szf {

class TextFile {
public:
    static constexpr unsigned char kEndOfInput = 26;

    TextFile();
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // Opens the file of exactly this name for reading. A folder is refused (Access denied)
    // rather than read as an empty file; with RegularOnly anything but a regular file is.
    void open(const std::string& name, posix::Accept accept = posix::Accept::AnyFile);
    // Takes over an already open descriptor (standard input spooled to a file, for one).
    void adopt(int fd);
    // Size of the opened regular file when it was opened; 0 for anything else.
    std::uint64_t fileSize() const { return fileSize_; }

    // The buffered bytes that come before the end of input; empty once no byte is left or the
    // next byte is 26. Consumes nothing.
    std::string_view peek();
    void consume(std::size_t n);

    // Shows `see` the input that follows the buffered bytes, in order up to the end of input,
    // until it returns false; nothing is consumed, later peeks still return those bytes. A file
    // is read at its offsets; a pipe's bytes are kept (in memory, then in an unnamed temporary
    // file) until they are consumed. True when the end of input was reached.
    bool scanAhead(const std::function<bool(std::string_view)>& see);

    // The same for input that cannot seek, but bounded: it also stops once `limit` bytes past
    // the buffered ones were shown, or when the input pauses (nothing more to read for a
    // moment), so a pipe that never ends is not held back. A file is scanned as above.
    bool scanAhead(const std::function<bool(std::string_view)>& see, std::size_t limit);

    // Called before a read that would wait for input that has not come yet (a pipe whose writer
    // is slow): the place to hand on what was made of the input so far.
    void setBeforeWait(std::function<void()> beforeWait) { beforeWait_ = std::move(beforeWait); }

    // For a regular file read from its descriptor: the offset of the first byte after the
    // buffered ones, or -1 when the input cannot be read at offsets (a pipe, or input that
    // has ended). With descriptor(), lets a caller read ahead in parallel.
    off_t aheadOffset();
    int descriptor() const { return fd_; }

    // Back to the first byte, for a second pass over the same file.
    void rewind();
    void close();

private:
    enum class State { Closed, Unusable, Open };
    void fill();
    bool scan(const std::function<bool(std::string_view)>& see, std::size_t limit);
    bool readable(int timeoutMs) const;
    std::function<void()> beforeWait_;
    [[noreturn]] void fail(int err) const;

    State state_ = State::Closed;
    int fd_ = -1;
    std::string name_;
    std::vector<char> buffer_;
    std::size_t next_ = 0;    // the next byte handed out
    std::size_t filled_ = 0;  // the bytes read into the buffer
    std::size_t stop_ = 0;      // end of usable bytes in the buffer (at a byte 26 or filled_)
    bool stopped_ = false;      // a byte 26 was found: nothing more is ever read
    bool physicalEnd_ = false;

    // Bytes read ahead from a descriptor that cannot seek, not yet handed out: first the
    // memory part from spoolAt_, then the file part from spoolFileAt_ to spoolFileEnd_.
    void resetSpool();
    std::size_t takeSpool(char* to, std::size_t size);
    std::string spool_;
    std::size_t spoolAt_ = 0;
    int spoolFd_ = -1;
    off_t spoolFileAt_ = 0;
    off_t spoolFileEnd_ = 0;
    bool spoolEndsInput_ = false;  // the end of input was reached while reading ahead
    std::uint64_t fileSize_ = 0;
};

}  // namespace szf
