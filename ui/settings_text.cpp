/*
 * Converts between the flat map of settings and the text of an INI file with QSettings' escapes.
 * Reading goes line by line: the section and the key are unescaped and joined by a slash, the
 * value is cut into pieces, and a leading "@" tells a piece's type. Writing takes the same steps
 * backwards and gathers the lines by section. Numbers and truth values carry no mark, so they come
 * back as text for the caller to convert. A change to an escape or a mark must be made on both
 * sides.
 */
#include "ui/settings_text.h"

#include <QDataStream>
#include <QIODevice>
#include <QStringDecoder>
#include <QStringList>

namespace szf {

namespace {

// Gives -1 for anything that is no hexadecimal digit; the callers test the sign to see where an
// escape ends.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// "%XX", "%UXXXX" and "\" (for "/") as QSettings escapes a key.
QString unescapedKey(QStringView key)
{
    QString out;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key[i];
        if (c == u'\\') {
            out += u'/';
        } else if (c == u'%' && i + 1 < key.size()) {
            // "%20" is a space and "%U0151" is "ő"; only a capital U announces four digits.
            const bool wide = key[i + 1] == u'U';
            const qsizetype digits = wide ? 4 : 2;
            const qsizetype from = i + (wide ? 2 : 1);
            int value = 0;
            // An escape cut short or holding a wrong digit is no error: "%4" at the end of a key
            // stays "%4".
            bool ok = from + digits <= key.size();
            for (qsizetype k = 0; ok && k < digits; ++k) {
                const int h = hexValue(key[from + k]);
                ok = h >= 0;
                value = value * 16 + h;
            }
            if (ok) {
                out += QChar(char16_t(value));
                // Stops on the last digit, as the loop's own step moves past it.
                i = from + digits - 1;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
    return out;
}

QString escapedKey(const QString& key)
{
    QString out;
    for (const QChar c : key) {
        // Works on UTF-16 units: a character outside the basic plane becomes two "%U" groups,
        // which unescapedKey puts together again.
        const char16_t u = c.unicode();
        if (u == '/')
            out += u'\\';
        else if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-' ||
                 u == '.')
            out += c;
        else if (u <= 0xFF)
            out += QStringLiteral("%%1").arg(int(u), 2, 16, QChar(u'0')).toUpper();
        else
            out += QStringLiteral("%U%1").arg(int(u), 4, 16, QChar(u'0')).toUpper();
    }
    return out;
}

// A value as QSettings writes it: pieces parted by commas outside quotes, escapes as in C, a
// semicolon outside quotes starting a comment.
QStringList unescapedValue(QStringView text)
{
    QStringList pieces;
    QString piece;
    bool quoted = false;
    // Set once something other than a blank was met. An opening quote adds nothing to the piece,
    // so piece.isEmpty() alone would drop the blanks that follow it.
    bool any = false;
    qsizetype kept = 0;  // the piece's length without blanks at its end outside quotes
    const auto endPiece = [&] {
        // Cuts the blanks gathered since the last character that counts: "a b  , c" gives "a b"
        // and "c".
        piece.truncate(kept);
        pieces << piece;
        piece.clear();
        kept = 0;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"') {
            quoted = !quoted;
            any = true;
            // Whatever was gathered up to a quote is kept, so blanks just inside the closing quote
            // survive the cut.
            kept = piece.size();
            continue;
        }
        if (!quoted && c == u';')
            break;
        if (!quoted && c == u',') {
            endPiece();
            while (i + 1 < text.size() && text[i + 1].isSpace())
                ++i;
            continue;
        }
        if (!quoted && c.isSpace() && piece.isEmpty() && !any)
            continue;
        any = true;
        if (c == u'\\' && i + 1 < text.size()) {
            const QChar e = text[++i];
            switch (e.unicode()) {
            case 'a': piece += u'\a'; break;
            case 'b': piece += u'\b'; break;
            case 'f': piece += u'\f'; break;
            case 'n': piece += u'\n'; break;
            case 'r': piece += u'\r'; break;
            case 't': piece += u'\t'; break;
            case 'v': piece += u'\v'; break;
            case 'x': {
                int value = 0;
                qsizetype digits = 0;
                // Four digits at most, which fill one UTF-16 unit: "\x151" is "ő". Further digits
                // are text, and "\x" with no digit gives the character 0.
                while (i + 1 < text.size() && digits < 4 && hexValue(text[i + 1]) >= 0) {
                    value = value * 16 + hexValue(text[++i]);
                    ++digits;
                }
                piece += QChar(char16_t(value));
                break;
            }
            default:
                // One to three octal digits: "\101" is 1, then 8, then 65, the letter "A".
                if (e >= u'0' && e <= u'7') {
                    int value = e.unicode() - '0';
                    for (int digits = 1; digits < 3 && i + 1 < text.size() && text[i + 1] >= u'0' && text[i + 1] <= u'7';
                         ++digits)
                        value = value * 8 + (text[++i].unicode() - '0');
                    piece += QChar(char16_t(value));
                } else {
                    piece += e;  // \" \\ \' \? and the like
                }
            }
            // An escaped character counts even when it is a blank, so a "\t" at the end is not cut
            // off.
            kept = piece.size();
            continue;
        }
        piece += c;
        if (quoted || !c.isSpace())
            kept = piece.size();
    }
    // The last piece has no comma behind it. Empty text thus gives one empty piece, and the list
    // returned is never empty.
    endPiece();
    return pieces;
}

QByteArray latin1Of(QStringView text)
{
    return text.toLatin1();
}

QVariant valueOf(const QString& piece)
{
    if (piece.startsWith(u'@')) {
        // 11 is the length of "@ByteArray(" and 12 counts the closing bracket too:
        // "@ByteArray(abc)" has 15 characters and leaves 3. Each character stands for one byte.
        if (piece.startsWith(QLatin1String("@ByteArray(")) && piece.endsWith(u')'))
            return latin1Of(QStringView(piece).mid(11, piece.size() - 12));
        if (piece.startsWith(QLatin1String("@Variant(")) && piece.endsWith(u')')) {
            QByteArray bytes = latin1Of(QStringView(piece).mid(9, piece.size() - 10));
            QDataStream in(&bytes, QIODevice::ReadOnly);
            // Must be the version pieceOf writes with, or the bytes would be read in another
            // layout.
            in.setVersion(QDataStream::Qt_4_0);
            QVariant v;
            in >> v;
            // A value whose bytes break off is dropped whole instead of being handed on half read.
            return in.status() == QDataStream::Ok ? v : QVariant();
        }
        if (piece == QLatin1String("@Invalid()"))
            return QVariant();
        // Undoes the doubling in pieceOf: "@@home" is the plain text "@home".
        if (piece.startsWith(QLatin1String("@@")))
            return piece.mid(1);
    }
    return piece;
}

QString pieceOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return QLatin1String("@ByteArray(") + QString::fromLatin1(value.toByteArray()) + u')';
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return value.toString();
    case QMetaType::QString: {
        const QString s = value.toString();
        // Text beginning with "@" gets a second one, or it could be taken for a type mark when
        // read.
        return s.startsWith(u'@') ? u'@' + s : s;
    }
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    // Types without a form of their own, such as lists and doubles, go through QDataStream, one
    // character for each byte.
    default: {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_0);
        out << value;
        return QLatin1String("@Variant(") + QString::fromLatin1(bytes) + u')';
    }
    }
}

