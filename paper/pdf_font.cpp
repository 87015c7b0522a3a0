/*
 * Turns the codes used by the pages into the PDF's font objects. The constructor pairs each code
 * with its character and an identifier, gathers the glyphs those identifiers draw and cuts the
 * font program down to them; write() then puts the results out under fixed object numbers. Body
 * and header share one embedded program and one identifier table, and a header with a font of its
 * own adds just another encoding and another map back to characters. All identifiers must be given
 * before the table is copied and the glyphs are gathered.
 */
#include "paper/pdf_font.h"

#include "paper/display_text.h"
#include "paper/pdf_deflate.h"

#include "platform/encoding.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <unordered_map>

namespace szf::print::pdf {

namespace {

constexpr const char* kIdentityInfo = "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>";

// The font's character identifiers: a glyph's own number for the first character that claims
// it, and numbers past the font's glyphs for characters that share a glyph with another or that
// the font lacks (those draw its .notdef), so each reads back as itself. Control characters
// draw the .notdef, as Qt draws them.
class Cids {
public:
    explicit Cids(const FontProgram& font) : font_(font)
    {
        // Capped so that the numbers of the table fit 16 bits; glyphs past the cap count as
        // missing.
        const unsigned glyphs = std::min(font.glyphCount(), 0xFFFFu);
        gidOfCid_.resize(glyphs);
        for (unsigned g = 0; g < glyphs; ++g)
            gidOfCid_[g] = static_cast<std::uint16_t>(g);
        // Keeps the size of the font's glyph count for good, while gidOfCid_ may grow past it;
        // of() and identity() rely on that difference.
        claimed_.assign(glyphs, false);
    }

    // Say the font has 500 glyphs and U+0020 and U+00A0 share glyph 3. The first one asked for
    // gets identifier 3; the other finds the glyph claimed and gets 500, with gidOfCid_[500] = 3.
    // A character the font lacks then gets 501, which maps to glyph 0. The order of calls
    // therefore decides who keeps the glyph's own number.
    std::uint16_t of(char32_t c)
    {
        if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c < 0xE000))
            return 0;
        if (const auto it = cids_.find(c); it != cids_.end())
            return it->second;
        const std::uint32_t g = font_.glyphOf(c);
        // Stays 0 when the glyph is taken and the table is full, so the character draws the
        // .notdef and toUnicodeCMap() leaves it out.
        std::uint16_t cid = 0;
        if (g != 0 && g < claimed_.size() && !claimed_[g]) {
            claimed_[g] = true;
            cid = static_cast<std::uint16_t>(g);
        } else if (gidOfCid_.size() < 0xFFFF) {
            cid = static_cast<std::uint16_t>(gidOfCid_.size());
            gidOfCid_.push_back(static_cast<std::uint16_t>(g < claimed_.size() ? g : 0));
        }
        // Remembered so that a character met again, as in the header after the body, gets the same
        // identifier; without this it would find its own glyph claimed and use up a new number.
        cids_.emplace(c, cid);
        return cid;
    }

    const std::vector<std::uint16_t>& gidOfCid() const { return gidOfCid_; }
    // True as long as no number past the font's glyphs was handed out, so each identifier is its
    // glyph's number and no table has to be written.
    bool identity() const { return gidOfCid_.size() == claimed_.size(); }

private:
    const FontProgram& font_;
    std::vector<std::uint16_t> gidOfCid_;
    std::vector<bool> claimed_;
    std::unordered_map<char32_t, std::uint16_t> cids_;
};

using Code = FontObjects::Code;

// Six capitals from the glyphs kept, so two subsets of one font are told apart.
std::string subsetTag(const std::vector<std::uint32_t>& glyphs)
{
    std::uint64_t h = 1469598103934665603ull;
    // The result depends on the order of the glyphs, so the caller passes them sorted and without
    // duplicates: one set of glyphs then gives one tag.
    for (const std::uint32_t g : glyphs)
        h = (h ^ g) * 1099511628211ull;
    std::string tag;
    for (int i = 0; i < 6; ++i, h /= 26)
        tag += static_cast<char>('A' + h % 26);
    return tag;
}

void putCode(std::string& s, const Code& c)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    s += '<';
    // Two digits for each byte of the code, leading zeros kept, since the number of digits tells a
    // reader the code's length: 0x41 in one byte gives <41>, 0x8001 in two gives <8001>.
    for (int shift = c.bytes * 8 - 4; shift >= 0; shift -= 4)
        s += kHex[(c.code >> shift) & 0xF];
    s += '>';
}

// In the mixed codes the first byte decides the length: below 0x80 it is a whole code, from 0x80
// on it takes the next byte with it. The bytes 41 80 01 are read as 41 and 8001. The lengths set
// in the FontObjects constructor have to agree with these ranges.
const char* codeSpace(bool bytes)
{
    return bytes ? "1 begincodespacerange\n<00><FF>\nendcodespacerange\n"
                 : "2 begincodespacerange\n<00><7F>\n<8000><FFFF>\nendcodespacerange\n";
}

