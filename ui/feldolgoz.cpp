// PLACEHOLDER: replaced by the main window's implementation.
#include "feldolgoz.h"
#include "ui_feldolgoz.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>())
{
    ui->setupUi(this);
}
TForm1::~TForm1() = default;