void appendEscaped(const QString& piece, QString& out)
{
    // out already holds the key and any earlier pieces; the quotes must go around this piece
    // alone.
    const qsizetype start = out.size();
    bool quotes = false;
    bool escapeHexNext = false;
    for (const QChar c : piece) {
        const char16_t u = c.unicode();
        if (u == ';' || u == ',' || u == '=')
            quotes = true;
        // A digit right after a numeric escape would be read as part of it. Character 1 followed
        // by "a" is written "\x1\x61", since "\x1a" would be one character. The flag stays set
        // because the new escape could swallow the next digit in the same way.
        if (escapeHexNext && hexValue(c) >= 0) {
            out += QStringLiteral("\\x%1").arg(int(u), 0, 16);
            continue;
        }
        escapeHexNext = false;
        switch (u) {
        case 0: out += QLatin1String("\\0"); escapeHexNext = true; break;
        case '\a': out += QLatin1String("\\a"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\v': out += QLatin1String("\\v"); break;
        case '"':
        case '\\':
            out += u'\\';
            out += c;
            break;
        default:
            // Everything outside printable ASCII is escaped, so the value's text does not depend
            // on an encoding.
            if (u <= 0x1F || u >= 0x7F) {
                out += QStringLiteral("\\x%1").arg(int(u), 0, 16);
                escapeHexNext = true;
            } else {
                out += c;
            }
        }
    }
    // Without quotes the reader would end the value at a semicolon, split it at a comma and cut
    // the spaces at its ends.
    if (quotes || (out.size() > start && (out[start] == u' ' || out.back() == u' '))) {
        out.insert(start, u'"');
        out += u'"';
    }
}

}  // namespace

