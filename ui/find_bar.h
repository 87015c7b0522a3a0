#pragma once
// The find bar under the main window's box: a field, previous and next, and whether case
// matters. It looks for the word in the box's own bytes a piece at a time, between events, so
// the window goes on answering (and typing goes on) however long the text; a new word or new
// content starts the search again. The match found is selected in the box, the others in view
// are marked.

#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;

namespace szf {

class Memo;
class RowSearch;

class FindBar : public QWidget {
    Q_OBJECT
public:
    // Messages shown in the bar.
    static const QString kNotFound;
    static const QString kWrappedToStart;
    static const QString kWrappedToEnd;

    // Lives in the box's parent, in the room under the box. `spaced` tells whether the
    // letter-spaced form of a word is to be found too (the formatted view).
    FindBar(Memo* memo, std::function<bool()> spaced, QWidget* parent);
    ~FindBar() override;

    // Shows the bar with the keyboard in its field.
    void open();
    // Hides it and gives the keyboard back to the box; what was found stays selected.
    void close();
    // The next and the previous match from the selection, going round the end of the text.
    void findNext();
    void findPrevious();
    // No search is running (a finished one has told its result).
    bool idle() const;

    QLineEdit* field() const { return field_; }
    QCheckBox* matchCase() const { return matchCase_; }
    QLabel* note() const { return note_; }
    QToolButton* closeButton() const { return close_; }

signals:
    // A search ended: found or not.
    void finished(bool found);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Direction { Forward, Backward };
    void start(Direction direction, bool fromSelectionStart);
    void step();
    void place();
    void wordChanged();
    void stop();
    void dropTypedMatch();
    void tell(const QString& status);

    Memo* memo_;
    std::function<bool()> spaced_;
    QLineEdit* field_;
    QToolButton* previous_;
    QToolButton* next_;
    QCheckBox* matchCase_;
    QLabel* note_;
    QToolButton* close_;
    QTimer* pump_;

    std::shared_ptr<RowSearch> search_;
    // The search under way: where it began, where it stands, and whether it has gone round.
    Direction direction_ = Direction::Forward;
    std::size_t origin_ = 0;
    std::size_t at_ = 0;
    bool wrapped_ = false;
    bool running_ = false;
    bool typed_ = false;  // started by a change of the word
};

}  // namespace szf
