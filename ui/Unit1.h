#pragma once
// The information window: a help text that ships beside the program, shown modeless.
// Closing it only hides it; its text, with whatever the user typed, lives until the program ends.

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

class QPlainTextEdit;
class QPushButton;

namespace Ui {
class TtajekUrlap;
}

namespace szf {

class TtajekUrlap : public QWidget {
    Q_OBJECT
public:
    // Loads the information file while it is built (FormCreate); a failure there leaves the
    // constructor, so a window without its text never exists.
    explicit TtajekUrlap(QWidget* parent = nullptr);
    ~TtajekUrlap() override;

    void FormCreate();
    void Button1Click();

    QPushButton* Button1 = nullptr;
    QPlainTextEdit* szoveg = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::TtajekUrlap> ui;
};

extern TtajekUrlap* tajekUrlap;

inline constexpr const char* kInfoFileName = "tajekoztato.dat";

// Where the information file is looked for, in order: the working directory (the bare name,
// so a failure names it exactly so), beside the program, then the installed data folder.
std::vector<std::string> infoFileCandidates();

}  // namespace szf
