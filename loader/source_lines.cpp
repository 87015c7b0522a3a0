/*
 * Scans the file in blocks of up to 64 KiB from a kept line start, counting line ends and
 * following the letter spacing until the line asked for is complete. Starts passed on the way stay
 * in `starts_`, so later calls can begin nearer their line. The file is opened anew for each call.
 */
#include "loader/source_lines.h"

#include "platform/posix_io.h"

#include <algorithm>

namespace szf {

std::optional<SourceLines::Line> SourceLines::line(std::size_t index)
{
    const posix::Descriptor fd(posix::openForReading(path_, posix::Accept::RegularOnly));
    if (!fd.valid())
        return std::nullopt;
    const std::size_t known = std::min(index / every_, starts_.size() - 1);
    Start at = starts_[known];
    std::size_t lineNo = known * every_;
    std::string buffer(1 << 16, '\0');
    std::optional<Line> found;
    std::uint64_t offset = at.offset;
    bool afterCr = at.afterCr;
    bool spaced = at.spaced;
    bool ended = false;
    if (lineNo == index)
        found = Line {{}, spaced};
    while (!ended) {
        const ssize_t got = posix::readAt(fd.get(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        for (ssize_t k = 0; k < got; ++k) {
            const char c = buffer[static_cast<std::size_t>(k)];
            if (c == 26) {
                ended = true;
                break;
            }
            // `afterCr` outlives the buffer, so a CR LF split between two reads still counts as
            // one line end.
            if (c == '\n' && afterCr) {
                afterCr = false;
                continue;
            }
            afterCr = c == '\r';
            if (c == '\r' || c == '\n') {
                if (found)
                    return found;
                ++lineNo;
                // A start just after a CR is kept with `afterCr` set, so a scan from there still
                // skips the LF of a CR LF.
                if (lineNo % every_ == 0 && lineNo / every_ == starts_.size())
                    starts_.push_back({offset + static_cast<std::uint64_t>(k) + 1, spaced, afterCr});
                if (lineNo == index)
                    found = Line {{}, spaced};
                continue;
            }
            spaced ^= c == '#';
            if (found) {
                if (found->bytes.size() == kLongest)
                    return std::nullopt;
                found->bytes += c;
            }
        }
        offset += static_cast<std::uint64_t>(got);
    }
    // Only the last line has no line end, and an empty one there is no line.
    if (found && found->bytes.empty())
        return std::nullopt;
    return found;
}

}  // namespace szf
