#pragma once
// How much more memory the program may take before the system refuses it or kills the program.

#include <cstdint>
#include <string>

namespace szf {

// The least of: what the address-space and data limits leave, what the control group's limit
// leaves, and the memory and swap the system has available. Sources that cannot be read are
// left out; with none, "unlimited".
std::uint64_t memoryAvailable();

// What the memory control groups listed in `procCgroup` (the text of /proc/self/cgroup) leave,
// read under `root` (normally /sys/fs/cgroup): version 2's memory.max and memory.current, or
// version 1's memory.limit_in_bytes and memory.usage_in_bytes; the least of those found.
std::uint64_t memoryLeftInControlGroups(const std::string& procCgroup, const std::string& root);

// Throws EOutOfMemory naming the file (of `fileSize` bytes) when `needed` bytes would not fit.
void ensureMemoryFor(std::uint64_t needed, const std::string& fileName, std::uint64_t fileSize);

}  // namespace szf
