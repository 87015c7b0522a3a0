#pragma once
// The desktop program's command line: at most one file to open at start, --help and --version.
// The toolkit's own options (-style, -platform ...) are left for it to take.

#include <string>
#include <vector>

namespace szf {

struct CommandLine {
    enum class Action { Run, Help, Version, Usage };
    Action action = Action::Run;
    std::string file;                 // opened at start; empty: none
    std::vector<std::string> ignored;  // further files, which are not opened
    std::string error;                // for Usage: what was wrong, one line
};

// Before the toolkit has seen the arguments: decides only what needs no display (--help,
// --version, an unknown long option), and lets every single-dash option and every toolkit
// option pass, as the toolkit takes those itself.
CommandLine preScanCommandLine(const std::vector<std::string>& args);

// After the toolkit removed its options: whatever still starts with a dash is unknown.
CommandLine parseCommandLine(const std::vector<std::string>& args);

std::string usageText();
std::string versionText();

// Acts on Help, Version and Usage: prints to standard output or error and returns the exit
// status (0 or 2); returns -1 for Run, after noting ignored files on standard error.
int answerCommandLine(const CommandLine& line);

}  // namespace szf
