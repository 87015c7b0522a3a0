/*
 * Turns page counts into a throttled dialog: a first call to update() with zero done sets the
 * range and starts the clock, which later calls need to judge whether kUpdateMs has passed.
 */
#include "ui/page_progress.h"

#include "ui/shell/application.h"

#include <algorithm>
#include <climits>

namespace szf {

PageProgress::PageProgress(QWidget* parent, const QString& label) : label_(label), dialog_(parent)
{
    dialog_.setObjectName(QStringLiteral("PageProgress"));
    dialog_.setWindowTitle(applicationTitle());
    dialog_.setWindowModality(Qt::WindowModal);
    dialog_.setMinimumDuration(kShowAfterMs);
    // Reaching the maximum would otherwise reset and hide the dialog.
    dialog_.setAutoReset(false);
    dialog_.setAutoClose(false);
    dialog_.setLabelText(label_);
    wait_.emplace();
}

bool PageProgress::update(std::size_t done, std::size_t pages)
{
    if (done == 0) {
        // At least 1, as a range of 0 to 0 shows a busy bar.
        dialog_.setMaximum(static_cast<int>(std::min<std::size_t>(std::max<std::size_t>(pages, 1), INT_MAX)));
        dialog_.setValue(0);
        sinceUpdate_.start();
    } else if (done == pages || sinceUpdate_.elapsed() >= kUpdateMs) {
        sinceUpdate_.start();
        dialog_.setLabelText(label_ + QStringLiteral("\n") + QString::number(done) + QStringLiteral(" / ") +
                             QString::number(pages) + QStringLiteral(" oldal"));
        // For a modal dialog setValue() also handles events, which is how a press of Cancel gets
        // noticed.
        dialog_.setValue(static_cast<int>(std::min<std::size_t>(done, INT_MAX)));
        if (wait_ && dialog_.isVisible())
            wait_.reset();  // the dialog is up now; its Cancel button wants an ordinary cursor
    }
    return !dialog_.wasCanceled();
}

}  // namespace szf
