#pragma once
// The markup formatter: "#" letter-spaces a span, "$" marks underlining, a doubled marker shows
// itself. Every input line becomes two rows, its text row and its underline row, each ended by
// CR LF. Works incrementally on chunks, so memory stays flat however large the input is: a text
// row is written out as it grows, and only the line's marks are kept until its end.

#include "formatter/mark_stack.h"
#include "formatter/output_buffer.h"
#include "platform/encoding.h"
#include "simd/cpu.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace szf {

using ByteSink = std::function<void(std::string_view)>;

class MarkupFormatter {
public:
    explicit MarkupFormatter(Encoding encoding);

    // Formats the next chunk, appending to `out`. A byte 26 ends the input: it and everything
    // after it are ignored, also in later calls. Returns false once the input has ended so.
    bool feed(std::string_view in, OutputBuffer& out);
    // Ends the input: the last line, if it has no line end, gets its rows now.
    void finish(OutputBuffer& out);

    // The same, appending to a string (convenient, one copy more).
    bool feed(std::string_view in, std::string& out);
    void finish(std::string& out);

    // Where output goes once the buffer holds `flushAt` bytes, so that even an underline row as
    // long as a huge input line never has to sit in memory whole. Without one, `out` only grows.
    void setSink(const ByteSink* sink, std::size_t flushAt)
    {
        sink_ = sink;
        flushAt_ = flushAt;
    }

    // Settles the character set late: allowed while every byte fed so far was ASCII, which
    // both read alike.
    void setEncoding(Encoding encoding);

    Encoding encoding() const { return encoding_; }
    std::size_t lines() const { return lines_; }

private:
    void process(std::string_view in, OutputBuffer& out);
    // The tier is chosen once a call: the block walk inlines its scans.
    template <cpu::Tier T>
    void processWith(std::string_view in, OutputBuffer& out);
    template <cpu::Tier T>
    char* block(const unsigned char* s, unsigned n, std::uint64_t special, std::uint64_t joined,
                std::uint64_t ends, std::uint64_t dollars, char* w, OutputBuffer& out,
                std::size_t after);
    // Writes the line's two line ends and its underline row; leaves room for `reserve` more bytes.
    template <cpu::Tier T>
    char* endLine(OutputBuffer& out, char* w, std::size_t reserve);
    char* flushBlank(char* w)
    {
        if (blankPending_) {
            *w++ = ' ';
            blankPending_ = false;
        }
        return w;
    }
    // Brings rowLength_ up to w: the characters written since rowFrom_.
    void count(char* w);

    bool hasMarks() const { return far_ ? !marks_.empty() : nearCount_ != 0; }
    void pushMark(std::size_t position)
    {
        if (far_)
            marks_.push(position);
        else if (nearCount_ < kNear)
            near_[nearCount_++] = position;
        else
            pushFar(position);
    }
    void popMark()
    {
        if (far_)
            marks_.pop();
        else if (nearCount_ != 0)
            --nearCount_;
    }
    void pushFar(std::size_t position);
    // Moves the line's marks to marks_, where all its later ones go too.
    void goFar();
    // The underline row of a line whose marks are all near and whose row is at most
    // kShortRow characters long.
    template <cpu::Tier T>
    char* shortUnderline(char* w);

    Encoding encoding_;
    bool utf8_;
    bool ended_ = false;
    bool fed_ = false;
    bool headDone_;       // the start of the input was checked for a byte-order mark
    std::string head_;    // first bytes held back until that check
    bool bomPending_ = false;

    bool spaced_ = false;       // letter spacing; carries over from line to line
    int previous_ = -1;         // previous byte of this line; -1 at a line's start
    bool afterCr_ = false;      // an LF right after a CR belongs to that line end
    bool lineOpen_ = false;
    bool blankPending_ = false; // a spaced UTF-8 character's blank, due once its last byte is in
    std::size_t rowLength_ = 0; // characters in the text row up to rowFrom_
    char* rowFrom_ = nullptr;   // inside one process() call only
    std::size_t continuations_ = 0;  // UTF-8 continuation bytes written since rowFrom_
    // A line's first marks, kept plainly, as most lines have few; once they overflow, all of
    // the line's marks are kept compactly in marks_ instead.
    static constexpr unsigned kNear = 128;
    static constexpr std::size_t kShortRow = 256;
    std::size_t near_[kNear];
    unsigned nearCount_ = 0;
    bool far_ = false;
    MarkStack marks_;           // live marks of this line, in order, once far_
    std::size_t lines_ = 0;
    const ByteSink* sink_ = nullptr;
    std::size_t flushAt_ = 0;
};

// Formats a whole input held in memory; the encoding is detected from the bytes before any
// byte 26. For tests, tools and the fuzzer.
std::string formatText(std::string_view input, Encoding* detected = nullptr);

// The bytes of `input` that the formatter reads: everything before the first byte 26.
std::string_view inputBeforeEnd(std::string_view input);

}  // namespace szf
