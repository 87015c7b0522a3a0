#pragma once
// The progress of painting pages: a dialog, modal to the window, that comes up once the job
// looks like taking longer than half a second and whose Cancel stops it. Until the dialog is
// up the wait cursor says that the program is busy.

#include "ui/wait_cursor.h"

#include <QElapsedTimer>
#include <QProgressDialog>
#include <QString>

#include <cstddef>
#include <optional>

namespace szf {

class PageProgress {
public:
    static constexpr int kShowAfterMs = 500;
    // The dialog is brought up to date, and events are handled, at most this often.
    static constexpr int kUpdateMs = 40;

    PageProgress(QWidget* parent, const QString& label);
    PageProgress(const PageProgress&) = delete;
    PageProgress& operator=(const PageProgress&) = delete;

    // The callback for the page painter: false once Cancel was pressed.
    bool update(std::size_t done, std::size_t pages);

private:
    QString label_;
    QProgressDialog dialog_;
    QElapsedTimer sinceUpdate_;
    std::optional<WaitCursor> wait_;
};

}  // namespace szf
