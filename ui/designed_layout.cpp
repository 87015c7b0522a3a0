#include "ui/designed_layout.h"

#include <QAbstractButton>
#include <QEvent>
#include <QStyle>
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
    button_->installEventFilter(this);  // its caption's size follows its font
    apply();
}

QSize DesignedLayout::captionSize() const
{
    // What the caption takes with the style's margins, without a style's minimum width (which
    // the designed size already stands for).
    const QStyle* style = button_->style();
    const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button_) +
                       2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button_);
    const auto* button = qobject_cast<const QAbstractButton*>(button_);
    const QSize text = button ? button_->fontMetrics().size(Qt::TextShowMnemonic, button->text()) : QSize();
    return text + QSize(margin, margin);
}

void DesignedLayout::apply()
{
    const int dw = area_->width() - designedArea_.width();
    const int dh = area_->height() - designedArea_.height();
    box_->setGeometry(designedBox_.x(), designedBox_.y(), std::max(minBox_.width(), designedBox_.width() + dw),
                      std::max(minBox_.height(), designedBox_.height() + dh));
    // A caption wider than the designer's font made it grows the button about its centre.
    const QSize size = designedButton_.size().expandedTo(captionSize());
    const int grow = size.width() - designedButton_.width();
    const int x = designedButton_.x() - grow / 2 + (dw >= 0 ? dw / 2 : -((1 - dw) / 2));
    const int y = designedButton_.y() + dh - (size.height() - designedButton_.height());
    button_->setGeometry(std::clamp(x, 0, std::max(0, area_->width() - size.width())), std::max(0, y), size.width(),
                         size.height());
}

bool DesignedLayout::eventFilter(QObject* watched, QEvent* event)
{
    // A new caption asks its parent for a new layout.
    if ((watched == area_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) ||
        (watched == button_ && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)))
        apply();
    return QObject::eventFilter(watched, event);
}

}  // namespace szf
