// The tier the test binary was asked for is the one the code takes, and every tier this build
// and processor offer gives the same bytes as the plain loops, here in one run.
#include "tests/core/simd_tier.h"

#include "export/html_export.h"
#include "formatter/markup_formatter.h"
#include "formatter/markup_spans.h"
#include "platform/encoding.h"
#include "platform/whole_text.h"
#include "rows/wrap_rule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using szf::cpu::Tier;

// Restores the asked tier however the test ends.
class TierScope {
public:
    explicit TierScope(Tier tier) { szf::cpu::lowerTier(tier); }
    ~TierScope() { szf::cpu::lowerTier(szf::test::askedTier()); }
};

TEST(SimdTier, TheAskedTierIsTakenAndNoneAboveTheOffered)
{
    const Tier asked = szf::test::askedTier();
    EXPECT_EQ(szf::cpu::tier(), asked);
    EXPECT_EQ(szf::cpu::sse2(), asked >= Tier::sse2);
    EXPECT_EQ(szf::cpu::ssse3(), asked >= Tier::ssse3);
    EXPECT_EQ(szf::cpu::avx2(), asked >= Tier::avx2);
    {
        const TierScope widest(Tier::avx2);
        EXPECT_EQ(szf::cpu::tier(), szf::cpu::offered());
    }
    {
        const TierScope plain(Tier::scalar);
        EXPECT_FALSE(szf::cpu::sse2());
    }
    EXPECT_EQ(szf::cpu::tier(), asked);
}

TEST(SimdTier, NamesReadBack)
{
    for (const Tier tier : {Tier::scalar, Tier::sse2, Tier::ssse3, Tier::avx2})
        EXPECT_EQ(szf::cpu::tierNamed(szf::cpu::tierName(tier)), tier);
    for (const char* wrong : {"", "SSE2", "avx", "avx512", "scalar "})
        EXPECT_FALSE(szf::cpu::tierNamed(wrong).has_value()) << wrong;
}

// Lines of every kind the scans tell apart, long enough to cross their 16- and 64-byte blocks:
// markers doubled and single, spaced and underlined spans, CR, LF and CR LF, controls and
// characters to escape, and non-ASCII bytes in either character set.
std::vector<std::string> sampleTexts()
{
    const std::vector<std::string> pieces = {
        "word ", "a longer run of plain words ", "#", "$", "##", "$$", "\r\n", "\n", "\r", "<&>", "\t",
        "\x01", "\x7F", "\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91 ", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
        std::string(40, 'x'), std::string(70, ' ')};
    const std::vector<std::string> cp1250 = {"\xE1rv\xEDzt\xFBr\xF5 ", "\x8A\x9A ", "\xA9"};
    std::vector<std::string> texts;
    std::uint32_t seed = 24;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int round = 0; round < 120; ++round) {
        std::string text;
        const bool windows = round % 3 == 0;
        const std::size_t want = 1 + next() % 700;
        while (text.size() < want)
            text += windows && next() % 4 == 0 ? cp1250[next() % cp1250.size()] : pieces[next() % pieces.size()];
        if (windows)
            for (char& c : text)
                if (static_cast<unsigned char>(c) >= 0xF0)
                    c = 'y';  // no UTF-8 to be found in it
        texts.push_back(text);
    }
    return texts;
}

// What each scan makes of a text, put side by side.
std::string everyScan(const std::string& text)
{
    std::string all = szf::formatText(text);
    all += '|';
    const auto spans = [&](const szf::MarkupLineSink& sink, bool plain) {
        return plain ? szf::walkPlain(text, sink) : szf::walkMarkup(text, sink);
    };
    for (const bool plain : {false, true}) {
        spans(
            [&](std::span<const szf::MarkupRun> runs) {
                for (const auto& run : runs)
                    all += std::string(run.text) + char('0' + run.underlined + 2 * run.spaced + 4 * run.lead);
                all += '/';
                return true;
            },
            plain);
        all += '|';
    }
    szf::LineEndNormalizer lines;
    lines.feed(text, all);
    lines.finish(all);
    all += '|' + std::to_string(szf::countUtf8Characters(text)) + '|';
    for (std::size_t cells : {0, 1, 15, 17, 100})
        all += std::to_string(szf::skipCharacters(text, 0, cells)) + ',';
    all += '|';
    const szf::Encoding encoding = szf::detectEncoding(text);
    szf::exporting::appendPageText(text, encoding, all);
    for (const bool plain : {false, true})
        szf::exporting::writeHtml(text, plain, "t", [&](std::string_view bytes) { all += bytes; });
    return all;
}

TEST(SimdTier, EveryOfferedTierGivesThePlainLoopsBytes)
{
    const std::vector<std::string> texts = sampleTexts();
    std::vector<std::string> plain;
    {
        const TierScope scalar(Tier::scalar);
        for (const auto& text : texts)
            plain.push_back(everyScan(text));
    }
    for (const Tier tier : {Tier::sse2, Tier::ssse3, Tier::avx2}) {
        if (tier > szf::cpu::offered())
            break;
        const TierScope scope(tier);
        for (std::size_t k = 0; k < texts.size(); ++k)
            ASSERT_EQ(everyScan(texts[k]), plain[k])
                << szf::cpu::tierName(tier) << ", text " << testing::PrintToString(texts[k]);
    }
}

}  // namespace
