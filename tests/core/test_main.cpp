// The core tests' main: SZF_SIMD (scalar, sse2, ssse3, avx2) lowers the vector tier the code
// takes, so ctest can run the same suites over every path. A tier this build or processor lacks
// ends the run with ctest's skip code, saying so, rather than passing tests it never ran.
#include "tests/core/simd_tier.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kSkipped = 77;

szf::cpu::Tier asked = szf::cpu::offered();

}  // namespace

szf::cpu::Tier szf::test::askedTier()
{
    return asked;
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (const char* name = std::getenv("SZF_SIMD"); name && *name) {
        const auto tier = szf::cpu::tierNamed(name);
        if (!tier) {
            std::fprintf(stderr, "SZF_SIMD=%s: no such tier (scalar, sse2, ssse3, avx2)\n", name);
            return 2;
        }
        if (*tier > szf::cpu::offered()) {
            std::printf("Skipped: this build and processor have no %s path (the highest is %s)\n", name,
                        szf::cpu::tierName(szf::cpu::offered()).data());
            return kSkipped;
        }
        asked = *tier;
        szf::cpu::lowerTier(asked);
    }
    return RUN_ALL_TESTS();
}
