#pragma once
// Helpers the window tests share: fixture files, a user the permission bits bind, and the file
// dialog as a person finds it.

#include "ui/shell/application.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <string>

class QFileDialog;
class QString;
namespace szf { class TForm1; }

namespace szf::test {

// Runs a Qt Test object under the application, headless unless told otherwise, with settings
// in a fresh folder of its own: never the user's, never what an earlier run left.
template <class Test>
int runTests(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    szf::Application app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

// A caption as it reads: without the "&" that marks its letter ("&&" stands for one "&").
QString plainCaption(const QString& caption);

// A main window of its own, shown and exposed.
std::unique_ptr<TForm1> makeWindow();

// The same with `file` opened through File > Open, in the formatted view or the plain one.
std::unique_ptr<TForm1> openedWindow(const QString& file, bool formatted = true);

// A folder of fixture files that a test object's cases share, gone with the object. Everyone
// may read it and pass through it: the cases that drop to an unprivileged user read from it.
class FixtureFolder {
public:
    FixtureFolder();
    bool isValid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }
    QString path(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

// Writes a fixture file whole; a fixture that cannot be written ends the run.
void writeBytes(const QString& path, const std::string& bytes);

// A file's bytes, or "<unreadable>".
std::string readBytes(const QString& path);

// The names in a folder, hidden ones too, sorted.
QStringList entries(const QString& folder);

// Runs with the effective user id of "nobody" so that permission bits bind also when the tests
// run as root; does nothing when they already run as an ordinary user.
class AsUnprivileged {
public:
    AsUnprivileged();
    ~AsUnprivileged();
    AsUnprivileged(const AsUnprivileged&) = delete;
    AsUnprivileged& operator=(const AsUnprivileged&) = delete;

private:
    bool dropped_ = false;
};

// Whether this process could create a file in the folder, tried for real: access() would ask
// about the real user, not the effective one.
bool canCreateIn(const QString& folder);

// Whether a person could type a name into the file dialog now: it is the active window and its
// name field has the keyboard focus. Before that, a name set in the field selects its entry in
// the list beside the one selected there earlier, and the dialog gives the earlier one.
bool takesTyping(const QFileDialog& dialog);

}  // namespace szf::test
