// Finding in the box against formatting what it holds: formats a file into the box's rows as
// the window does, then looks through all of them for a word, as the find bar does it (in
// pieces, folding case, the spaced form too), and prints both times.
//   szf_find_bench FILE [RUNS]

#include "formatter/format_file.h"
#include "platform/text_file.h"
#include "rows/row_search.h"
#include "rows/text_rows.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

szf::TextRows format(const std::string& name)
{
    szf::TextRows rows;
    szf::TextFile in;
    in.open(name, szf::posix::Accept::RegularOnly);
    rows.reserve(static_cast<std::size_t>(in.fileSize()) * 3 + 64);
    const szf::Encoding encoding = szf::formatFile(in, [&](std::string_view bytes) { rows.append(bytes); });
    in.close();
    rows.finishFilling();
    rows.setEncoding(encoding);
    return rows;
}

// Every match from the start to the end, in the find bar's pieces; returns how many.
std::size_t findAll(const szf::TextRows& rows, const szf::RowSearch& search)
{
    constexpr std::size_t kPiece = std::size_t {4} << 20;
    const std::string_view text = rows.text();
    std::size_t found = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t to = std::min(text.size(), at + kPiece);
        if (const auto match = search.findForward(text, at, to)) {
            ++found;
            at = match->end;
        } else {
            at = to;
        }
    }
    return found;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: szf_find_bench FILE [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    try {
        std::vector<double> formatTimes;
        szf::TextRows rows;
        for (int i = 0; i < runs; ++i) {
            const auto start = Clock::now();
            rows = format(argv[1]);
            formatTimes.push_back(seconds(start));
        }
        const double mb = static_cast<double>(rows.text().size()) / 1e6;
        std::printf("formatting: %.3f s median of %d (%.1f MB of rows)\n", median(formatTimes), runs, mb);

        struct Case {
            const char* label;
            const char* word;
            bool spaced;
        };
        // Absent words make the search read every byte; a common one stops at every match.
        const Case cases[] = {
            {"absent word, case folded", "xyzzyq", false},
            {"absent word, spaced form too", "xyzzyq", true},
            {"accented word, spaced form too", "\xc5\x91sz", true},
            {"common letter pair, spaced form too", "el", true},
        };
        for (const Case& c : cases) {
            const szf::RowSearch search(c.word, rows.encoding(), {false, c.spaced});
            std::vector<double> times;
            std::size_t found = 0;
            for (int i = 0; i < runs; ++i) {
                const auto start = Clock::now();
                found = findAll(rows, search);
                times.push_back(seconds(start));
            }
            const double t = median(times);
            std::printf("find, %s: %.3f s median of %d, %zu matches, %.0f MB/s, %.2f of formatting\n", c.label, t,
                        runs, found, mb / t, t / median(formatTimes));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "szf_find_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
