#pragma once
// What the processor offers beyond the baseline the program is built for, for the few loops
// that take a wider path where they can. A scalar build says it offers nothing.
#include "vector.h"

namespace szf::cpu {

#if SZF_X86_DISPATCH
inline const bool ssse3 = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
inline const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#else
inline constexpr bool ssse3 = false;
inline constexpr bool avx2 = false;
#endif

}  // namespace szf::cpu
