/*
 * Estimates how much more memory the process can take and refuses a file that needs more. Three
 * independent sources, the process limits, its control groups and the system's free memory, each
 * give a number of bytes, and the smallest counts. A source that cannot tell gives kUnlimited, so
 * it never lowers the result.
 */
#include "memory.h"

#include "exceptions.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

namespace szf {

namespace {

// The largest value, so it has no effect in std::min.
constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

// Usage can exceed a limit that was lowered later; unsigned subtraction would then wrap round to a
// huge number, so the answer is 0.
std::uint64_t left(std::uint64_t limit, std::uint64_t used)
{
    return limit > used ? limit - used : 0;
}

// Fields of /proc/self/statm, in bytes: the whole address space and the data segment.
bool processSize(std::uint64_t& vm, std::uint64_t& data)
{
    std::ifstream in("/proc/self/statm");
    std::uint64_t size = 0, resident = 0, shared = 0, text = 0, lib = 0, dataPages = 0;
    // The values are page counts in a fixed order, so the middle ones are read just to reach the
    // data size in sixth place.
    if (!(in >> size >> resident >> shared >> text >> lib >> dataPages))
        return false;
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    vm = size * page;
    data = dataPages * page;
    return true;
}

// The address-space limit is set against the whole size and the data limit against the data
// segment. If the sizes cannot be read, the full limit is used as the estimate.
std::uint64_t fromRlimits()
{
    std::uint64_t vm = 0, data = 0;
    const bool known = processSize(vm, data);
    std::uint64_t result = kUnlimited;
    rlimit l {};
    if (::getrlimit(RLIMIT_AS, &l) == 0 && l.rlim_cur != RLIM_INFINITY)
        result = std::min(result, known ? left(l.rlim_cur, vm) : static_cast<std::uint64_t>(l.rlim_cur));
    if (::getrlimit(RLIMIT_DATA, &l) == 0 && l.rlim_cur != RLIM_INFINITY)
        result = std::min(result, known ? left(l.rlim_cur, data) : static_cast<std::uint64_t>(l.rlim_cur));
    return result;
}

bool readNumber(const std::string& path, std::uint64_t& value)
{
    std::ifstream in(path);
    return static_cast<bool>(in >> value);  // "max" reads as no number: no limit
}

std::uint64_t fromControlGroup()
{
    std::ifstream in("/proc/self/cgroup");
    std::stringstream text;
    text << in.rdbuf();
    return memoryLeftInControlGroups(text.str(), "/sys/fs/cgroup");
}

std::uint64_t fromSystem()
{
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::uint64_t value = 0, available = 0, swapFree = 0;
    bool haveAvailable = false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        // Lines without a number in second place are skipped; the numbers used are in kB, hence
        // the factor 1024 below.
        if (!(fields >> key >> value))
            continue;
        if (key == "MemAvailable:") {
            available = value * 1024;
            haveAvailable = true;
        } else if (key == "SwapFree:") {
            swapFree = value * 1024;
        }
    }
    // Free swap counts only on top of a known MemAvailable; alone it would make the estimate far
    // too low.
    return haveAvailable ? available + swapFree : kUnlimited;
}

}  // namespace

std::uint64_t memoryLeftInControlGroups(const std::string& procCgroup, const std::string& root)
{
    std::istringstream lines(procCgroup);
    std::string line;
    std::uint64_t result = kUnlimited;
    while (std::getline(lines, line)) {
        // hierarchy-ID:controllers:path
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        std::uint64_t max = 0, current = 0;
        // No controller names means version 2: "0::/app" leads to root + "/app". A line such as
        // "5:cpu,memory:/app" is version 1, and its names are searched for "memory" below.
        if (controllers.empty()) {
            const std::string dir = root + path;
            if (readNumber(dir + "/memory.max", max) && readNumber(dir + "/memory.current", current))
                result = std::min(result, left(max, current));
            continue;
        }
        std::istringstream names(controllers);
        for (std::string name; std::getline(names, name, ',');) {
            if (name != "memory")
                continue;
            // Version 1 mounts each controller on its own; "no limit" is a huge number there.
            const std::string dir = root + "/memory" + path;
            if (readNumber(dir + "/memory.limit_in_bytes", max) && readNumber(dir + "/memory.usage_in_bytes", current))
                result = std::min(result, left(max, current));
        }
    }
    return result;
}

std::uint64_t memoryAvailable()
{
    return std::min({fromRlimits(), fromControlGroup(), fromSystem()});
}

// Compares with the memory left at this moment and reserves nothing, so call it just before the
// allocation. A need exactly equal to what is left passes.
void ensureMemoryFor(std::uint64_t needed, const std::string& fileName, std::uint64_t fileSize)
{
    if (needed > memoryAvailable())
        throw EOutOfMemory(fileName, fileSize);
}

}  // namespace szf
