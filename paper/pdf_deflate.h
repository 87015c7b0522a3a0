#pragma once
// The compression of the PDF's streams: zlib's deflate at settings chosen for pages of text.

#include <zlib.h>

#include <string>
#include <string_view>

namespace szf::print::pdf {

// One compressor, reset for every stream, so a thread that compresses many pages sets up its
// tables once. std::runtime_error when zlib fails.
class Deflater {
public:
    Deflater();
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    void compress(std::string_view in, std::string& out);

private:
    z_stream z_ {};
};

std::string deflated(std::string_view in);

}  // namespace szf::print::pdf