// The font's encoding: which identifier each code draws.
std::string encodingCMap(const std::vector<Code>& codes, bool bytes)
{
    std::string s = "/CIDInit/ProcSet findresource begin\n12 dict begin\nbegincmap\n";
    s += kIdentityInfo;
    s += " def\n/CMapName/";
    // The same name stands in the stream's dictionary in write(); change both together.
    s += bytes ? "SzfBytes" : "SzfMixed";
    s += " def\n/CMapType 1 def\n";
    s += codeSpace(bytes);
    // A CMap block holds at most 100 entries, so 250 codes go out as blocks of 100, 100 and 50.
    // With no codes there is no block at all.
    for (std::size_t at = 0; at < codes.size(); at += 100) {
        const std::size_t n = std::min<std::size_t>(100, codes.size() - at);
        putInteger(s, n);
        s += " begincidchar\n";
        for (std::size_t i = at; i < at + n; ++i) {
            putCode(s, codes[i]);
            s += ' ';
            putInteger(s, codes[i].cid);
            s += '\n';
        }
        s += "endcidchar\n";
    }
    s += "endcmap\nCMapName currentdict/CMap defineresource pop\nend\nend\n";
    return s;
}

// The characters the codes stand for, for a reader that takes the text out.
std::string toUnicodeCMap(const std::vector<Code>& codes, bool bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto hex4 = [](std::string& s, unsigned v) {
        for (int shift = 12; shift >= 0; shift -= 4)
            s += kHex[(v >> shift) & 0xF];
    };
    std::string s = "/CIDInit/ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                    "/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/Supplement 0>>def\n"
                    "/CMapName/Adobe-Identity-UCS def\n/CMapType 2 def\n";
    s += codeSpace(bytes);
    // Identifier 0 is shared by everything that draws the .notdef without a number of its own, so
    // those codes get no character here. They are filtered out first because each block states its
    // count before its entries.
    std::vector<const Code*> mapped;
    for (const Code& c : codes)
        if (c.cid != 0)
            mapped.push_back(&c);
    for (std::size_t at = 0; at < mapped.size(); at += 100) {
        const std::size_t n = std::min<std::size_t>(100, mapped.size() - at);
        putInteger(s, n);
        s += " beginbfchar\n";
        for (std::size_t i = at; i < at + n; ++i) {
            putCode(s, *mapped[i]);
            s += '<';
            const char32_t c = mapped[i]->c;
            // Characters past U+FFFF are spelled as a UTF-16 surrogate pair: U+1F600 leaves
            // 0xF600, whose upper bits give D83D and whose lower ten give DE00, so the entry reads
            // <D83DDE00>.
            if (c >= 0x10000) {
                hex4(s, 0xD800 + ((c - 0x10000) >> 10));
                hex4(s, 0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                hex4(s, c);
            }
            s += ">\n";
        }
        s += "endbfchar\n";
    }
    s += "endcmap\nCMapName currentdict/CMap defineresource pop\nend\nend\n";
    return s;
}

// The character each byte of a Windows-1250 text shows as.
std::array<char32_t, 256> windows1250Chars()
{
    std::array<char32_t, 256> chars {};
    std::string all(256, '\0');
    for (int b = 0; b < 256; ++b)
        all[static_cast<std::size_t>(b)] = static_cast<char>(b);
    // All 256 bytes are decoded in one go and read back by position, which needs one UTF-16 unit
    // for each byte. Should the text come back shorter, the rest stay 0 and get identifier 0.
    const QString shown = decodeForDisplay(all, Encoding::Windows1250);
    for (int b = 0; b < 256 && b < shown.size(); ++b)
        chars[static_cast<std::size_t>(b)] = shown[b].unicode();
    return chars;
}

}  // namespace

