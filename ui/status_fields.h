#pragma once
// What the status bar tells of the shown file besides the caret: the line ends it was written
// with, the character set it was read in, and their Hungarian names.

#include "formatter/source_column.h"
#include "loader/source_lines.h"
#include "platform/encoding.h"

#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace szf {

enum class LineEnds { None, CrLf, Lf, Cr, Mixed };

// The line ends of a file's start. `complete`: the bytes are the whole file, so a CR at their
// end is a line end of its own rather than perhaps the first half of a CR LF.
LineEnds lineEndsIn(std::string_view bytes, bool complete);
// The same of a regular file's first kLineEndsHead bytes; nothing for what cannot be read so.
constexpr std::size_t kLineEndsHead = 64 << 10;
std::optional<LineEnds> readLineEnds(const std::string& path);

QString lineEndsName(LineEnds ends);
QString encodingName(Encoding encoding);

// The character set chosen for a file, as Nézet > Karakterkészlet offers it and the settings
// keep it: none for the bytes to tell.
QString encodingKey(std::optional<Encoding> chosen);
std::optional<Encoding> encodingOfKey(const QString& key);

// The caret's column in characters of its source line, where the box shows the formatted
// rows: the line is read again from the file and traced cell by cell. The line last traced is
// kept, as the caret mostly moves along a line.
class SourceColumns {
public:
    // The rows shown are new: of the file `path` (none: of no file).
    void reset(std::string path = {});
    // The rows shown grew as their file did: the lines passed are where they were.
    void grew()
    {
        tracedLine_.reset();
        traced_.reset();
    }
    // The column before which the caret stands at `cell` of line `line`'s text row `textRow` (or
    // of its underline row); none where the file no longer holds the line the row was made of.
    std::optional<std::size_t> column(std::size_t line, std::string_view textRow, Encoding encoding, std::size_t cell);

private:
    std::unique_ptr<SourceLines> lines_;
    std::optional<std::size_t> tracedLine_;
    std::optional<TracedRow> traced_;  // of tracedLine_; none where it did not match its row
};

}  // namespace szf
