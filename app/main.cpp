// The desktop program: the main window, then the hidden information window, then the loop.
#include "ui/shell/application.h"
#include "ui/Unit1.h"
#include "ui/feldolgoz.h"

#include <exception>

int main(int argc, char** argv)
{
    szf::Application app(argc, argv);
    try {
        app.createForm(Form1);
        app.createForm(tajekUrlap);
    } catch (...) {
        app.failStartup(std::current_exception());
    }
    return app.run();
}
