#pragma once
// A TrueType font as a PDF embeds it: its character map for finding glyphs, its metrics for the
// font descriptor, and a copy cut down to the glyphs a document uses. Glyph numbers stay as in
// the whole font, so pages can be written before the set of glyphs is known.

#include <QRawFont>

#include <cstdint>
#include <string>
#include <vector>

namespace szf::print {

class FontProgram {
public:
    // The font behind a raw font, from its tables. Not valid() when it has no TrueType outlines
    // (glyf) or HarfBuzz cannot read it.
    explicit FontProgram(const QRawFont& font);
    ~FontProgram();
    FontProgram(const FontProgram&) = delete;
    FontProgram& operator=(const FontProgram&) = delete;

    bool valid() const { return face_ != nullptr; }
    unsigned glyphCount() const { return glyphs_; }
    // The font's own glyph for a character, 0 where it has none. Safe from several threads.
    std::uint32_t glyphOf(char32_t c) const;
    // PostScript name, without blanks.
    const std::string& postScriptName() const { return psName_; }

    // In thousandths of the em, as a font descriptor gives them.
    struct Metrics {
        int xMin = 0, yMin = 0, xMax = 1000, yMax = 1000;
        int ascent = 800, descent = -200, capHeight = 700;
    };
    const Metrics& metrics() const { return metrics_; }

    // The font file with only these glyphs' outlines (and .notdef), every other glyph kept as an
    // empty one so the numbers stay. Empty when the subsetter fails.
    std::string subset(const std::vector<std::uint32_t>& glyphs) const;

private:
    void* face_ = nullptr;  // hb_face_t
    void* font_ = nullptr;  // hb_font_t
    unsigned glyphs_ = 0;
    std::string psName_;
    Metrics metrics_;
};

}  // namespace szf::print
