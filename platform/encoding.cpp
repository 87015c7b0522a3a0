#include "encoding.h"

#include <cstring>

namespace szf {

bool Utf8Validator::feed(std::string_view bytes)
{
    if (!valid_)
        return false;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        if (pending_ == 0) {
            // Skip ASCII eight bytes at a time: most text is ASCII.
            while (end - p >= 8) {
                std::uint64_t word;
                std::memcpy(&word, p, 8);
                if (word & 0x8080808080808080ull)
                    break;
                p += 8;
            }
            if (p == end)
                break;
            const std::uint8_t b = *p++;
            if (b < 0x80)
                continue;
            nonAscii_ = true;
            lo_ = 0x80;
            hi_ = 0xBF;
            if (b >= 0xC2 && b <= 0xDF) {
                pending_ = 1;
            } else if (b >= 0xE0 && b <= 0xEF) {
                pending_ = 2;
                if (b == 0xE0) lo_ = 0xA0;       // no overlong forms
                else if (b == 0xED) hi_ = 0x9F;  // no surrogates
            } else if (b >= 0xF0 && b <= 0xF4) {
                pending_ = 3;
                if (b == 0xF0) lo_ = 0x90;
                else if (b == 0xF4) hi_ = 0x8F; // nothing above U+10FFFF
            } else {
                valid_ = false;
                return false;
            }
        } else {
            const std::uint8_t b = *p++;
            if (b < lo_ || b > hi_) {
                valid_ = false;
                return false;
            }
            lo_ = 0x80;
            hi_ = 0xBF;
            --pending_;
        }
    }
    return true;
}

Encoding detectEncoding(std::string_view bytes)
{
    Utf8Validator v;
    v.feed(bytes);
    return v.verdict();
}

}  // namespace szf
