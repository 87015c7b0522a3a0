// The OpenDocument text: its paragraph text byte by byte, and its package read front to back
// the way a reader that cannot seek would, every entry's bytes checked against its CRC.

#include "export/odt_writer.h"
#include "formatter/markup_spans.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using szf::Encoding;

TEST(OdtParagraphText, EveryCharacterArrives)
{
    const struct {
        const char* what;
        std::string in;
        Encoding encoding;
        std::string out;
    } cases[] = {
        {"one blank between letters", "a b", Encoding::Windows1250, "a b"},
        {"a leading blank", " a", Encoding::Windows1250, "<text:s/>a"},
        {"a trailing blank", "a ", Encoding::Windows1250, "a<text:s/>"},
        {"only a blank", " ", Encoding::Windows1250, "<text:s/>"},
        {"repeated blanks", "a   b", Encoding::Windows1250, "a<text:s text:c=\"3\"/>b"},
        {"twelve blanks", std::string(12, ' '), Encoding::Windows1250, "<text:s text:c=\"12\"/>"},
        {"a tab and a blank beside it", "a\t b", Encoding::Windows1250, "a<text:tab/><text:s/>b"},
        {"escaped", "<&>\"'", Encoding::Windows1250, "&lt;&amp;&gt;\"'"},
        {"controls as symbols", std::string("a\0b\x1a\x7f", 5), Encoding::Windows1250,
         "a\u2400b\u241a\u2421"},
        {"Windows-1250 letters", "\xe1rv\xedz t\xfbr\xf5 \x8a", Encoding::Windows1250, "árvíz tűrő Š"},
        {"UTF-8 letters", "árvíz tűrő", Encoding::Utf8, "árvíz tűrő"},
        {"noncharacters XML cannot hold", "a\xef\xbf\xbe\xef\xbf\xbf", Encoding::Utf8, "a\ufffd\ufffd"},
    };
    for (const auto& c : cases) {
        std::string out;
        szf::exporting::appendParagraphText(c.in, c.encoding, out);
        EXPECT_EQ(out, c.out) << c.what;
    }
}

// ---- A zip read front to back.

std::uint32_t le32(const std::string& s, std::size_t at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}
std::uint16_t le16(const std::string& s, std::size_t at)
{
    std::uint16_t v = 0;
    std::memcpy(&v, s.data() + at, 2);
    return v;
}

struct Entry {
    std::string name;
    int method = -1;
    bool descriptor = false;
    std::size_t extra = 0;
    std::string bytes;  // inflated
};

std::string inflated(std::string_view deflated, std::size_t& used)
{
    z_stream z {};
    EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    z.avail_in = static_cast<uInt>(deflated.size());
    int result = Z_OK;
    char buffer[1 << 16];
    while (result == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        result = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    EXPECT_EQ(result, Z_STREAM_END);
    used = deflated.size() - z.avail_in;
    inflateEnd(&z);
    return out;
}

// Every local entry in order, checked against its CRC and sizes, whether they stand in the
// header or in a data descriptor after the bytes; then the central directory must agree.
std::vector<Entry> readFrontToBack(const std::string& zip)
{
    std::vector<Entry> entries;
    std::size_t at = 0;
    while (at + 30 <= zip.size() && le32(zip, at) == 0x04034b50) {
        Entry e;
        const std::uint16_t flags = le16(zip, at + 6);
        e.method = le16(zip, at + 8);
        e.descriptor = flags & 8;
        std::uint32_t crc = le32(zip, at + 14), packed = le32(zip, at + 18), size = le32(zip, at + 22);
        const std::size_t nameLength = le16(zip, at + 26);
        e.extra = le16(zip, at + 28);
        e.name = zip.substr(at + 30, nameLength);
        at += 30 + nameLength + e.extra;
        std::size_t used = 0;
        if (e.method == 0) {
            EXPECT_FALSE(e.descriptor) << e.name;
            e.bytes = zip.substr(at, size);
            used = size;
        } else {
            e.bytes = inflated(std::string_view(zip).substr(at), used);
        }
        at += used;
        if (e.descriptor) {
            EXPECT_EQ(crc | packed | size, 0u) << e.name << ": sizes in the header of a streamed entry";
            EXPECT_EQ(le32(zip, at), 0x08074b50u) << e.name;
            crc = le32(zip, at + 4), packed = le32(zip, at + 8), size = le32(zip, at + 12);
            at += 16;
        }
        EXPECT_EQ(packed, used) << e.name;
        EXPECT_EQ(size, e.bytes.size()) << e.name;
        EXPECT_EQ(crc, crc32(0, reinterpret_cast<const Bytef*>(e.bytes.data()), static_cast<uInt>(e.bytes.size())))
            << e.name;
        entries.push_back(std::move(e));
    }
    // The central directory follows at once and names the same entries, in the same order.
    std::size_t central = at;
    for (const Entry& e : entries) {
        EXPECT_EQ(le32(zip, central), 0x02014b50u) << e.name;
        EXPECT_EQ(zip.substr(central + 46, le16(zip, central + 28)), e.name);
        EXPECT_EQ(le32(zip, central + 24), e.bytes.size()) << e.name;
        central += 46 + le16(zip, central + 28) + le16(zip, central + 30) + le16(zip, central + 32);
    }
    EXPECT_EQ(le32(zip, central), 0x06054b50u);
    EXPECT_EQ(le32(zip, central + 16), at) << "where the end record says the directory starts";
    EXPECT_EQ(central + 22, zip.size());
    return entries;
}

std::string manyLines(std::size_t bytes)
{
    std::string in;
    for (unsigned i = 0; in.size() < bytes; ++i)
        in += "#Figyelem:# " + std::to_string(i) + " a $hat\xe1rid\xf5$  p\xe9ntek\t& <b>.\r\n";
    return in;
}

TEST(OdtPackage, PartsInOrderMimetypeFirstAndStored)
{
    std::string zip;
    ASSERT_TRUE(szf::exporting::writeOdtPackage("#a# $b$", false, "c\xedm.txt",
                                                [&](std::string_view b) { zip.append(b); }));
    const std::vector<Entry> entries = readFrontToBack(zip);
    ASSERT_EQ(entries.size(), 5u);
    const char* names[] = {"mimetype", "META-INF/manifest.xml", "styles.xml", "meta.xml", "content.xml"};
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].name, names[i]);
    EXPECT_EQ(entries[0].method, 0);
    EXPECT_EQ(entries[0].extra, 0u);
    EXPECT_EQ(entries[0].bytes, "application/vnd.oasis.opendocument.text");
    EXPECT_NE(entries[3].bytes.find("<dc:title>cím.txt</dc:title>"), std::string::npos) << entries[3].bytes;
    EXPECT_NE(entries[2].bytes.find("style:font-pitch=\"fixed\""), std::string::npos);
    EXPECT_NE(entries[4].bytes.find("<text:p text:style-name=\"Szoveg\"><text:span text:style-name=\"R\">a</text:span>"
                                    "<text:s/><text:span text:style-name=\"A\">b</text:span></text:p>"),
              std::string::npos)
        << entries[4].bytes;
}

