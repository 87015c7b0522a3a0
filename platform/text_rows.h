#pragma once
// The rows of a read-only text box, as bytes. The box's whole text is every row followed by
// CR LF; rows are counted by those line ends, so a long row that the box wraps stays one row.

#include "encoding.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace szf {

class TextRows {
public:
    TextRows() = default;

    void clear();
    // Takes a whole text as the box holds it (every row ended by CR LF).
    void setText(std::string text, Encoding encoding);
    const std::string& text() const { return text_; }
    Encoding encoding() const { return encoding_; }
    bool empty() const { return text_.empty(); }

    std::size_t count() const;
    // Row i without its line end; empty past the last row.
    std::string_view row(std::size_t i) const;
    // Replaces row i; past the last row, adds one new row after the last, whatever i is.
    void setRow(std::size_t i, std::string_view s);

private:
    void index() const;

    std::string text_;
    Encoding encoding_ = Encoding::Windows1250;
    mutable std::vector<std::size_t> starts_;  // start of each row, built on demand
    mutable bool indexed_ = true;
};

}  // namespace szf
