#include "text_rows.h"

#include <cstring>

namespace szf {

void TextRows::clear()
{
    text_.clear();
    starts_.clear();
    indexed_ = true;
}

void TextRows::setText(std::string text, Encoding encoding)
{
    text_ = std::move(text);
    encoding_ = encoding;
    starts_.clear();
    indexed_ = text_.empty();
}

void TextRows::index() const
{
    if (indexed_)
        return;
    starts_.clear();
    std::size_t at = 0;
    while (at < text_.size()) {
        starts_.push_back(at);
        const void* lf = std::memchr(text_.data() + at, '\n', text_.size() - at);
        at = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text_.data()) + 1 : text_.size();
    }
    indexed_ = true;
}

std::size_t TextRows::count() const
{
    index();
    return starts_.size();
}

std::string_view TextRows::row(std::size_t i) const
{
    index();
    if (i >= starts_.size())
        return {};
    const std::size_t begin = starts_[i];
    std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : text_.size();
    // Strip the row's CR LF (a text set from outside may end a row in LF alone).
    if (end > begin && text_[end - 1] == '\n')
        --end;
    if (end > begin && text_[end - 1] == '\r')
        --end;
    return std::string_view(text_).substr(begin, end - begin);
}

void TextRows::setRow(std::size_t i, std::string_view s)
{
    index();
    if (i >= starts_.size()) {
        starts_.push_back(text_.size());
        text_.append(s);
        text_ += "\r\n";
        return;
    }
    const std::size_t begin = starts_[i];
    const std::size_t oldLength = row(i).size();
    text_.replace(begin, oldLength, s);
    const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(s.size()) - static_cast<std::ptrdiff_t>(oldLength);
    for (std::size_t k = i + 1; k < starts_.size(); ++k)
        starts_[k] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(starts_[k]) + shift);
}

}  // namespace szf
