/*
 * Fits a window's outer frame into its screen's available area. keepOnScreen() does so at once
 * through fitNow(), then leaves a FirstExposure on the window to repeat it when the real frame
 * margins are known. fitInto() works on outer rectangles, so fitNow() adds the margins before the
 * call and takes them off the size after it.
 */
#include "ui/screen_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace szf {

namespace {

int placeAlong(int start, int length, int areaStart, int areaLength)
{
    // Also keeps the clamp's upper bound from falling below its lower one. Otherwise start 1800,
    // length 400 in an area 0 to 1920 gives 1520.
    if (length >= areaLength)
        return areaStart;
    return std::clamp(start, areaStart, areaStart + areaLength - length);
}

void fitNow(QWidget* window)
{
    const QMargins frame = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    const QRect outer = window->geometry().marginsAdded(frame);
    QScreen* screen = QGuiApplication::screenAt(outer.center());
    if (!screen)
        screen = window->screen();
    if (!screen)
        return;
    const QRect fitted = fitInto(outer, screen->availableGeometry());
    if (fitted == outer)
        return;
    window->resize(fitted.size().shrunkBy(frame));
    window->move(fitted.topLeft());  // a window's position is that of its frame
}

// Waits for the first exposure of the window: the frame the window manager put round it is
// known from then on.
class FirstExposure : public QObject {
public:
    explicit FirstExposure(QWidget* window) : QObject(window), window_(window) { window->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Expose events go to the native QWindow, not the widget, and that may not exist before
        // the window is shown; hence the filter moves on here.
        if (watched == window_ && event->type() == QEvent::Show && window_->windowHandle())
            window_->windowHandle()->installEventFilter(this);
        else if (event->type() == QEvent::Expose && window_ && watched == window_->windowHandle() &&
                 window_->windowHandle()->isExposed()) {
            fitNow(window_);
            // Ends the watch after one fit, so later moves stay; deferred because this object's
            // own filter is still running.
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
};

}  // namespace

QRect fitInto(const QRect& frame, const QRect& area)
{
    if (area.contains(frame))
        return frame;
    const QSize size = frame.size().boundedTo(area.size());
    return QRect(placeAlong(frame.x(), size.width(), area.x(), area.width()),
                 placeAlong(frame.y(), size.height(), area.y(), area.height()), size.width(), size.height());
}

void keepOnScreen(QWidget* window)
{
    fitNow(window);
    new FirstExposure(window);
}

}  // namespace szf
