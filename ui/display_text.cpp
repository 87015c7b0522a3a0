#include "display_text.h"

#include <QStringDecoder>

namespace szf {

QString decodeForDisplay(std::string_view bytes, Encoding encoding)
{
    // Keep a byte-order mark as a character: it is part of the first row's bytes, and
    // dropping it here would make the box's text disagree with what Save writes.
    QStringDecoder decoder(encoding == Encoding::Utf8 ? "UTF-8" : "windows-1250",
                           QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    text.replace(QChar(u'\0'), QChar(kNulPlaceholder));
    return text;
}

}  // namespace szf
