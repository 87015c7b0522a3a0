#include "ui/find_bar.h"

#include "rows/row_search.h"
#include "ui/memo.h"
#include "ui/shell/application.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace szf {

const QString FindBar::kNotFound = QStringLiteral("Nincs találat");
const QString FindBar::kWrappedToStart = QStringLiteral("A szöveg végéről az elejére ért");
const QString FindBar::kWrappedToEnd = QStringLiteral("A szöveg elejéről a végére ért");

namespace {

// Bytes looked through between two events: a few milliseconds' work.
constexpr std::size_t kPiece = std::size_t {4} << 20;

// Where the box's characters start: past a UTF-8 byte-order mark.
std::size_t textStart(const Memo& memo)
{
    return memo.lines().encoding() == Encoding::Utf8 && std::string_view(memo.text()).starts_with(kUtf8Bom)
               ? kUtf8Bom.size()
               : 0;
}

}  // namespace

FindBar::FindBar(Memo* memo, std::function<bool()> spaced, QWidget* parent)
    : QWidget(parent), memo_(memo), spaced_(std::move(spaced)), field_(new QLineEdit(this)),
      previous_(new QToolButton(this)), next_(new QToolButton(this)),
      matchCase_(new QCheckBox(QStringLiteral("Kis- és nagy&betű"), this)), note_(new QLabel(this)),
      close_(new QToolButton(this)), pump_(new QTimer(this))
{
    setObjectName(QStringLiteral("keresoSav"));
    field_->setObjectName(QStringLiteral("keresett"));
    field_->setAccessibleName(QStringLiteral("Keresés"));
    field_->setPlaceholderText(QStringLiteral("Keresés"));
    field_->setClearButtonEnabled(true);
    previous_->setObjectName(QStringLiteral("elozoGomb"));
    previous_->setArrowType(Qt::UpArrow);
    previous_->setToolTip(QStringLiteral("Előző találat (Shift+F3)"));
    previous_->setAccessibleName(QStringLiteral("Előző találat"));
    next_->setObjectName(QStringLiteral("kovetkezoGomb"));
    next_->setArrowType(Qt::DownArrow);
    next_->setToolTip(QStringLiteral("Következő találat (F3)"));
    next_->setAccessibleName(QStringLiteral("Következő találat"));
    matchCase_->setObjectName(QStringLiteral("kisNagy"));
    note_->setObjectName(QStringLiteral("keresesMegjegyzes"));
    // The field's own clear button only empties it: this one puts the bar away, as Escape does.
    close_->setObjectName(QStringLiteral("keresesBezaras"));
    close_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, close_));
    close_->setAutoRaise(true);
    close_->setToolTip(QStringLiteral("Keresősáv bezárása (Esc)"));
    close_->setAccessibleName(QStringLiteral("Keresősáv bezárása"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(field_, 3);
    row->addWidget(previous_);
    row->addWidget(next_);
    row->addWidget(matchCase_);
    row->addWidget(note_, 2);
    row->addWidget(close_);

    pump_->setInterval(0);
    connect(pump_, &QTimer::timeout, this, [this] { trap([this] { step(); }); });
    connect(field_, &QLineEdit::textEdited, this, [this] { trap([this] { wordChanged(); }); });
    connect(matchCase_, &QCheckBox::toggled, this, [this] { trap([this] { wordChanged(); }); });
    connect(next_, &QToolButton::clicked, this, [this] { trap([this] { findNext(); }); });
    connect(previous_, &QToolButton::clicked, this, [this] { trap([this] { findPrevious(); }); });
    connect(close_, &QToolButton::clicked, this, [this] { trap([this] { close(); }); });
    // New content makes the places of a search meaningless.
    connect(memo_, &Memo::changed, this, [this] {
        stop();
        search_.reset();
        if (isVisible())
            memo_->setHighlight(nullptr);
    });
    field_->installEventFilter(this);
    memo_->installEventFilter(this);
    hide();
}

FindBar::~FindBar() = default;

void FindBar::place()
{
    // In the room between the box and what is under it, as wide as the box.
    const QRect box = memo_->geometry();
    const int height = sizeHint().height();
    // QRect::bottom() is the last row inside the box, so + 4 leaves three free rows: a box at y
    // 10, 100 high, ends at 109 and the bar starts at 113.
    setGeometry(box.x(), box.bottom() + 4, box.width(), height);
}

void FindBar::open()
{
    place();
    show();
    raise();
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
    // A word left from last time is searched for again at once, from the start of the selection.
    if (!field_->text().isEmpty())
        wordChanged();
}

void FindBar::close()
{
    stop();
    hide();
    memo_->setHighlight(nullptr);
    memo_->setFocus(Qt::OtherFocusReason);
}

bool FindBar::idle() const
{
    return !running_;
}

void FindBar::findNext()
{
    // With the bar hidden this only opens it; open() then searches for a word still in the field,
    // and that search may find the selected match itself.
    if (!isVisible() || field_->text().isEmpty()) {
        open();
        return;
    }
    start(Direction::Forward, false);
}

void FindBar::findPrevious()
{
    if (!isVisible() || field_->text().isEmpty()) {
        open();
        return;
    }
    start(Direction::Backward, false);
}

void FindBar::wordChanged()
{
    // As the word grows the match it had stays found: the search starts where that one does.
    start(Direction::Forward, true);
}

void FindBar::stop()
{
    pump_->stop();
    running_ = false;
}

void FindBar::start(Direction direction, bool fromSelectionStart)
{
    stop();
    note_->clear();
    typed_ = fromSelectionStart;
    RowSearch::Options options;
    options.matchCase = matchCase_->isChecked();
    options.spacedToo = spaced_ && spaced_();
    search_ = std::make_shared<RowSearch>(field_->text().toStdString(), memo_->lines().encoding(), options);
    memo_->setHighlight(search_);
    if (search_->empty()) {
        tell(field_->text().isEmpty() ? QString() : kNotFound);
        dropTypedMatch();
        emit finished(false);
        return;
    }
    const Memo::Position first = std::min(memo_->anchorPosition(), memo_->cursorPosition());
    const Memo::Position last = std::max(memo_->anchorPosition(), memo_->cursorPosition());
    direction_ = direction;
    if (direction == Direction::Forward)
        origin_ = memo_->byteOffsetOf(fromSelectionStart ? first : last);
    else
        origin_ = memo_->byteOffsetOf(first);
    origin_ = std::max(origin_, textStart(*memo_));
    at_ = origin_;
    wrapped_ = false;
    running_ = true;
    step();
    if (running_)
        pump_->start();
}

void FindBar::tell(const QString& status)
{
    note_->setText(status);
    // Qt 6.4 has no announcement for a screen reader, and a label beside the field is never
    // read while the field has the keys: the status is the description of the bar's controls,
    // and Qt sends a description-changed event with each new one, which the reader speaks for
    // the control with the keys (the case box after Alt+B, a button pressed with Space). Set
    // when a search ends and only when it differs, so a "not found" is not repeated aloud at
    // every letter typed.
    for (QWidget* control : {static_cast<QWidget*>(field_), static_cast<QWidget*>(previous_),
                             static_cast<QWidget*>(next_), static_cast<QWidget*>(matchCase_)})
        if (control->accessibleDescription() != status)
            control->setAccessibleDescription(status);
}

void FindBar::dropTypedMatch()
{
    // What an earlier, shorter word found is not what was typed.
    if (!typed_)
        return;
    const Memo::Position first = std::min(memo_->anchorPosition(), memo_->cursorPosition());
    // Collapsing to the start keeps the place from which the next typed letter searches. A failed
    // next or previous leaves the selection alone.
    memo_->setSelection(first, first);
}

void FindBar::step()
{
    if (!running_)
        return;
    const std::string_view text = memo_->text();
    const std::size_t begin = textStart(*memo_);
    std::optional<RowSearch::Match> found;
    if (direction_ == Direction::Forward) {
        // Up to the end, then from the start back to where the search began.
        const std::size_t limit = wrapped_ ? origin_ : text.size();
        const std::size_t to = std::min(limit, at_ + kPiece);
        found = search_->findForward(text, at_, to);
        at_ = to;
        if (!found && at_ >= limit && !wrapped_) {
            wrapped_ = true;
            at_ = begin;
        } else if (!found && at_ >= limit) {
            at_ = SIZE_MAX;
        }
    } else {
        const std::size_t limit = wrapped_ ? origin_ : begin;
        const std::size_t to = at_ > limit + kPiece ? at_ - kPiece : limit;
        found = search_->findBackward(text, at_, to);
        at_ = to;
        if (!found && at_ <= limit && !wrapped_) {
            wrapped_ = true;
            at_ = text.size();
        } else if (!found && at_ <= limit) {
            at_ = SIZE_MAX;
        }
    }
    if (found) {
        stop();
        memo_->setSelection(memo_->positionOfByte(found->begin), memo_->positionOfByte(found->end));
        tell(!wrapped_ ? QString() : direction_ == Direction::Forward ? kWrappedToStart : kWrappedToEnd);
        emit finished(true);
    } else if (at_ == SIZE_MAX) {
        stop();
        dropTypedMatch();
        tell(kNotFound);
        emit finished(false);
    }
}

void FindBar::keyPressEvent(QKeyEvent* event)
{
    // Escape on any of the bar's controls.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    // Only watched, not consumed: the box still gets its own resize and move events, and the bar
    // follows it while visible.
    if (watched == memo_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        if (isVisible())
            place();
    } else if (watched == field_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool shift = key->modifiers() & Qt::ShiftModifier;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            trap([this, shift] { shift ? findPrevious() : findNext(); });
            // Returning true keeps the key from the field itself, so one press gives one search.
            return true;
        case Qt::Key_Escape:
            close();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace szf
