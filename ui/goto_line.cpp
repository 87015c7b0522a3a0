/*
 * Asks for a line number and stays open until the typed text parses to a number in range or the
 * user cancels. The constructor links the buttons to accept and reject; accept runs the field's
 * text through parse, and a good number is stored in line_ before the dialog closes.
 */
#include "ui/goto_line.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace szf {

GotoLineDialog::GotoLineDialog(std::size_t lastLine, std::size_t current, QWidget* parent)
    : QDialog(parent), last_(lastLine)
{
    setWindowTitle(QStringLiteral("Ugrás sorra"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("&Sor száma (1–%1):").arg(lastLine), this);
    number_ = new QLineEdit(QString::number(current), this);
    number_->setObjectName(QStringLiteral("lineNumber"));
    number_->selectAll();
    // The label's ampersand makes a keyboard shortcut, and the buddy is the field that shortcut
    // moves to.
    label->setBuddy(number_);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("lineError"));
    error_->setTextFormat(Qt::PlainText);
    error_->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Ugrás"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Mégse"));
    layout->addWidget(label);
    layout->addWidget(number_);
    layout->addWidget(error_);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &GotoLineDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &GotoLineDialog::reject);
    // The message is about the number that was refused, not about the one being typed.
    connect(number_, &QLineEdit::textEdited, error_, &QLabel::hide);
}

// With a last line of 20, " 7 " gives 7, while "0", "21", "7a" and an empty field give nothing.
std::optional<std::size_t> GotoLineDialog::parse(const QString& typed, std::size_t lastLine)
{
    bool ok = false;
    const qulonglong n = typed.trimmed().toULongLong(&ok);
    if (!ok || n < 1 || n > lastLine)
        return std::nullopt;
    return static_cast<std::size_t>(n);
}

void GotoLineDialog::accept()
{
    if (const std::optional<std::size_t> n = parse(number_->text(), last_)) {
        // Stored before the base accept, which ends the dialog and lets the caller read line().
        line_ = *n;
        QDialog::accept();
        return;
    }
    error_->setText(last_ == 1 ? QStringLiteral("A fájlnak csak egy sora van: írja be, hogy 1.")
                               : QStringLiteral("Nincs ilyen sor: 1 és %1 közötti számot írjon be.").arg(last_));
    error_->show();
    number_->setFocus();
    // With the refused number selected, the next digit typed replaces it.
    number_->selectAll();
}

}  // namespace szf
