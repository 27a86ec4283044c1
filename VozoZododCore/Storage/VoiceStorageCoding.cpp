/*
 * Converts the storage records to JSON bytes and back. Decoding runs through parse(), which
 * applies the size limit and the syntax check, and then through the decoder for a list, the
 * settings or the speaker levels. History and meetings are checked for unwritable dates and
 * numbers before any byte is produced, so the result is a whole file or nothing. The meeting in
 * progress reuses the meetings' list form with two extra keys for the writing process, which is
 * why its decoder starts with decodeMeetings().
 */
#include "VoiceStorageCoding.h"

#include "VozoZododCore/Model/ModelJsonReader_p.h"

#include "RedaZav/Foundation/ZidiJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>

namespace {

ZidiExpected<QJsonDocument, ModelDecodeError> parse(const QByteArray &bytes)
{
    // Tested before Qt's parser sees the bytes. A document of exactly the limit still passes.
    if (bytes.size() > VoiceStorageCoding::maxDocumentBytes)
        return zidiUnexpected(ModelDecodeError{ModelDecodeError::Kind::tooLarge, {}, {}});
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return zidiUnexpected(ModelDecodeError{ModelDecodeError::Kind::notJson, {},
                                               error.errorString() + QStringLiteral(" at offset ")
                                                   + QString::number(error.offset)});
    return document;
}

template <typename T>
ZidiExpected<QList<T>, ModelDecodeError> decodeList(const QByteArray &bytes)
{
    auto document = parse(bytes);
    if (!document)
        return zidiUnexpected(document.error());
    if (!document->isArray())
        return zidiUnexpected(ModelDecodeError{ModelDecodeError::Kind::wrongType, {}, QStringLiteral("expected an array")});
    // The empty parent path makes an element's path begin with its index.
    return decodeModelList<T>(document->array(), QString());
}

template <typename T>
QByteArray encodeList(const QList<T> &list)
{
    QJsonArray array;
    for (const T &element : list)
        array.append(element.toJson());
    return ZidiJson::encodePretty(array);
}

// The overloads for whole records build on this one; encodeCheckedList() picks the right one by
// element type.
bool writable(const QDateTime &date)
{
    return date.isValid();
}

bool writable(const DictationHistoryItem &item)
{
    return writable(item.timestamp) && std::isfinite(item.durationSeconds);
}

bool writable(const MeetingSession &meeting)
{
    // A meeting without an end is writable; an end that is present has to be a valid date.
    if (!writable(meeting.startedAt) || (meeting.endedAt && !writable(*meeting.endedAt)))
        return false;
    for (const MeetingTranscriptSegment &segment : meeting.segments) {
        if (!std::isfinite(segment.startSeconds) || !std::isfinite(segment.endSeconds))
            return false;
    }
    return true;
}

template <typename T>
std::optional<QByteArray> encodeCheckedList(const QList<T> &list)
{
    // One unwritable element refuses the whole list. Leaving it out instead would drop a record
    // from the file without anyone noticing.
    for (const T &element : list) {
        if (!writable(element))
            return std::nullopt;
    }
    return encodeList(list);
}

const QString writerPIDKey = QStringLiteral("writerPID");
const QString writerStartKey = QStringLiteral("writerStartTicks");

// A whole number a double holds exactly, as the writer's fields are.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    // Above this, doubles skip whole numbers: 2^53 + 1 would be read as 2^53.
    constexpr double largest = 9007199254740992.0; // 2^53
    // A value that is no number becomes -1, and 12.5 differs from its floor, so both are refused.
    // The range is tested before the cast, which keeps the cast defined.
    const double number = value.toDouble(-1.0);
    if (!value.isDouble() || number < 0.0 || number > largest || std::floor(number) != number)
        return std::nullopt;
    return qint64(number);
}

} // namespace

