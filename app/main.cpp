// The desktop program: the main window, then the hidden information window, then the loop.
// A file named on the command line is opened once the main window is up.
#include "ui/shell/application.h"
#include "ui/shell/command_line.h"
#include "platform/posix_io.h"
#include "platform/termination_signals.h"
#include "ui/Unit1.h"
#include "ui/feldolgoz.h"
#include "ui/file_names.h"
#include "ui/settings.h"

#include <QTimer>

#include <exception>
#include <string>
#include <vector>

namespace {

std::vector<std::string> arguments(int argc, char** argv)
{
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

}  // namespace

int main(int argc, char** argv)
{
    // Before any thread starts, so that each inherits it.
    szf::termination::hold();
    szf::posix::failWritesPastSizeLimit();
    // --help and --version answer without a display.
    const szf::CommandLine early = szf::preScanCommandLine(arguments(argc, argv));
    if (early.action != szf::CommandLine::Action::Run)
        return szf::answerCommandLine(early);

    szf::Application app(argc, argv);
    const szf::CommandLine line = szf::parseCommandLine(arguments(argc, argv));
    if (const int status = szf::answerCommandLine(line); status >= 0)
        return status;
    // Outlives the windows, which remember into it until they are gone.
    szf::Settings settings;
    try {
        app.createForm(szf::Form1);
        szf::Form1->useSettings(&settings);
        app.createForm(szf::tajekUrlap);
    } catch (...) {
        app.failStartup(std::current_exception());
    }
    if (!line.file.empty()) {
        // The name's own bytes, whatever character set they are in.
        const QString file = szf::nameFromBytes(line.file);
        QTimer::singleShot(0, szf::Form1, [file] { szf::trap([file] { szf::Form1->openFile(file); }); });
    }
    return app.run();
}
