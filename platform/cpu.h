#pragma once
// What the processor offers beyond the baseline the program is built for, for the few loops
// that take a wider path where they can.

namespace szf::cpu {

#if defined(__x86_64__) || defined(__i386__)
inline const bool ssse3 = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
inline const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#endif

}  // namespace szf::cpu
