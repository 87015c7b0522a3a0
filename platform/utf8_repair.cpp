#include "platform/utf8_repair.h"

#include "platform/encoding.h"

namespace szf {

namespace {

// The length of the well-formed UTF-8 character at p (of `left` bytes) with a lead byte of at
// least 0x80: 0 when it is malformed, -1 when it may still be whole once more bytes come.
int characterLength(const unsigned char* p, std::size_t left)
{
    const unsigned char b = p[0];
    int need;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (b >= 0xC2 && b <= 0xDF) {
        need = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 3;
        if (b == 0xE0)
            low = 0xA0;  // no overlong forms
        else if (b == 0xED)
            high = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 4;
        if (b == 0xF0)
            low = 0x90;
        else if (b == 0xF4)
            high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    for (int i = 1; i < need; ++i) {
        if (std::size_t(i) >= left)
            return -1;
        const unsigned char c = p[i];
        if (i == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF))
            return 0;
    }
    return need;
}

}  // namespace

void Utf8Repair::feed(std::string_view in, std::string& out)
{
    if (!pending_.empty()) {
        // Few bytes: finish the cut character first, then go on with the rest.
        std::string joined = pending_;
        pending_.clear();
        const std::size_t taken = std::min<std::size_t>(in.size(), 3);
        joined.append(in.substr(0, taken));
        const auto* p = reinterpret_cast<const unsigned char*>(joined.data());
        const int length = characterLength(p, joined.size());
        if (length < 0) {
            pending_ = joined;  // still cut: the whole of `in` went into it
            return;
        }
        const std::size_t old = joined.size() - taken;
        if (length == 0) {
            appendWindows1250AsUtf8(std::string_view(joined.data(), 1), out);
            // The byte after the bad one starts anew, pending bytes included.
            Utf8Repair rest;
            rest.feed(std::string_view(joined).substr(1, old - 1), out);
            rest.feed(in, out);
            pending_ = std::move(rest.pending_);
            return;
        }
        out.append(joined, 0, std::size_t(length));
        in.remove_prefix(std::size_t(length) - old);
    }
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    std::size_t copied = 0;  // bytes before this are in `out`
    std::size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const int length = characterLength(p + i, n - i);
        if (length > 0) {
            i += std::size_t(length);
            continue;
        }
        out.append(in.substr(copied, i - copied));
        if (length < 0) {
            pending_.assign(in.substr(i));
            return;
        }
        appendWindows1250AsUtf8(in.substr(i, 1), out);
        copied = ++i;
    }
    out.append(in.substr(copied));
}

void Utf8Repair::finish(std::string& out)
{
    appendWindows1250AsUtf8(pending_, out);
    pending_.clear();
}

}  // namespace szf
