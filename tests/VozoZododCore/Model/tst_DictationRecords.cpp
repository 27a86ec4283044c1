// History, dictionary and meeting records: derived values and the JSON form
// that the storage files rely on.
#include "VozoZododCore/Model/DictationHistoryItem.h"
#include "VozoZododCore/Model/DictionaryReplacement.h"
#include "VozoZododCore/Model/MeetingSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

// Two sample builders supply complete records, and the tests change only the fields they are
// about. Decoding returns either a record or an error whose path names the offending field, and
// the rejection tests check that path.
class tst_DictationRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wordCount_data();
    void wordCount();
    void meetingDuration_data();
    void meetingDuration();
    void transcriptSkipsBlankSegments();
    void historyItemJsonForm();
    void meetingRoundTripsThroughJson();
    void decodingRejectsBadObjects_data();
    void decodingRejectsBadObjects();
    void builtInDictionary();
    void recordsDifferingOnlyInIdAreNotEqual();

private:
    static DictationHistoryItem sampleItem();
    static MeetingSession sampleMeeting();
};

// The trailing Z makes the result a UTC time. Text that does not parse gives an invalid date and
// no error, so the literals passed in must be well formed.
static QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}

// The id is fixed, so two calls return equal items; the comparison by id at the end depends on
// that. The app name is absent here, which the JSON test needs.
DictationHistoryItem tst_DictationRecords::sampleItem()
{
    return {QUuid::fromString(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")),
            utc("2025-03-14T09:26:53.589Z"),
            "merhaba dunya",
            "Merhaba dünya.",
            2.5,
            VoiceLanguageMode::turkish,
            TranscriptionEngineKind::whisperCLI,
            std::nullopt};
}

// The ids are random, so two calls return meetings that differ. A test that compares meetings has
// to keep one result and copy it.
MeetingSession tst_DictationRecords::sampleMeeting()
{
    return {QUuid::createUuid(),
            "Weekly sync",
            utc("2025-03-14T09:00:00.000Z"),
            utc("2025-03-14T09:30:00.250Z"),
            {{QUuid::createUuid(), 0.0, 4.5, MeetingSpeaker::me, "Hi"},
             {QUuid::createUuid(), 4.5, 12.0, MeetingSpeaker::remote, "there"}},
            "## Summary",
            {"Send notes"},
            "/tmp/meeting.wav"};
}

void tst_DictationRecords::wordCount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("words");
    QTest::newRow("blanks around and between") << "  hello   world \n again " << 3;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("only blanks") << " \t\n " << 0;
    QTest::newRow("non-breaking and ideographic spaces") << QString::fromUtf8("a\u00a0b\u3000c") << 3;
    QTest::newRow("punctuation stays in words") << "Hello, world." << 2;
}

void tst_DictationRecords::wordCount()
{
    QFETCH(QString, text);
    QFETCH(int, words);
    DictationHistoryItem item = sampleItem();
    item.finalText = text;
    QCOMPARE(item.wordCount(), words);
}

void tst_DictationRecords::meetingDuration_data()
{
    QTest::addColumn<std::optional<QDateTime>>("endedAt");
    QTest::addColumn<QList<double>>("segmentEnds");
    QTest::addColumn<double>("duration");
    // The largest end counts, not the last one in the list: 12.0 wins although 7.0 comes after it.
    QTest::newRow("running: latest segment end") << std::optional<QDateTime>() << QList<double>{4.5, 12.0, 7.0} << 12.0;
    QTest::newRow("running without segments") << std::optional<QDateTime>() << QList<double>{} << 0.0;
    // Once an end time is set, the segments no longer matter: 09:00:00 to 09:01:30.5 gives 90.5
    // seconds, and the segment end of 999 is ignored.
    QTest::newRow("ended") << std::optional(utc("2025-03-14T09:01:30.500Z")) << QList<double>{999.0} << 90.5;
    // An end one hour before the start would give -3600 seconds; the duration stops at zero
    // instead.
    QTest::newRow("ended before it started") << std::optional(utc("2025-03-14T08:00:00.000Z")) << QList<double>{}
                                             << 0.0;
}

void tst_DictationRecords::meetingDuration()
{
    QFETCH(std::optional<QDateTime>, endedAt);
    QFETCH(QList<double>, segmentEnds);
    QFETCH(double, duration);
    MeetingSession meeting = sampleMeeting();
    // The expected values are measured from this start, so it is set here and does not depend on
    // the sample.
    meeting.startedAt = utc("2025-03-14T09:00:00.000Z");
    meeting.endedAt = endedAt;
    meeting.segments.clear();
    for (double end : segmentEnds)
        meeting.segments.append({QUuid::createUuid(), 0.0, end, MeetingSpeaker::mixed, "x"});
    QCOMPARE(meeting.durationSeconds(), duration);
}