// Large enough for several blocks and batches: the content, put together from pieces
// compressed side by side, inflates as one stream to exactly the paragraphs, one per line.
TEST(OdtPackage, ContentOfManyBlocksIsOneStream)
{
    const std::string in = manyLines(40u << 20);
    std::string zip;
    ASSERT_TRUE(szf::exporting::writeOdtPackage(in, false, "x", [&](std::string_view b) { zip.append(b); }));
    const std::vector<Entry> entries = readFrontToBack(zip);
    ASSERT_EQ(entries.size(), 5u);
    const std::string& content = entries[4].bytes;
    EXPECT_TRUE(content.ends_with("</office:text></office:body></office:document-content>\n"));
    std::size_t paragraphs = 0;
    for (std::size_t at = 0; (at = content.find("<text:p ", at)) != std::string::npos; ++at)
        ++paragraphs;
    EXPECT_EQ(paragraphs, szf::countMarkupLines(in, false));
    // Every line's underlined word whole, also where a block or a batch ended inside it.
    const std::string word = "<text:span text:style-name=\"A\">határidő</text:span><text:s text:c=\"2\"/>péntek<text:tab/>&amp; &lt;b&gt;.</text:p>";
    std::size_t words = 0;
    for (std::size_t at = 0; (at = content.find(word, at)) != std::string::npos; ++at)
        ++words;
    EXPECT_EQ(words, paragraphs);
}

// The package goes out while the lines still come, not once they are all made; a stop half-way
// is told.
TEST(OdtPackage, WrittenWhileTheLinesComeAndStoppable)
{
    const std::string in = manyLines(40u << 20);
    const std::size_t lines = szf::countMarkupLines(in, false);
    std::size_t out = 0, outAtHalf = 0;
    ASSERT_TRUE(szf::exporting::writeOdtPackage(in, false, "x", [&](std::string_view b) { out += b.size(); },
                                                [&](std::size_t done, std::size_t total) {
                                                    EXPECT_EQ(total, lines);
                                                    if (outAtHalf == 0 && done >= total / 2)
                                                        outAtHalf = out;
                                                    return true;
                                                }));
    EXPECT_GT(outAtHalf, out / 4) << "of " << out;
    EXPECT_FALSE(szf::exporting::writeOdtPackage(in, false, "x", [](std::string_view) {},
                                                 [](std::size_t done, std::size_t) { return done < 10000; }));
}

}  // namespace

// A line far longer than the walk holds, which it hands on in pieces: a span that crosses a
// cut is still one span, and the blanks around the cuts are written as in a short line.
TEST(OdtPackage, LongLineSpansAreWholeAcrossPieces)
{
    std::string in = "$#";
    for (int i = 0; in.size() < (5u << 20); ++i)
        in += "szo " + std::to_string(i) + "  ";
    in += "#$ ok  $x";
    std::string zip;
    ASSERT_TRUE(szf::exporting::writeOdtPackage(in, false, "x", [&](std::string_view b) { zip.append(b); }));
    const std::vector<Entry> entries = readFrontToBack(zip);
    ASSERT_EQ(entries.size(), 5u);
    const std::string& content = entries[4].bytes;
    std::size_t spans = 0;
    for (std::size_t at = 0; (at = content.find("<text:span ", at)) != std::string::npos; ++at)
        ++spans;
    EXPECT_EQ(spans, 2u);
    std::size_t pairs = 0;
    for (std::size_t at = 0; (at = content.find("<text:s text:c=\"2\"/>szo ", at)) != std::string::npos; ++at)
        ++pairs;
    std::size_t words = 0;
    for (std::size_t at = 0; (at = content.find("szo ", at)) != std::string::npos; ++at)
        ++words;
    EXPECT_EQ(pairs + 1, words);
    EXPECT_NE(content.find("</text:span><text:s/>ok<text:s text:c=\"2\"/><text:span text:style-name=\"A\">x</text:span></text:p>"),
              std::string::npos);
}
