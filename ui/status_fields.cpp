/*
 * Works out what the status bar tells about the shown file. Line ends are judged from a bounded
 * head of the file, character sets are turned into display names and settings keys, and a caret
 * cell is mapped back to a column of its source line. That last part keeps state: the line last
 * traced stays cached until reset() or grew() drops it.
 */
#include "ui/status_fields.h"

#include "platform/posix_io.h"

#include <string>

namespace szf {

// Jumps from one CR or LF to the next. "a\r\nb\n" sets crlf at the CR, then lf at the last byte,
// so two kinds give Mixed.
LineEnds lineEndsIn(std::string_view bytes, bool complete)
{
    bool crlf = false;
    bool lf = false;
    bool cr = false;
    for (std::size_t i = bytes.find_first_of("\r\n"); i != std::string_view::npos; i = bytes.find_first_of("\r\n", i + 1)) {
        if (bytes[i] == '\n') {
            lf = true;
        } else if (i + 1 < bytes.size()) {
            if (bytes[i + 1] == '\n') {
                crlf = true;
                // Steps over the LF of the pair, which would otherwise count as a lone LF and turn
                // a pure CR LF file into Mixed.
                ++i;
            } else {
                cr = true;
            }
        } else if (complete) {
            cr = true;
        }
    }
    const int kinds = int(crlf) + int(lf) + int(cr);
    if (kinds > 1)
        return LineEnds::Mixed;
    return crlf ? LineEnds::CrLf : lf ? LineEnds::Lf : cr ? LineEnds::Cr : LineEnds::None;
}

std::optional<LineEnds> readLineEnds(const std::string& path)
{
    // Regular files only, without blocking: a FIFO put in its place is never read from here.
    const posix::Descriptor file(posix::openForReading(path, posix::Accept::RegularOnly));
    if (!file.valid())
        return std::nullopt;
    // One byte beyond the limit tells a file of exactly 65536 bytes, which is complete, from a
    // longer one; the extra byte is cut off before the scan.
    std::string head(kLineEndsHead + 1, '\0');
    std::size_t got = 0;
    while (got < head.size()) {
        const ssize_t n = posix::readSome(file.get(), head.data() + got, head.size() - got);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    const bool complete = got <= kLineEndsHead;
    head.resize(std::min(got, kLineEndsHead));
    return lineEndsIn(head, complete);
}

QString lineEndsName(LineEnds ends)
{
    switch (ends) {
    case LineEnds::CrLf:
        return QStringLiteral("CR LF");
    case LineEnds::Lf:
        return QStringLiteral("LF");
    case LineEnds::Cr:
        return QStringLiteral("CR");
    case LineEnds::Mixed:
        return QStringLiteral("vegyes sorvégek");
    case LineEnds::None:
        break;
    }
    return QStringLiteral("nincs sorvég");
}

QString encodingName(Encoding encoding)
{
    return encoding == Encoding::Utf8 ? QStringLiteral("UTF-8") : QStringLiteral("Windows-1250");
}

QString encodingKey(std::optional<Encoding> chosen)
{
    if (!chosen)
        return QStringLiteral("auto");
    return *chosen == Encoding::Utf8 ? QStringLiteral("utf-8") : QStringLiteral("windows-1250");
}

// "auto" and unknown keys alike give nothing, so the bytes decide.
std::optional<Encoding> encodingOfKey(const QString& key)
{
    if (key == QLatin1String("utf-8"))
        return Encoding::Utf8;
    if (key == QLatin1String("windows-1250"))
        return Encoding::Windows1250;
    return std::nullopt;
}

void SourceColumns::reset(std::string path)
{
    lines_ = path.empty() ? nullptr : std::make_unique<SourceLines>(std::move(path));
    tracedLine_.reset();
    traced_.reset();
}

std::optional<std::size_t> SourceColumns::column(std::size_t line, std::string_view textRow, Encoding encoding,
                                                 std::size_t cell)
{
    if (!lines_)
        return std::nullopt;
    // Only the line number is compared, so new rows or another encoding need reset() or grew()
    // first. A failed trace is remembered too, and the file is not read again for that line.
    if (tracedLine_ != line) {
        tracedLine_ = line;
        traced_.reset();
        if (const std::optional<SourceLines::Line> source = lines_->line(line)) {
            // The spacing the "#"s before it leave; should the file have changed under the
            // rows, neither start gives the row shown.
            for (const bool spaced : {source->spaced, !source->spaced}) {
                TracedRow traced = traceRow(source->bytes, encoding, spaced);
                if (traced.row == textRow) {
                    traced_ = std::move(traced);
                    break;
                }
            }
        }
    }
    if (!traced_)
        return std::nullopt;
    return sourceColumn(*traced_, cell);
}

}  // namespace szf
