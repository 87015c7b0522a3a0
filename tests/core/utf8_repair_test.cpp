#include "platform/encoding.h"
#include "platform/utf8_repair.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string repaired(const std::string& in, std::size_t piece)
{
    szf::Utf8Repair repair;
    std::string out;
    for (std::size_t at = 0; at < in.size(); at += piece)
        repair.feed(std::string_view(in).substr(at, piece), out);
    repair.finish(out);
    return out;
}

bool wellFormed(const std::string& s)
{
    szf::Utf8Validator v;
    v.feed(s);
    return v.finish();
}

// The bytes as Windows-1250 characters, in UTF-8.
std::string w(const std::string& bytes)
{
    std::string out;
    szf::appendWindows1250AsUtf8(bytes, out);
    return out;
}

struct Case {
    const char* name;
    std::string in;
    std::string out;
};

// Well-formed UTF-8 goes through as it is; every other byte is its Windows-1250 character; the
// pieces the input comes in change nothing, down to one byte at a time.
TEST(Utf8Repair, KeepsUtf8AndReadsEveryOtherByteAsWindows1250)
{
    const Case cases[] = {
        {"ASCII", "abc\r\n", "abc\r\n"},
        {"UTF-8", "\xC3\xA1rv\xC3\xADz \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xA1rv\xC3\xADz \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a Windows-1250 line after UTF-8", "\xC3\xA1\r\n\xE1rv\xEDzt\xFBr\xF5\r\n",
         "\xC3\xA1\r\n\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91\r\n"},
        {"a lead byte without its continuation", "\xC3" "a", w("\xC3") + "a"},
        {"a continuation byte alone", "a\x80" "b", "a\xE2\x82\xAC" "b"},
        {"overlong form", "\xC0\xAF", w("\xC0\xAF")},
        {"overlong three bytes", "\xE0\x80\xAF", w("\xE0\x80\xAF")},
        {"surrogate", "\xED\xA0\x80", w("\xED\xA0\x80")},
        {"past U+10FFFF", "\xF4\x90\x80\x80", w("\xF4\x90\x80\x80")},
        {"cut at the end", "ok\xE2\x82", "ok" + w("\xE2\x82")},
        {"bad byte inside a cut character", "\xE2\x41\x82\xAC", w("\xE2") + "A" + w("\x82\xAC")},
        {"good after bad", "\xE1\xC3\xA1", w("\xE1") + "\xC3\xA1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(64)}) {
            const std::string out = repaired(c.in, piece);
            EXPECT_EQ(out, c.out) << "in pieces of " << piece;
            EXPECT_TRUE(wellFormed(out));
        }
    }
}

// Whatever the bytes, what comes out is UTF-8, and valid input is left alone.
TEST(Utf8Repair, AnyBytesGiveUtf8)
{
    std::string all;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b)
            all += char(b ^ (round * 37));
    for (std::size_t piece : {std::size_t(1), std::size_t(5), std::size_t(4096)}) {
        const std::string out = repaired(all, piece);
        EXPECT_TRUE(wellFormed(out)) << piece;
        EXPECT_EQ(repaired(out, piece), out) << piece;
    }
}

}  // namespace
