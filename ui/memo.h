#pragma once
// The main window's text box. It holds rows of bytes (what Save writes back) and shows them
// decoded; the user only reads it. The whole text is every row followed by CR LF.

#include "platform/encoding.h"
#include "platform/text_rows.h"

#include <QPlainTextEdit>
#include <string>

class Memo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit Memo(QWidget* parent = nullptr);

    const szf::TextRows& lines() const { return rows_; }
    // The whole text as bytes, exactly as Save writes it.
    const std::string& text() const { return rows_.text(); }
    // Replaces the content with a whole text (every row ended by CR LF) in that character set.
    void setText(std::string wholeText, szf::Encoding encoding);
    // Empties the box; nothing happens when it is empty already.
    void clearText();

signals:
    // The content changed, also when the program changed it.
    void changed();

private:
    szf::TextRows rows_;
};
