/*
 * Counts the words of a dictation's final text and carries an item to JSON and back. Writer and
 * reader spell the same keys separately, so a key must change in both or saved items no longer
 * read back.
 */
#include "DictationHistoryItem.h"

#include "ModelJsonReader_p.h"

#include "RedaZav/Foundation/ZidiJson.h"

int DictationHistoryItem::wordCount() const
{
    int words = 0;
    bool inWord = false;
    for (const QChar c : finalText) {
        const bool blank = c.isSpace();
        if (!blank && !inWord)
            ++words;
        // A word is counted where a blank, or the start, is followed by a non-blank, so "  a  b "
        // gives 2.
        inWord = !blank;
    }
    return words;
}

QJsonObject DictationHistoryItem::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), ZidiJson::uuidString(id)},
        {QStringLiteral("timestamp"), ZidiJson::dateString(timestamp)},
        {QStringLiteral("rawText"), rawText},
        {QStringLiteral("finalText"), finalText},
        {QStringLiteral("durationSeconds"), durationSeconds},
        {QStringLiteral("language"), rawValue(language)},
        {QStringLiteral("engine"), rawValue(engine)},
    };
    // Without a target application the key is left out, not written as null.
    if (targetAppName)
        object.insert(QStringLiteral("targetAppName"), *targetAppName);
    return object;
}

ZidiExpected<DictationHistoryItem, ModelDecodeError> DictationHistoryItem::fromJson(const QJsonValue &value)
{
    ModelJsonReader reader(value, {});
    DictationHistoryItem item{
        .id = reader.uuid(QStringLiteral("id")),
        .timestamp = reader.date(QStringLiteral("timestamp")),
        .rawText = reader.string(QStringLiteral("rawText")),
        .finalText = reader.string(QStringLiteral("finalText")),
        .durationSeconds = reader.number(QStringLiteral("durationSeconds")),
        .language = reader.enumeration(QStringLiteral("language"), VoiceLanguageMode::automatic),
        .engine = reader.enumeration(QStringLiteral("engine"), TranscriptionEngineKind::appleOnDevice),
        .targetAppName = reader.optionalString(QStringLiteral("targetAppName")),
    };
    // One check after the last field covers all the reads above, so an item with a failed field is
    // never returned.
    if (reader.error())
        return zidiUnexpected(*reader.error());
    return item;
}
