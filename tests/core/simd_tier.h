#pragma once
// The vector tier the core tests run at, as the test binary's main settled it.
#include "simd/cpu.h"

namespace szf::test {

cpu::Tier askedTier();

}  // namespace szf::test
