#include "memo.h"

#include "ui/display_text.h"

#include <string_view>

Memo::Memo(QWidget* parent) : QPlainTextEdit(parent)
{
}

void Memo::setText(std::string wholeText, szf::Encoding encoding)
{
    // The last row's line end would show as an empty line below the text.
    std::string_view shown = wholeText;
    if (shown.size() >= 2 && shown.substr(shown.size() - 2) == "\r\n")
        shown.remove_suffix(2);
    // One conversion and one document fill: appending row by row relayouts the document
    // each time and is many times slower on large files.
    const QString display = szf::decodeForDisplay(shown, encoding);
    rows_.setText(std::move(wholeText), encoding);
    setPlainText(display);
    emit changed();
}

void Memo::clearText()
{
    if (rows_.empty() && document()->isEmpty())
        return;
    rows_.clear();
    QPlainTextEdit::clear();
    emit changed();
}
