/*
 * Turns JSON values, dates and UUIDs into text, and reads dates, UUIDs and whole numbers,
 * answering std::nullopt for input that does not fit. Both JSON writers share encode() and differ
 * only in the format they pass. The whole-second reader checks the stricter shape first, then
 * leaves parsing and calendar checks to dateFromString(). Only the compiled patterns are kept
 * between calls.
 */
#include "ZidiJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QVariant>

#include <cmath>

namespace {

QByteArray encode(const QJsonValue &value, QJsonDocument::JsonFormat format)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(format);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(format);
    // A scalar: wrap it in an array and strip the brackets.
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // `[5]` becomes `5`. The wrapping is compact whatever `format` says, since the indented form
    // would leave line breaks and spaces inside the brackets.
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace

namespace ZidiJson {

QByteArray encodePretty(const QJsonValue &value)
{
    return encode(value, QJsonDocument::Indented);
}

QByteArray encodeCompact(const QJsonValue &value)
{
    return encode(value, QJsonDocument::Compact);
}

QString dateString(const QDateTime &date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

QString wholeSecondDateString(const QDateTime &date)
{
    // Floor to the second: a time read back never lies after the time written.
    const qint64 millis = date.toMSecsSinceEpoch();
    // Integer division cuts towards zero, which before 1970 would move the time later: -1 ms must
    // give -1 s, not 0. Adding 999 first rounds away from zero, so -1000 gives -1 and -1001 gives
    // -2.
    const qint64 seconds = millis >= 0 ? millis / 1000 : -((-millis + 999) / 1000);
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QDateTime> dateFromWholeSecondString(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$)"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return dateFromString(text);
}

std::optional<QDateTime> dateFromString(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(Z|[+-]\d{2}:?\d{2})$)"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    int millis = 0;
    // Padding makes the digits count as thousandths: "5" becomes "500", thus 500 ms. Digits past
    // the third are cut, not rounded.
    if (const QString fraction = match.captured(7); !fraction.isEmpty())
        millis = QString(fraction + QStringLiteral("00")).left(3).toInt();
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), millis);
    // The pattern checks only digit counts; a 30 February or a second of 60 is refused here.
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    // "+05:30" and "+0530" both reduce to "0530": 5 * 3600 + 30 * 60 = 19800 seconds east of UTC.
    if (const QString zone = match.captured(8); zone != QLatin1String("Z")) {
        QString digits = zone.mid(1);
        digits.remove(u':');
        offsetSeconds = (digits.left(2).toInt() * 3600 + digits.mid(2).toInt() * 60) * (zone.startsWith(u'-') ? -1 : 1);
    }
    QDateTime result(day, time, Qt::OffsetFromUTC, offsetSeconds);
    return result.toUTC();
}

std::optional<qint64> wholeNumber(const QJsonValue &value, qint64 minimum, qint64 maximum)
{
    if (!value.isDouble())
        return std::nullopt;
    qint64 number = 0;
    // The parser keeps a literal that fits 64 bits as an exact integer; read
    // through a double, 2^63 - 1 would round up to 2^63 and convert out of range.
    if (const QVariant exact = value.toVariant(); exact.typeId() == QMetaType::LongLong) {
        number = exact.toLongLong();
    } else {
        const double real = value.toDouble();
        // Every whole double in [-2^63, 2^63) converts exactly; 2^63 itself does not fit.
        constexpr double limit = 9223372036854775808.0;
        // The range test must come before the cast, because converting an out-of-range double to
        // an integer is undefined. It also refuses infinity, which passes the trunc() comparison.
        if (std::trunc(real) != real || real < -limit || real >= limit)
            return std::nullopt;
        number = static_cast<qint64>(real);
    }
    if (number < minimum || number > maximum)
        return std::nullopt;
    return number;
}

QString uuidString(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromString(const QString &text)
{
    // QUuid reports malformed text as a null UUID, so text spelling the null UUID is refused as
    // well.
    const QUuid uuid = QUuid::fromString(text.trimmed());
    if (uuid.isNull())
        return std::nullopt;
    return uuid;
}

} // namespace ZidiJson