FontObjects::FontObjects(const FontProgram& font, const UsedCodes& body, bool bytesBody, const UsedCodes& header,
                         bool separateHeader, const MixedCodes& mixed)
    : font_(font), bytesBody_(bytesBody), separateHeader_(separateHeader)
{
    Cids cids(font);
    const std::array<char32_t, 256> byteChars = windows1250Chars();
    // Gives identifiers as it goes, through cids.of(), so calling it for the body before the
    // header lets body characters claim the glyphs' own numbers.
    const auto codesOf = [&](const UsedCodes& used, bool bytesEncoding) {
        std::vector<Code> out;
        for (const std::uint32_t code : used.list()) {
            const char32_t c = bytesEncoding ? byteChars[code & 0xFF] : mixed.charOf(code);
            out.push_back({code, bytesEncoding || code < 0x80 ? 1 : 2, c, cids.of(c)});
        }
        return out;
    };
    // The body's identifiers are given first.
    if (separateHeader) {
        body_ = codesOf(body, bytesBody);
        header_ = codesOf(header, false);
    } else {
        // The header's codes are mixed codes, so joining the lists is right only where the body is
        // in the mixed codes too; writePdf() asks for a separate header whenever the body is in
        // bytes.
        UsedCodes all = body;
        all.add(header);
        body_ = codesOf(all, bytesBody);
    }
    gidOfCid_ = cids.gidOfCid();
    identity_ = cids.identity();

    // Gathered through the table and not from the identifiers themselves, since an identifier past
    // the font's glyphs is no glyph number. The table keeps the font's original glyph numbers and
    // is written unchanged, so the subset has to keep them as well.
    std::vector<std::uint32_t> glyphs;
    for (const auto* codes : {&body_, &header_})
        for (const Code& c : *codes)
            glyphs.push_back(gidOfCid_[c.cid]);
    std::sort(glyphs.begin(), glyphs.end());
    glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());
    program_ = font.subset(glyphs);
    if (program_.empty())
        throw std::runtime_error("the font could not be cut down to its glyphs");
    baseFont_ = subsetTag(glyphs) + '+' + font.postScriptName();
}

void FontObjects::write(ObjectWriter& file, double codeWidth) const
{
    std::string s;
    // Both fonts point to the same descendant, object 5. The object numbers spelled out in the
    // strings here, 5, 6, 7 and 9, must follow kCidFont, kDescriptor, kFontFile and kCidToGid if
    // that list changes.
    const auto type0 = [&](std::size_t number, std::size_t encoding, std::size_t toUnicode) {
        s = "<</Type/Font/Subtype/Type0/BaseFont/" + baseFont_ + "/Encoding ";
        putInteger(s, encoding);
        s += " 0 R/DescendantFonts[5 0 R]/ToUnicode ";
        putInteger(s, toUnicode);
        s += " 0 R>>";
        file.object(number, s);
    };
    type0(kFont, kEncoding, kToUnicode);
    file.stream(kEncoding, deflated(encodingCMap(body_, bytesBody_)), "/Type/CMap/CMapName/" +
                std::string(bytesBody_ ? "SzfBytes" : "SzfMixed") + kIdentityInfo);
    file.stream(kToUnicode, deflated(toUnicodeCMap(body_, bytesBody_)));
    if (separateHeader_) {
        type0(kHeaderFont, kHeaderEncoding, kHeaderToUnicode);
        file.stream(kHeaderEncoding, deflated(encodingCMap(header_, false)), "/Type/CMap/CMapName/SzfMixed" +
                    std::string(kIdentityInfo));
        file.stream(kHeaderToUnicode, deflated(toUnicodeCMap(header_, false)));
    }

    s = "<</Type/Font/Subtype/CIDFontType2/BaseFont/" + baseFont_ + kIdentityInfo + "/FontDescriptor 6 0 R/DW ";
    // Some readers take a default width only as a whole number; the exact one goes in a range
    // over every identifier.
    putInteger(s, static_cast<std::uint64_t>(std::lround(codeWidth)));
    s += "/W[0 65535 ";
    putNumber(s, codeWidth);
    s += ']';
    s += identity_ ? "/CIDToGIDMap/Identity>>" : "/CIDToGIDMap 9 0 R>>";
    file.object(kCidFont, s);
    const FontProgram::Metrics& m = font_.metrics();
    s = "<</Type/FontDescriptor/FontName/" + baseFont_ + "/Flags 33/FontBBox[";
    for (const int v : {m.xMin, m.yMin, m.xMax, m.yMax}) {
        s += std::to_string(v);
        s += ' ';
    }
    s += "]/ItalicAngle 0/Ascent " + std::to_string(m.ascent) + "/Descent " + std::to_string(m.descent) +
         "/CapHeight " + std::to_string(m.capHeight) + "/StemV 80/FontFile2 7 0 R>>";
    file.object(kDescriptor, s);
    // Length1 is the size of the program before compression; the /Length that stream() adds is the
    // compressed size.
    s = "/Length1 ";
    putInteger(s, program_.size());
    file.stream(kFontFile, deflated(program_), s);
    // Object 9 exists only when the CID font refers to it. Each identifier has two bytes, high
    // byte first, at twice its number: identifier 500 drawing glyph 3 puts 00 03 at offset 1000.
    if (!identity_) {
        std::string map;
        map.reserve(gidOfCid_.size() * 2);
        for (const std::uint16_t g : gidOfCid_) {
            map += static_cast<char>(g >> 8);
            map += static_cast<char>(g & 0xFF);
        }
        file.stream(kCidToGid, deflated(map));
    }
}

}  // namespace szf::print::pdf
