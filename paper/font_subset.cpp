/*
 * Rebuilds a Qt font as a HarfBuzz face and takes from it what a PDF needs: a PostScript name,
 * metrics in thousandths of an em, glyph numbers and a cut-down font program. The constructor
 * leaves `face_` and `font_` unset when the font does not qualify. `glyphOf` and `subset` test
 * those members, so they answer 0 or an empty string for such a font.
 */
#include "font_subset.h"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <QByteArray>

#include <algorithm>
#include <cmath>

namespace szf::print {

namespace {

// What a TrueType font in a PDF may need; the subsetter drops the rest it does not know.
constexpr const char* kTables[] = {"head", "hhea", "maxp", "hmtx", "loca", "glyf", "cmap", "cvt ",
                                   "fpgm", "prep", "OS/2", "post", "name", "gasp"};

// Font tables are big-endian: the bytes FF 38 make 0xFF38, which the cast turns into -200. A table
// too short for the field gives 0.
int int16At(const QByteArray& table, int at)
{
    if (table.size() < at + 2)
        return 0;
    const auto byte = [&](int i) { return static_cast<unsigned char>(table[i]); };
    return static_cast<std::int16_t>((byte(at) << 8) | byte(at + 1));
}

hb_face_t* asFace(void* p) { return static_cast<hb_face_t*>(p); }
hb_font_t* asFont(void* p) { return static_cast<hb_font_t*>(p); }

}  // namespace

FontProgram::FontProgram(const QRawFont& font)
{
    // Outlines must be in `glyf` and `loca`; a font with CFF outlines has neither and stops here.
    if (!font.isValid() || font.fontTable("glyf").isEmpty() || font.fontTable("loca").isEmpty())
        return;
    hb_face_t* builder = hb_face_builder_create();
    QByteArray head, hhea, os2;
    for (const char* tag : kTables) {
        QByteArray data = font.fontTable(tag);
        if (data.isEmpty())
            continue;
        if (std::string_view(tag) == "head")
            head = data;
        else if (std::string_view(tag) == "hhea")
            hhea = data;
        else if (std::string_view(tag) == "OS/2")
            os2 = data;
        // The blob keeps its own copy of the bytes: the builder outlives this loop's arrays.
        hb_blob_t* blob = hb_blob_create(data.constData(), static_cast<unsigned>(data.size()),
                                         HB_MEMORY_MODE_DUPLICATE, nullptr, nullptr);
        hb_face_builder_add_table(builder, hb_tag_from_string(tag, 4), blob);
        hb_blob_destroy(blob);
    }
    // A face of a whole font file, so the subsetter sees every table by its tag.
    hb_blob_t* whole = hb_face_reference_blob(builder);
    hb_face_destroy(builder);
    hb_face_t* face = hb_face_create(whole, 0);
    hb_blob_destroy(whole);
    glyphs_ = hb_face_get_glyph_count(face);
    // 54 bytes is the full length of a `head` table, so the reads below at 18 and at 36 to 42 lie
    // within it.
    if (glyphs_ == 0 || head.size() < 54) {
        hb_face_destroy(face);
        return;
    }
    face_ = face;
    font_ = hb_font_create(face);
    hb_font_make_immutable(asFont(font_));

    char name[128];
    unsigned length = sizeof name;
    hb_ot_name_get_utf8(face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &length, name);
    // White space and delimiters would end a PDF name early, so they are dropped along with
    // everything outside ASCII.
    for (unsigned i = 0; i < length; ++i)
        if (name[i] > ' ' && name[i] < 0x7F && std::string_view("()<>[]{}/%#").find(name[i]) == std::string_view::npos)
            psName_ += name[i];
    if (psName_.empty())
        psName_ = "Font";

    // The mask undoes the sign, as this field is unsigned: 40000 would otherwise read as -25536.
    // The floor of 1 keeps the scaling from dividing by zero.
    const int upem = std::max(1, int16At(head, 18) & 0xFFFF);
    // With 2048 units per em, 1434 comes to 700.2 and is rounded to 700.
    const auto scaled = [upem](int v) { return static_cast<int>(std::lround(v * 1000.0 / upem)); };
    metrics_.xMin = scaled(int16At(head, 36));
    metrics_.yMin = scaled(int16At(head, 38));
    metrics_.xMax = scaled(int16At(head, 40));
    metrics_.yMax = scaled(int16At(head, 42));
    if (hhea.size() >= 8) {
        metrics_.ascent = scaled(int16At(hhea, 4));
        metrics_.descent = scaled(int16At(hhea, 6));
    }
    // The cap height lies at bytes 88 and 89 and exists from table version 2 on; without it the
    // ascent stands in.
    metrics_.capHeight = os2.size() >= 90 && int16At(os2, 0) >= 2 ? scaled(int16At(os2, 88)) : metrics_.ascent;
}

FontProgram::~FontProgram()
{
    if (font_)
        hb_font_destroy(asFont(font_));
    if (face_)
        hb_face_destroy(asFace(face_));
}

std::uint32_t FontProgram::glyphOf(char32_t c) const
{
    hb_codepoint_t glyph = 0;
    if (!font_ || !hb_font_get_nominal_glyph(asFont(font_), c, &glyph))
        return 0;
    return glyph;
}

std::string FontProgram::subset(const std::vector<std::uint32_t>& glyphs) const
{
    if (!face_)
        return {};
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (!input)
        return {};
    // The set belongs to `input` and goes with it, so it is not destroyed here.
    hb_set_t* set = hb_subset_input_glyph_set(input);
    for (const std::uint32_t g : glyphs)
        hb_set_add(set, g);
    // A PDF reader finds glyphs by number through its own map, and draws them unhinted.
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING);
    hb_face_t* cut = hb_subset_or_fail(asFace(face_), input);
    hb_subset_input_destroy(input);
    if (!cut)
        return {};
    hb_blob_t* blob = hb_face_reference_blob(cut);
    unsigned size = 0;
    const char* data = hb_blob_get_data(blob, &size);
    // The bytes are copied out before the blob that holds them is released.
    std::string out(data ? data : "", data ? size : 0);
    hb_blob_destroy(blob);
    hb_face_destroy(cut);
    return out;
}

}  // namespace szf::print
