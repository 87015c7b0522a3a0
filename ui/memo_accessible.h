#pragma once
// What assistive technology sees of the main window's box: a read-only, multi-line text view
// whose text is the rows as shown, joined by line ends, with its caret and selection. Offsets
// count UTF-16 units of that text; they are worked out from the rows when asked for, so the
// text is never built whole, and a map of where each block of rows starts is made on first use.
// Also the information window's node, as a window with its title.

#include <QString>

#include <cstddef>

class QObject;

namespace szf {

class Memo;

// Installs the factory that makes these; once is enough, more calls change nothing.
void installMemoAccessibility();

// What screen readers follow. Each does nothing unless assistive technology is listening.
void memoCaretMoved(Memo* memo);
void memoSelectionChanged(Memo* memo);
void memoTextReplaced(Memo* memo);

// The text from the end of row `keepRows - 1` on, as shown before an append replaces the rows
// after it (its start only); nothing where nobody listens.
struct MemoTail {
    int offset = -1;
    QString shown;
};
MemoTail memoTailOf(Memo* memo, std::size_t keepRows);
// After the append: what went and what came in its place.
void memoRowsAppended(Memo* memo, const MemoTail& before);

}  // namespace szf
