#include "display_text.h"

namespace szf {

// Keep a byte-order mark as a character: it is part of the first row's bytes, and dropping it
// here would make the box's text disagree with what Save writes.
DisplayDecoder::DisplayDecoder(Encoding encoding)
    : decoder_(encoding == Encoding::Utf8 ? "UTF-8" : "windows-1250", QStringDecoder::Flag::ConvertInitialBom)
{
}

QString DisplayDecoder::operator()(std::string_view bytes)
{
    QString text = decoder_.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    text.replace(QChar(u'\0'), QChar(kNulPlaceholder));
    return text;
}

QString decodeForDisplay(std::string_view bytes, Encoding encoding)
{
    return DisplayDecoder(encoding)(bytes);
}

}  // namespace szf
