#include "paper/pdf_deflate.h"

#include <stdexcept>

namespace szf::print::pdf {

namespace {
// Page content is one string per line and compresses well; the fastest level keeps the
// threads ahead of the disk and costs a little size.
constexpr int kDeflateLevel = 1;
// A page's content is a few kilobytes: a window and a match table of that order find what a
// larger one would, and resetting them per page is then cheap.
constexpr int kWindowBits = 13;
constexpr int kMemoryLevel = 6;
}  // namespace

Deflater::Deflater()
{
    if (deflateInit2(&z_, kDeflateLevel, Z_DEFLATED, kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib");
}

Deflater::~Deflater()
{
    deflateEnd(&z_);
}

void Deflater::compress(std::string_view in, std::string& out)
{
    deflateReset(&z_);
    out.resize(deflateBound(&z_, static_cast<uLong>(in.size())));
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    z_.next_out = reinterpret_cast<Bytef*>(out.data());
    z_.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z_, Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("zlib");
    out.resize(out.size() - z_.avail_out);
}

std::string deflated(std::string_view in)
{
    Deflater d;
    std::string out;
    d.compress(in, out);
    return out;
}

}  // namespace szf::print::pdf