// Each segment is trimmed before it is joined with a line break. The blank one in the middle is
// left out entirely, so it does not leave an empty line between "Hi" and "there".
void tst_DictationRecords::transcriptSkipsBlankSegments()
{
    MeetingSession meeting = sampleMeeting();
    meeting.segments = {{QUuid::createUuid(), 0, 1, MeetingSpeaker::me, " Hi "},
                        {QUuid::createUuid(), 1, 2, MeetingSpeaker::remote, "   "},
                        {QUuid::createUuid(), 2, 3, MeetingSpeaker::me, "there\n"}};
    QCOMPARE(meeting.fullTranscriptText(), QStringLiteral("Hi\nthere"));
}

void tst_DictationRecords::historyItemJsonForm()
{
    const DictationHistoryItem item = sampleItem();
    const QJsonObject json = item.toJson();
    // The stored id is in upper case without braces, unlike QUuid's default text form, which is
    // lower case with braces.
    QCOMPARE(json.value("id").toString(), QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    QCOMPARE(json.value("timestamp").toString(), QStringLiteral("2025-03-14T09:26:53.589Z"));
    QCOMPARE(json.value("language").toString(), QStringLiteral("turkish"));
    QCOMPARE(json.value("engine").toString(), QStringLiteral("whisperCLI"));
    QVERIFY2(!json.contains("targetAppName"), "an absent app name is left out, not written as null");
    QCOMPARE(DictationHistoryItem::fromJson(json).value(), item);

    // An app name that is present but empty is not the same as an absent one, and the difference
    // has to survive a round trip.
    DictationHistoryItem withApp = item;
    withApp.targetAppName = QString();
    QCOMPARE(DictationHistoryItem::fromJson(withApp.toJson()).value(), withApp);

    // Reading is more lenient than writing: an explicit null is never written but is accepted as
    // an absent name.
    QJsonObject nullApp = json;
    nullApp.insert("targetAppName", QJsonValue::Null);
    QCOMPARE(DictationHistoryItem::fromJson(nullApp).value().targetAppName, std::nullopt);
}

void tst_DictationRecords::meetingRoundTripsThroughJson()
{
    const MeetingSession meeting = sampleMeeting();
    QCOMPARE(MeetingSession::fromJson(meeting.toJson()).value(), meeting);

    // Optional fields that are unset vanish from the JSON, while an empty summary and an empty
    // list are still written. The decoder insists on these two keys, so leaving them out when
    // empty would make a running meeting unreadable.
    MeetingSession running = meeting;
    running.endedAt.reset();
    running.audioFilePath.reset();
    running.summaryMarkdown.clear();
    running.actionItems.clear();
    const QJsonObject json = running.toJson();
    QVERIFY(!json.contains("endedAt"));
    QVERIFY(!json.contains("audioFilePath"));
    QCOMPARE(json.value("summaryMarkdown"), QJsonValue(""));
    QCOMPARE(json.value("actionItems"), QJsonValue(QJsonArray()));
    QCOMPARE(MeetingSession::fromJson(json).value(), running);
}

// An empty errorPath means success for a JSON object, but an error at the root when the document
// is not an object, as in the "[1]" row.
void tst_DictationRecords::decodingRejectsBadObjects_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("errorPath");
    // The object is left without its closing brace so that a row can append further keys before
    // closing it. Rows that alter a value work on a copy, since QByteArray::replace() changes the
    // array it is called on.
    const QByteArray item = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","timestamp":"2025-03-14T09:26:53Z",
        "rawText":"a","finalText":"b","durationSeconds":1,"language":"english","engine":"appleOnDevice")";
    QTest::newRow("history: date without fraction is fine, extra key ignored")
        << "history" << item + R"(,"future":1})" << "";
    QTest::newRow("history: number as text") << "history" << QByteArray(item).replace("\"durationSeconds\":1", "\"durationSeconds\":\"1\"") + "}"
                                             << "durationSeconds";
    QTest::newRow("history: unknown engine") << "history" << QByteArray(item).replace("appleOnDevice", "siri") + "}"
                                             << "engine";
    QTest::newRow("history: app name as number") << "history" << item + R"(,"targetAppName":5})" << "targetAppName";
    QTest::newRow("history: bad date") << "history" << QByteArray(item).replace("2025-03-14T09:26:53Z", "yesterday") + "}"
                                       << "timestamp";
    // The replacement has eight characters like the original, so the id keeps its length and fails
    // on its characters alone.
    QTest::newRow("history: bad id") << "history" << QByteArray(item).replace("E621E1F8", "nothex!!") + "}" << "id";
    QTest::newRow("history: not an object") << "history" << QByteArray("[1]") << "";

    // This text stops inside the segments array; each row adds its segments, if any, then the
    // closing bracket and the remaining keys.
    const QByteArray meeting = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"t",
        "startedAt":"2025-03-14T09:26:53.000Z","segments":[)";
    const QByteArray segment = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","startSeconds":0,"endSeconds":1,"speaker":"me","text":"x"})";
    QTest::newRow("meeting: complete") << "meeting" << meeting + segment + R"(],"summaryMarkdown":"","actionItems":[]})"
                                       << "";
    QTest::newRow("meeting: no summaryMarkdown") << "meeting" << meeting + R"(],"actionItems":[]})" << "summaryMarkdown";
    QTest::newRow("meeting: no actionItems") << "meeting" << meeting + R"(],"summaryMarkdown":""})" << "actionItems";
    QTest::newRow("meeting: action item not text") << "meeting" << meeting + R"(],"summaryMarkdown":"","actionItems":["a",2]})"
                                                   << "actionItems[1]";
    // The quotes in the search text limit the change to the speaker value. Raw values are matched
    // by exact case, so "Me" is unknown, and the path counts segments from zero: the second one is
    // segments[1].
    QTest::newRow("meeting: bad speaker in second segment")
        << "meeting" << meeting + segment + "," + QByteArray(segment).replace("\"me\"", "\"Me\"")
               + R"(],"summaryMarkdown":"","actionItems":[]})"
        << "segments[1].speaker";
    QTest::newRow("meeting: null endedAt reads as running")
        << "meeting" << meeting + R"(],"endedAt":null,"summaryMarkdown":"","actionItems":[]})" << "";

    QTest::newRow("dictionary: flag as text") << "dictionary"
        << QByteArray(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","spokenPattern":"a","replacement":"b","caseSensitive":"no"})")
        << "caseSensitive";
}