std::optional<SettingsValues> parseSettingsText(const QByteArray& text)
{
    // The writer puts the character 0 as "\0", so a raw zero byte cannot come from it; the whole
    // text is refused, as it is for wrong UTF-8.
    if (text.contains('\0'))
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8.decode(text);
    if (utf8.hasError())
        return std::nullopt;
    SettingsValues values;
    QString section;
    for (QStringView line : QStringView(decoded).split(u'\n')) {
        // Takes off the "\r" of files with Windows line ends as well.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            // An unclosed section name refuses the whole text, as the keys below it could not be
            // placed.
            if (close < 0)
                return std::nullopt;
            section = unescapedKey(line.mid(1, close - 1).trimmed());
            // Keys under "[General]" get no prefix; settingsText puts keys without a slash there.
            if (section.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
                section.clear();
            continue;
        }
        // The first "=" is the divider, as escapedKey writes one inside a key as "%3D".
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;  // QSettings passes over such a line too
        const QString key = unescapedKey(line.left(equals).trimmed());
        const QStringList pieces = unescapedValue(line.mid(equals + 1));
        QVariant value;
        // A single piece is a bare value, several make a list: "a, b" becomes a list of two.
        if (pieces.size() == 1) {
            value = valueOf(pieces.front());
        } else {
            QVariantList list;
            for (const QString& piece : pieces)
                list << valueOf(piece);
            value = list;
        }
        // "zoom=14" under "[window]" becomes "window/zoom" with the text "14". Where a key is
        // repeated the last line wins.
        values.insert(section.isEmpty() ? key : section + u'/' + key, value);
    }
    return values;
}

QByteArray settingsText(const SettingsValues& values)
{
    // Grouped by section as QSettings groups them, those of no section under [General].
    QMap<QString, QStringList> sections;
    for (auto it = values.begin(); it != values.end(); ++it) {
        // Only the first slash parts section and key: "folders/a/b" becomes "a\b=" under
        // "[folders]", and unescapedKey restores the slash.
        const qsizetype slash = it.key().indexOf(u'/');
        const QString section = slash < 0 ? QStringLiteral("General") : it.key().left(slash);
        QString line = escapedKey(slash < 0 ? it.key() : it.key().mid(slash + 1)) + u'=';
        const QVariant& value = it.value();
        // A list of one goes to pieceOf whole and is written as "@Variant(...)", which reads back
        // as a list; its single piece written plainly would come back as a bare value.
        if (value.typeId() == QMetaType::QVariantList && value.toList().size() != 1) {
            const QVariantList list = value.toList();
            // Empty text after "=" would be read as one empty string; "@Invalid()" is read as no
            // value.
            if (list.isEmpty())
                line += QLatin1String("@Invalid()");
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (i)
                    line += QLatin1String(", ");
                appendEscaped(pieceOf(list[i]), line);
            }
        } else {
            appendEscaped(pieceOf(value), line);
        }
        sections[section] << line;
    }
    QString text;
    for (auto it = sections.begin(); it != sections.end(); ++it) {
        if (!text.isEmpty())
            text += u'\n';
        text += u'[' + escapedKey(it.key()) + QLatin1String("]\n");
        for (const QString& line : it.value())
            text += line + u'\n';
    }
    return text.toUtf8();
}

}  // namespace szf
