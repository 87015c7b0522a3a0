/*
 * Turns the argument list into a CommandLine and then acts on it. Both public parsers run the same
 * scan, which differs only in whether toolkit options may still be present and whether file names
 * are reported. The first argument that asks for help, asks for the version or is unknown ends the
 * scan. The list must not include the program name, since scanning starts at index 0 and would
 * take it as a file.
 */
#include "ui/shell/command_line.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#ifndef SZF_VERSION
#define SZF_VERSION "0"
#endif

namespace szf {

namespace {

// The toolkit accepts its options with one dash or two; those that take a value take the next
// argument with them.
constexpr std::array<std::string_view, 14> kToolkitWithValue = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger", "qwindowgeometry",
    "qwindowicon", "qwindowtitle", "session", "style", "stylesheet", "display", "geometry", "title"};
constexpr std::array<std::string_view, 7> kToolkitFlags = {"reverse", "widgetcount", "nograb", "dograb",
                                                           "sync", "testability", "name"};

// Expects the name without dashes or an "=value" part; takesValue is written on every call.
bool isToolkitOption(std::string_view name, bool& takesValue)
{
    takesValue = std::find(kToolkitWithValue.begin(), kToolkitWithValue.end(), name) != kToolkitWithValue.end();
    return takesValue || std::find(kToolkitFlags.begin(), kToolkitFlags.end(), name) != kToolkitFlags.end();
}

CommandLine scan(const std::vector<std::string>& args, bool toolkitStillThere)
{
    CommandLine line;
    bool options = true;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Only the first "--" is dropped; after it even "-x" or another "--" counts as a file
        // name.
        if (options && a == "--") {
            options = false;
            continue;
        }
        // The length test lets a lone "-" or an empty argument through as a file name, and makes
        // a[1] below valid.
        if (options && a.size() > 1 && a[0] == '-') {
            if (a == "--help" || a == "-h") {
                line.action = CommandLine::Action::Help;
                return line;
            }
            if (a == "--version") {
                line.action = CommandLine::Action::Version;
                return line;
            }
            if (toolkitStillThere) {
                const std::string_view name = std::string_view(a).substr(a[1] == '-' ? 2 : 1);
                // "--style=fusion" gives bare "style", shorter than name, so the value is already
                // attached. "-style fusion" gives equal lengths, so the next argument is skipped
                // and not read as a file or option. If nothing follows, the index just passes the
                // end and the loop stops.
                const std::string_view bare = name.substr(0, name.find('='));
                bool takesValue = false;
                if (isToolkitOption(bare, takesValue)) {
                    if (takesValue && bare.size() == name.size())
                        ++i;
                    continue;
                }
                if (a[1] != '-')
                    continue;  // the toolkit may know more single-dash options than listed here
            }
            line.action = CommandLine::Action::Usage;
            line.error = "ismeretlen kapcsoló: " + a;
            return line;
        }
        files.push_back(a);
    }
    // The first scan reports no files, because the value of an unlisted single-dash option would
    // look like one.
    if (!toolkitStillThere && !files.empty()) {
        line.file = files.front();
        line.ignored.assign(files.begin() + 1, files.end());
    }
    return line;
}

}  // namespace

CommandLine preScanCommandLine(const std::vector<std::string>& args) { return scan(args, true); }

CommandLine parseCommandLine(const std::vector<std::string>& args) { return scan(args, false); }

std::string usageText()
{
    return "Használat: szovegformazo [FÁJL]\n"
           "Jelölt szövegfájlt mutat formázva: #...# ritkítva, $...$ aláhúzva.\n"
           "\n"
           "  FÁJL        indításkor megnyitja, mint a Fájl > Megnyitás\n"
           "  --help      ez a súgó\n"
           "  --version   a program változata\n";
}

// SZF_VERSION must be a string literal.
std::string versionText() { return std::string("szovegformazo ") + SZF_VERSION + "\n"; }

int answerCommandLine(const CommandLine& line)
{
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(usageText().c_str(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::fputs(versionText().c_str(), stdout);
        return 0;
    case CommandLine::Action::Usage:
        std::fprintf(stderr, "szovegformazo: %s\n%s", line.error.c_str(), usageText().c_str());
        return 2;
    case CommandLine::Action::Run:
        break;
    }
    // Extra files only cause a notice; -1 cannot be mistaken for the exit statuses 0 and 2.
    for (const std::string& name : line.ignored)
        std::fprintf(stderr, "szovegformazo: csak az első fájlt nyitja meg, ezt nem: %s\n", name.c_str());
    return -1;
}

}  // namespace szf
