#include "gui_test_support.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>

namespace szf::test {

bool takesTyping(const QFileDialog& dialog)
{
    const auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    return field && dialog.isActiveWindow() && QApplication::focusWidget() == field;
}

}  // namespace szf::test
