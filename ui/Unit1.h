#pragma once
// The information window: a help text that ships beside the program, shown modeless.

#include <QWidget>
#include <memory>

namespace Ui {
class TtajekUrlap;
}

class TtajekUrlap : public QWidget {
    Q_OBJECT
public:
    explicit TtajekUrlap(QWidget* parent = nullptr);
    ~TtajekUrlap() override;

    void FormCreate();
    void Button1Click();

private:
    std::unique_ptr<Ui::TtajekUrlap> ui;
};

extern TtajekUrlap* tajekUrlap;
