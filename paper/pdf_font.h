#pragma once
// The PDF's font: the box's font embedded as a subset of the glyphs the pages use, as a Type 0
// font of character identifiers, with an encoding from the pages' codes to those identifiers
// and a map back to the characters, so a reader that takes the text out gets the text.

#include "paper/font_subset.h"
#include "paper/pdf_codes.h"
#include "paper/pdf_objects.h"

#include <cstdint>
#include <string>
#include <vector>

namespace szf::print::pdf {

// The font objects of one document, once every page has said which codes it uses.
class FontObjects {
public:
    // `body`: the codes of the pages' lines, in bytes or in the mixed codes; `header`: the
    // header's codes in the mixed codes, a font of their own where `separateHeader`, else added
    // to the body's. Cuts the font down here; std::runtime_error when that fails.
    FontObjects(const FontProgram& font, const UsedCodes& body, bool bytesBody, const UsedCodes& header,
                bool separateHeader, const MixedCodes& mixed);

    // Writes the fonts (kFont, and kHeaderFont when the header has its own) and what they
    // refer to; every code advances `codeWidth` thousandths of the em.
    void write(ObjectWriter& file, double codeWidth) const;

    struct Code {
        std::uint32_t code;
        int bytes;
        char32_t c;
        std::uint16_t cid;
    };

private:
    const FontProgram& font_;
    bool bytesBody_;
    bool separateHeader_;
    std::vector<Code> body_;
    std::vector<Code> header_;
    std::vector<std::uint16_t> gidOfCid_;
    bool identity_ = true;
    std::string program_;
    std::string baseFont_;
};

}  // namespace szf::print::pdf
