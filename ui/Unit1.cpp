// PLACEHOLDER: replaced by the information window's implementation.
#include "Unit1.h"
#include "ui_Unit1.h"

TtajekUrlap* tajekUrlap = nullptr;

TtajekUrlap::TtajekUrlap(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TtajekUrlap>())
{
    ui->setupUi(this);
}
TtajekUrlap::~TtajekUrlap() = default;
void TtajekUrlap::FormCreate() {}
void TtajekUrlap::Button1Click() {}
