#pragma once
// Szerkesztés > Ugrás sorra…: asks for a line number of the source file. A number out of
// 1..last, or no number, is told in the dialog itself, which stays open for another.

#include <QDialog>

#include <cstddef>
#include <optional>

class QLabel;
class QLineEdit;

namespace szf {

class GotoLineDialog : public QDialog {
    Q_OBJECT
public:
    GotoLineDialog(std::size_t lastLine, std::size_t current, QWidget* parent = nullptr);

    // The line chosen, once accepted.
    std::size_t line() const { return line_; }
    // The number typed when it lies in 1..last.
    static std::optional<std::size_t> parse(const QString& typed, std::size_t lastLine);

    void accept() override;

private:
    std::size_t last_;
    std::size_t line_ = 0;
    QLineEdit* number_ = nullptr;
    QLabel* error_ = nullptr;
};

}  // namespace szf
