#include "gui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>

#include <unistd.h>

namespace szf::test {

void writeBytes(const QString& path, const std::string& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write fixture %s", qPrintable(path));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

AsUnprivileged::AsUnprivileged()
{
    if (::geteuid() == 0)
        dropped_ = ::seteuid(65534) == 0;
}

AsUnprivileged::~AsUnprivileged()
{
    if (dropped_ && ::seteuid(0) != 0)
        qFatal("cannot return to the original user");
}

bool takesTyping(const QFileDialog& dialog)
{
    const auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    return field && dialog.isActiveWindow() && QApplication::focusWidget() == field;
}

}  // namespace szf::test
