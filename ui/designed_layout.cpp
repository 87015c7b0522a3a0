#include "ui/designed_layout.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace szf {

DesignedLayout::DesignedLayout(QWidget* area, QSize designedArea, QWidget* box, QRect designedBox,
                               QWidget* button, QRect designedButton, QSize minBox)
    : QObject(area), area_(area), designedArea_(designedArea), box_(box), designedBox_(designedBox),
      button_(button), designedButton_(designedButton), minBox_(minBox.boundedTo(designedBox.size()))
{
    // Narrower than this, the button (which moves by half of what the box loses) would leave
    // the window on the left; lower than this, the box would go below its few rows.
    const int forBox = designedArea.width() - (designedBox.width() - minBox_.width());
    const int forButton = std::max(designedArea.width() - 2 * designedButton.x(),
                                   2 * (designedButton.x() + designedButton.width()) - designedArea.width());
    const int height = designedArea.height() - (designedBox.height() - minBox_.height());
    area_->setMinimumSize(std::max(forBox, forButton), height);
    area_->installEventFilter(this);
    apply();
}

void DesignedLayout::apply()
{
    const int dw = area_->width() - designedArea_.width();
    const int dh = area_->height() - designedArea_.height();
    box_->setGeometry(designedBox_.x(), designedBox_.y(), std::max(minBox_.width(), designedBox_.width() + dw),
                      std::max(minBox_.height(), designedBox_.height() + dh));
    const int x = designedButton_.x() + (dw >= 0 ? dw / 2 : -((1 - dw) / 2));
    const int y = designedButton_.y() + dh;
    button_->setGeometry(std::clamp(x, 0, std::max(0, area_->width() - designedButton_.width())),
                         std::max(0, y), designedButton_.width(), designedButton_.height());
}

bool DesignedLayout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == area_ && event->type() == QEvent::Resize)
        apply();
    return QObject::eventFilter(watched, event);
}

}  // namespace szf
