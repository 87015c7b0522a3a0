#pragma once
// The box's rows built back from the span walker's runs, so the tests and the fuzzer can hold
// the walker to the formatter.

#include "formatter/markup_formatter.h"
#include "formatter/markup_spans.h"
#include "platform/encoding.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace szf::test {

// Each character, a blank after it where spaced, the box's own blank in front where the run has
// one; hyphens under the underlined cells, the underline row ending at its last hyphen.
inline std::string rowsFromRuns(std::string_view input)
{
    std::string out;
    const bool utf8 = detectEncoding(inputBeforeEnd(input)) == Encoding::Utf8;
    const auto walked = walkMarkup(input, [&](std::span<const MarkupRun> runs) {
        std::string row;
        std::string under;
        const auto cell = [&](std::string_view bytes, bool underlined) {
            row += bytes;
            under += underlined ? '-' : ' ';
        };
        for (const auto& run : runs) {
            if (run.lead)
                cell(" ", run.underlined);
            for (std::size_t at = 0; at < run.text.size();) {
                std::size_t next = at + 1;
                while (next < run.text.size() && utf8 && isUtf8Continuation(run.text[next]))
                    ++next;
                cell(run.text.substr(at, next - at), run.underlined);
                if (run.spaced)
                    cell(" ", run.underlined);
                at = next;
            }
        }
        under.erase(under.find_last_not_of(' ') + 1);
        out += row + "\r\n" + under + "\r\n";
        return true;
    });
    if (walked.byteOrderMark && walked.lines > 0)
        out.insert(0, kUtf8Bom);
    return out;
}

}  // namespace szf::test
