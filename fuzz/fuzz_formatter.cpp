// libFuzzer target over the formatter core and the whole-text load's line-end normaliser.
// Any broken invariant aborts, which libFuzzer reports as a finding with the input saved.

#include "formatter/markup_formatter.h"
#include "formatter/parallel_format.h"
#include "platform/encoding.h"
#include "platform/posix_io.h"
#include "platform/text_file.h"
#include "platform/whole_text.h"
#include "tests/core/plain_model.h"
#include "tests/core/plain_utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

[[noreturn]] void broken(const char* what, std::size_t row = 0)
{
    std::fprintf(stderr, "invariant broken: %s (row %zu)\n", what, row);
    std::abort();
}

#define CHECK(cond, ...)           \
    do {                           \
        if (!(cond))               \
            broken(__VA_ARGS__);   \
    } while (0)

// Chunk sizes 0..63 from a little generator seeded by the input's first bytes, so the fuzzer
// steers the cuts along with the content.
class Cuts {
public:
    explicit Cuts(std::string_view data)
    {
        for (std::size_t i = 0; i < data.size() && i < 4; ++i)
            s_ = s_ * 131 + static_cast<unsigned char>(data[i]);
    }
    std::size_t next()
    {
        s_ = s_ * 6364136223846793005ull + 1442695040888963407ull;
        const unsigned v = static_cast<unsigned>(s_ >> 58);  // 0..63
        return (s_ >> 40) & 1 ? v : v % 4;                      // short cuts often
    }

private:
    std::uint64_t s_ = 0x5EED;
};

// Feeds `data` to `feeder` in the cuts the data itself picks, then finishes it, and returns
// what it wrote: for anything with feed(chunk, out) and finish(out).
template <class Feeder>
std::string feedInCuts(std::string_view data, Feeder& feeder)
{
    Cuts cuts(data);
    std::string out;
    for (std::size_t at = 0; at < data.size();) {
        const std::size_t len = cuts.next();
        feeder.feed(data.substr(at, len), out);
        at += len;
    }
    feeder.finish(out);
    return out;
}

// Splits a box text at CR LF. Every row must end with CR LF, and no CR or LF may be left
// inside a row.
std::vector<std::string_view> rowsOf(std::string_view text)
{
    std::vector<std::string_view> rows;
    while (!text.empty()) {
        const auto at = text.find("\r\n");
        CHECK(at != std::string_view::npos, "box text does not end with CR LF", rows.size());
        const auto row = text.substr(0, at);
        CHECK(row.find_first_of("\r\n") == std::string_view::npos, "lone CR or LF inside a row",
              rows.size());
        rows.push_back(row);
        text.remove_prefix(at + 2);
    }
    return rows;
}

std::string normalize(std::string_view in)
{
    std::string out;
    szf::LineEndNormalizer n;
    n.feed(in, out);
    n.finish(out);
    return out;
}

// The same bytes as a file through the parallel formatter, cut into chunks of a few bytes the
// data picks, so chunk edges fall on every byte with a part to play.
void checkParallel(std::string_view data, const std::string& serial, szf::Encoding enc)
{
    const int fd = ::memfd_create("szf-fuzz", MFD_CLOEXEC);
    CHECK(fd >= 0, "no memory file for the parallel formatter");
    CHECK(szf::posix::writeAll(fd, data) && ::lseek(fd, 0, SEEK_SET) == 0, "memory file not written");
    szf::TextFile in;
    in.adopt(fd);
    szf::ParallelOptions options;
    options.threads = 3;
    options.minimumSize = 0;
    options.chunkSize = 1 + (data.empty() ? 0 : static_cast<unsigned char>(data[0]) % 16);
    options.heldUnderline = data.size() < 2 ? 0 : static_cast<unsigned char>(data[1]) % 8;
    std::string out;
    const szf::Encoding got = szf::formatFileParallel(in, [&](std::string_view b) { out.append(b); }, options);
    in.close();
    CHECK(got == enc, "parallel formatter judged the character set otherwise");
    CHECK(out == serial, "parallel formatter differs from the serial one");
}

void checkNormalizer(std::string_view data)
{
    const std::string whole = normalize(data);
    // Only CR LF pairs, and the line content is untouched.
    std::string bare;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        const char c = whole[i];
        if (c == '\r') {
            CHECK(i + 1 < whole.size() && whole[i + 1] == '\n', "normaliser left a lone CR", i);
            ++i;
        } else {
            CHECK(c != '\n', "normaliser left a lone LF", i);
            bare += c;
        }
    }
    CHECK(whole.empty() || whole.ends_with("\r\n"), "normalised text does not end with CR LF");
    std::string expected;
    for (char c : data)
        if (c != '\r' && c != '\n')
            expected += c;
    CHECK(bare == expected, "normaliser changed the line content");

    szf::LineEndNormalizer n;
    const std::string chunked = feedInCuts(data, n);
    CHECK(chunked == whole, "normaliser in chunks differs from the whole");
}

void checkValidator(std::string_view data)
{
    const bool expected = szf::test::plainlyValidUtf8(data);
    szf::Utf8Validator whole;
    whole.feed(data);
    CHECK(whole.finish() == expected, "UTF-8 check differs from the plain decoder");
    szf::Utf8Validator cut;
    Cuts cuts(data);
    for (std::size_t at = 0; at < data.size();) {
        const std::size_t len = cuts.next() + 60;  // long enough for the block-wide check
        cut.feed(data.substr(at, len));
        at += len;
    }
    CHECK(cut.finish() == expected, "UTF-8 check in chunks differs from the plain decoder");
}

void checkFormatter(std::string_view data)
{
    szf::Encoding enc{};
    const std::string out = szf::formatText(data, &enc);

    const auto rows = rowsOf(out);
    CHECK(rows.size() % 2 == 0, "odd number of rows", rows.size());
    for (std::size_t i = 1; i < rows.size(); i += 2) {
        const auto line = rows[i];
        CHECK(line.size() <= rows[i - 1].size(), "underline row longer than its text row", i);
        CHECK(line.find_first_not_of("- ") == std::string_view::npos,
              "underline row holds something other than '-' and blanks", i);
        CHECK(line.empty() || line.back() == '-', "underline row ends in a blank", i);
    }

    // One pair of rows per input line, the lines being what the plain view would show.
    std::string_view used = szf::inputBeforeEnd(data);
    if (enc == szf::Encoding::Utf8 && used.starts_with(szf::kUtf8Bom))
        used.remove_prefix(szf::kUtf8Bom.size());
    const std::string plain = normalize(used);
    const auto lines = rowsOf(plain);
    CHECK(rows.size() == 2 * lines.size(), "row pairs do not match the input's lines", rows.size());
    CHECK(out == szf::test::referenceFormat(data, enc), "output differs from the plain reference formatter");

    if (enc == szf::Encoding::Utf8) {
        szf::Utf8Validator v;
        v.feed(out);
        CHECK(v.finish(), "output of a UTF-8 input is not valid UTF-8");
    }

    CHECK(szf::formatText(data) == out, "same input, different output");

    szf::MarkupFormatter f(enc);
    const std::string chunked = feedInCuts(data, f);
    CHECK(chunked == out, "formatter in chunks differs from the whole text");

    checkParallel(data, out, enc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const std::string_view data(reinterpret_cast<const char*>(bytes), size);
    checkFormatter(data);
    checkNormalizer(data);
    checkValidator(data);
    return 0;
}
