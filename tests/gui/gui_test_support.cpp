/*
 * Makes windows, fixture files and permission conditions for the window tests. openedWindow()
 * builds on makeWindow() and drives the open action through a scripted dialog, while the file
 * helpers pass raw bytes, so line ends and encodings stay as written. Trouble with showing or
 * opening a window only gives a warning; a fixture that cannot be opened for writing, or a user id
 * that cannot be restored, ends the process.
 */
#include "gui_test_support.h"

#include "dialog_script.h"
#include "ui/feldolgoz.h"

#include <QAction>
#include <QCheckBox>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

#include <cstdlib>
#include <unistd.h>

namespace szf::test {

QString plainCaption(const QString& caption)
{
    QString out;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // The character after "&" is copied unexamined, so "&&" gives one "&" and "&File" gives
        // "File". A "&" at the very end has nothing to mark and stays.
        if (caption[i] == u'&' && i + 1 < caption.size())
            ++i;
        out += caption[i];
    }
    return out;
}

FixtureFolder::FixtureFolder()
{
    // QTemporaryDir makes its folder for the owner alone, so the mode is widened to 0755.
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

std::unique_ptr<TForm1> makeWindow()
{
    auto form = std::make_unique<TForm1>();
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        qWarning("window not exposed");
    return form;
}

std::unique_ptr<TForm1> openedWindow(const QString& file, bool formatted)
{
    auto form = makeWindow();
    form->autoForma->setChecked(formatted);
    const QString problems = DialogScript({chooseFile(QStringLiteral("Open existing file"), file)})
                                 .run([&] {
                                     form->megnyitas->trigger();
                                     form->finishLoading();
                                 });
    if (!problems.isEmpty())
        qWarning("%s", qPrintable(problems));
    return form;
}

void writeBytes(const QString& path, const std::string& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write fixture %s", qPrintable(path));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string readBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    const QByteArray all = f.readAll();
    return std::string(all.constData(), static_cast<std::size_t>(all.size()));
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

AsUnprivileged::AsUnprivileged()
{
    // Only the effective id changes; the real one stays root's, which lets the destructor switch
    // back.
    if (::geteuid() == 0)
        dropped_ = ::seteuid(65534) == 0;
}

AsUnprivileged::~AsUnprivileged()
{
    if (dropped_ && ::seteuid(0) != 0)
        qFatal("cannot return to the original user");
}

bool canCreateIn(const QString& folder)
{
    // mkstemp() fills in the X's in place, so the buffer must be writable and afterwards holds the
    // name to unlink.
    QByteArray probe = QFile::encodeName(folder + "/.probe-XXXXXX");
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.constData());
    return true;
}

bool takesTyping(const QFileDialog& dialog)
{
    const auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    return field && dialog.isActiveWindow() && QApplication::focusWidget() == field;
}

}  // namespace szf::test
