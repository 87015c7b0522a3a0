#pragma once
// The PDF file's objects as they go out: numbered objects and compressed streams through one
// buffer, each object's offset kept for the cross-reference table; and how the file spells a
// number or a text.

#include "platform/atomic_save.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace szf::print::pdf {

// Fixed objects first; then every page's content stream and page object, in page order.
enum : std::size_t {
    kCatalog = 1,
    kPageTree,
    kResources,
    kFont,
    kCidFont,
    kDescriptor,
    kFontFile,
    kToUnicode,
    kCidToGid,
    kInfo,
    kEncoding,
    kHeaderFont,
    kHeaderEncoding,
    kHeaderToUnicode,
    kFirstPageObject,
};
inline std::size_t contentObject(std::size_t page) { return kFirstPageObject + 2 * page; }
inline std::size_t pageObject(std::size_t page) { return kFirstPageObject + 2 * page + 1; }

// At most four decimals, without the zeros that say nothing.
void putNumber(std::string& s, double v);
void putInteger(std::string& s, std::uint64_t v);
// UTF-16 big-endian with its mark, as hex: how a PDF spells a text string of any characters.
std::string textString(const QString& text);

// The file as it goes out: buffered, with every object's offset. Failures of writing are
// thrown as the writer throws them.
class ObjectWriter {
public:
    explicit ObjectWriter(AtomicFileWriter& out) : out_(out) { buffer_.reserve(kBuffer + 4096); }

    void beginObject(std::size_t number)
    {
        if (offsets_.size() <= number)
            offsets_.resize(number + 1, 0);
        offsets_[number] = position();
        putInteger(buffer_, number);
        buffer_ += " 0 obj\n";
    }
    void endObject() { put("\nendobj\n"); }
    void object(std::size_t number, std::string_view body)
    {
        beginObject(number);
        put(body);
        endObject();
    }
    // A stream already compressed; `extra` goes into its dictionary.
    void stream(std::size_t number, std::string_view data, std::string_view extra = {})
    {
        beginObject(number);
        buffer_ += "<</Length ";
        putInteger(buffer_, data.size());
        buffer_ += "/Filter/FlateDecode";
        buffer_ += extra;
        buffer_ += ">>stream\n";
        put(data);
        put("\nendstream");
        endObject();
    }
    void put(std::string_view bytes)
    {
        if (buffer_.size() + bytes.size() > kBuffer) {
            flush();
            if (bytes.size() > kBuffer) {
                out_.write(bytes);
                written_ += bytes.size();
                return;
            }
        }
        buffer_ += bytes;
    }
    // For an object's body put straight into the buffer, between beginObject and endObject.
    std::string& buffer() { return buffer_; }
    std::uint64_t position() const { return written_ + buffer_.size(); }
    // By object number; 0 for a number not used.
    const std::vector<std::uint64_t>& offsets() const { return offsets_; }
    void flush()
    {
        out_.write(buffer_);
        written_ += buffer_.size();
        buffer_.clear();
    }

private:
    static constexpr std::size_t kBuffer = 1 << 20;

    AtomicFileWriter& out_;
    std::string buffer_;
    std::uint64_t written_ = 0;
    std::vector<std::uint64_t> offsets_;
};

}  // namespace szf::print::pdf