namespace VoiceStorageCoding {

ZidiExpected<QList<DictationHistoryItem>, ModelDecodeError> decodeHistory(const QByteArray &bytes)
{
    return decodeList<DictationHistoryItem>(bytes);
}

ZidiExpected<QList<DictionaryReplacement>, ModelDecodeError> decodeDictionary(const QByteArray &bytes)
{
    return decodeList<DictionaryReplacement>(bytes);
}

ZidiExpected<QList<MeetingSession>, ModelDecodeError> decodeMeetings(const QByteArray &bytes)
{
    return decodeList<MeetingSession>(bytes);
}

ZidiExpected<MeetingInProgress, ModelDecodeError> decodeMeetingInProgress(const QByteArray &bytes)
{
    auto meetings = decodeMeetings(bytes);
    if (!meetings)
        return zidiUnexpected(meetings.error());
    if (meetings->isEmpty())
        return MeetingInProgress{};
    // Only the first meeting counts; further elements are ignored.
    MeetingInProgress file{meetings->constFirst(), std::nullopt};
    // Read only where the list decoded: the first element is an object.
    const QJsonObject object = QJsonDocument::fromJson(bytes).array().at(0).toObject();
    // Without a usable process id there is no writer, even if start ticks are present. An id
    // without ticks still names a writer, with its start unknown.
    if (const std::optional<qint64> pid = wholeNumber(object.value(writerPIDKey))) {
        const std::optional<qint64> start = wholeNumber(object.value(writerStartKey));
        file.writer = ZidiProcessIdentity{*pid, start ? std::optional(quint64(*start)) : std::nullopt};
    }
    return file;
}

std::optional<QString> salvageAudioFilePath(const QByteArray &bytes)
{
    // An escaped quote is consumed as a pair, so it does not end the string early. The closing
    // quote is required: a path that was itself cut short does not match.
    static const QRegularExpression key(QStringLiteral(R"re("audioFilePath"\s*:\s*("(?:[^"\\]|\\.)*"))re"));
    // Only the first 64 KiB are searched, and the first match wins.
    const QRegularExpressionMatch match = key.match(QString::fromUtf8(bytes.left(64 * 1024)));
    if (!match.hasMatch())
        return std::nullopt;
    // The string as JSON reads it, escapes and all.
    const QJsonDocument document = QJsonDocument::fromJson('[' + match.captured(1).toUtf8() + ']');
    // If the captured text is not valid JSON, the document is empty, the path comes out empty and
    // the result is no value.
    const QString path = document.array().at(0).toString();
    return path.isEmpty() ? std::nullopt : std::optional(path);
}

std::optional<MeetingSpeakerLevels> decodeSpeakerLevels(const QByteArray &bytes)
{
    const auto document = parse(bytes);
    // A document that is not an object reaches fromJson() as an empty object.
    return document ? MeetingSpeakerLevels::fromJson(document->object()) : std::nullopt;
}

VoiceSettings::Decoded decodeSettings(const QByteArray &bytes)
{
    auto document = parse(bytes);
    if (!document)
        return {VoiceSettings::defaults(), {document.error()}};
    if (!document->isObject())
        return {VoiceSettings::defaults(),
                {{ModelDecodeError::Kind::wrongType, {}, QStringLiteral("expected an object")}}};
    return VoiceSettings::fromJson(document->object());
}

std::optional<QByteArray> encodeHistory(const QList<DictationHistoryItem> &items)
{
    return encodeCheckedList(items);
}

std::optional<QByteArray> encodeDictionary(const QList<DictionaryReplacement> &entries)
{
    // There is no writable() check for this type, so a value always comes back; the optional
    // return matches what saveLocked() takes.
    return encodeList(entries);
}

std::optional<QByteArray> encodeMeetings(const QList<MeetingSession> &meetings)
{
    return encodeCheckedList(meetings);
}

std::optional<QByteArray> encodeMeetingInProgress(const MeetingSession &meeting, const ZidiProcessIdentity &writer)
{
    if (!writable(meeting))
        return std::nullopt;
    QJsonObject object = meeting.toJson();
    // JSON numbers are doubles, so wholeNumber() can restore these up to 2^53. Unknown start ticks
    // are left out, not written as zero.
    object.insert(writerPIDKey, double(writer.pid));
    if (writer.startTicks)
        object.insert(writerStartKey, double(*writer.startTicks));
    return ZidiJson::encodePretty(QJsonArray{object});
}

std::optional<QByteArray> encodeSpeakerLevels(const MeetingSpeakerLevels &levels)
{
    const std::optional<QJsonValue> value = levels.toJson();
    return value ? std::optional(ZidiJson::encodePretty(*value)) : std::nullopt;
}

std::optional<QByteArray> encodeSettings(const VoiceSettings &settings)
{
    const std::optional<QJsonObject> object = settings.toJson();
    if (!object)
        return std::nullopt;
    return ZidiJson::encodePretty(*object);
}

} // namespace VoiceStorageCoding