void tst_DictationRecords::decodingRejectsBadObjects()
{
    QFETCH(QString, record);
    QFETCH(QByteArray, json);
    QFETCH(QString, errorPath);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // The text itself must be valid JSON, so that a typing mistake in a row is not taken for a
    // rejection by the decoder.
    QCOMPARE(parseError.error, QJsonParseError::NoError);
    const QJsonValue value = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());

    std::optional<ModelDecodeError> error;
    if (record == "history") {
        if (auto decoded = DictationHistoryItem::fromJson(value); !decoded)
            error = decoded.error();
    } else if (record == "meeting") {
        if (auto decoded = MeetingSession::fromJson(value); !decoded)
            error = decoded.error();
    } else if (auto decoded = DictionaryReplacement::fromJson(value); !decoded) {
        error = decoded.error();
    }
    // An error is due when a path is given or the root is not an object. For "[1]" the path is
    // empty but the second condition holds, so a decoder that accepted the array would fail here.
    QCOMPARE(error.has_value(), !errorPath.isEmpty() || !document.isObject());
    if (error)
        QCOMPARE(error->path, errorPath);
}

void tst_DictationRecords::builtInDictionary()
{
    const QList<DictionaryReplacement> &entries = DictionaryReplacement::defaultTechnicalEntries();
    QCOMPARE(entries.size(), 12);
    QCOMPARE(entries.first().spokenPattern, QStringLiteral("zoredir on"));
    QCOMPARE(entries.at(4).spokenPattern, QStringLiteral("swift altı"));
    QCOMPARE(entries.last().replacement, QStringLiteral("API key"));
    // A set drops duplicates, so two entries sharing an id would leave it with fewer than 12
    // members.
    QSet<QUuid> ids;
    for (const DictionaryReplacement &entry : entries) {
        QVERIFY(!entry.caseSensitive);
        ids.insert(entry.id);
    }
    QCOMPARE(ids.size(), 12);
    // Asking again must give equal entries.
    QCOMPARE(DictionaryReplacement::defaultTechnicalEntries(), entries);
}

void tst_DictationRecords::recordsDifferingOnlyInIdAreNotEqual()
{
    DictationHistoryItem other = sampleItem();
    other.id = QUuid::createUuid();
    QVERIFY(!(other == sampleItem()));
    MeetingSession meeting = sampleMeeting();
    MeetingSession copy = meeting;
    QCOMPARE(copy, meeting);
    // Equality reaches into the nested segments: a new id on one segment is enough to make the
    // meetings differ, with every other field unchanged.
    copy.segments[0].id = QUuid::createUuid();
    QVERIFY(!(copy == meeting));
}

QTEST_GUILESS_MAIN(tst_DictationRecords)
#include "tst_DictationRecords.moc"
