#pragma once
// How much more memory the program may take before the system refuses it or kills the program.

#include <cstdint>
#include <string>

namespace szf {

// The least of: what the address-space and data limits leave, what the control group's limit
// leaves, and the memory and swap the system has available. Sources that cannot be read are
// left out; with none, "unlimited".
std::uint64_t memoryAvailable();

// Throws EOutOfMemory naming the file (of `fileSize` bytes) when `needed` bytes would not fit.
void ensureMemoryFor(std::uint64_t needed, const std::string& fileName, std::uint64_t fileSize);

}  // namespace szf
