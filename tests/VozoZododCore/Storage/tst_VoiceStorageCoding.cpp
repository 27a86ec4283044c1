// The byte form of the storage files, and what arbitrary bytes decode to:
// every malformed input gives a defined error, never a crash.
#include "VozoZododCore/Storage/VoiceStorageCoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

class tst_VoiceStorageCoding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writtenFormIsPrettyWithSortedKeys();
    void datesKeepMilliseconds();
    void malformedListFiles_data();
    void malformedListFiles();
    void malformedSettingsFallBackToDefaults_data();
    void malformedSettingsFallBackToDefaults();
    void unwritableRecordsAreRefused();
    void mutatedFilesNeverCrash();

private:
    static QList<MeetingSession> sampleMeetings();
};

QList<MeetingSession> tst_VoiceStorageCoding::sampleMeetings()
{
    const QDateTime start = QDateTime::fromString("2025-03-14T09:26:53.589Z", Qt::ISODateWithMs);
    return {{QUuid::createUuid(), "Planning", start, start.addSecs(60),
             {{QUuid::createUuid(), 0.25, 3.5, MeetingSpeaker::remote, "Hello there"}}, "## Summary", {"Ship it"},
             std::nullopt}};
}

void tst_VoiceStorageCoding::writtenFormIsPrettyWithSortedKeys()
{
    const QByteArray bytes = VoiceStorageCoding::encodeMeetings(sampleMeetings()).value();
    const QString text = QString::fromUtf8(bytes);
    QVERIFY2(text.contains("\n        \"actionItems\""), qPrintable(text));
    // Keys in alphabetical order in the meeting and in the nested segment.
    const QStringList meetingKeys{"actionItems", "endedAt", "id", "segments", "startedAt", "summaryMarkdown", "title"};
    const QStringList segmentKeys{"endSeconds", "id", "speaker", "startSeconds", "text"};
    const auto inOrder = [&text](const QStringList &keys, qsizetype from) {
        for (const QString &key : keys) {
            const qsizetype at = text.indexOf(u'"' + key + QStringLiteral("\":"), from);
            if (at < from)
                return false; // missing (-1) or out of order
            from = at + 1;
        }
        return true;
    };
    QVERIFY2(inOrder(meetingKeys, 0), qPrintable(text));
    QVERIFY(inOrder(segmentKeys, text.indexOf(QStringLiteral("\"segments\":"))));
}

void tst_VoiceStorageCoding::datesKeepMilliseconds()
{
    const QList<MeetingSession> meetings = sampleMeetings();
    const QByteArray bytes = VoiceStorageCoding::encodeMeetings(meetings).value();
    QVERIFY(bytes.contains("\"2025-03-14T09:26:53.589Z\""));
    QCOMPARE(VoiceStorageCoding::decodeMeetings(bytes).value(), meetings);
}

void tst_VoiceStorageCoding::malformedListFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("kind"); // -1: decodes
    QTest::addColumn<QString>("path");
    const int notJson = int(ModelDecodeError::Kind::notJson);
    const int wrongType = int(ModelDecodeError::Kind::wrongType);
    const QByteArray good = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","timestamp":"2025-03-14T09:26:53Z",
        "rawText":"a","finalText":"b","durationSeconds":1,"language":"english","engine":"appleOnDevice"})";
    QTest::newRow("empty array") << QByteArray("[]") << -1 << "";
    QTest::newRow("dates with and without fraction")
        << "[" + good + "," + QByteArray(good).replace("53Z", "53.120Z") + "]" << -1 << "";
    QTest::newRow("empty file") << QByteArray() << notJson << "";
    QTest::newRow("truncated") << "[" + good.left(40) << notJson << "";
    QTest::newRow("invalid UTF-8 in a string") << "[" + QByteArray(good).replace("\"a\"", "\"\xc3\x28\"") + "]" << notJson
                                               << "";
    QTest::newRow("object instead of array") << good << wrongType << "";
    QTest::newRow("null element") << "[" + good + ",null]" << wrongType << "[1]";
    QTest::newRow("one bad date fails the list")
        << "[" + good + "," + QByteArray(good).replace("2025-03-14T09:26:53Z", "14/03/2025") + "]"
        << int(ModelDecodeError::Kind::invalidValue) << "[1].timestamp";
    QTest::newRow("deep nesting") << QByteArray(100000, '[') + QByteArray(100000, ']') << notJson << "";
    QTest::newRow("NUL bytes") << QByteArray("[\0\0]", 4) << notJson << "";
}

void tst_VoiceStorageCoding::malformedListFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, kind);
    QFETCH(QString, path);
    const auto decoded = VoiceStorageCoding::decodeHistory(bytes);
    QCOMPARE(decoded.has_value(), kind < 0);
    if (!decoded) {
        QCOMPARE(int(decoded.error().kind), kind);
        QCOMPARE(decoded.error().path, path);
        QVERIFY(!decoded.error().description().isEmpty());
    }
    // The other list files refuse the same bytes the same way (except valid
    // empty arrays).
    QCOMPARE(VoiceStorageCoding::decodeMeetings(bytes).has_value(), bytes == "[]");
    QCOMPARE(VoiceStorageCoding::decodeDictionary(bytes).has_value(), bytes == "[]");
}

void tst_VoiceStorageCoding::malformedSettingsFallBackToDefaults_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("not JSON") << QByteArray("language=auto");
    QTest::newRow("array") << QByteArray("[]");
    QTest::newRow("null") << QByteArray("null");
    QTest::newRow("invalid UTF-8") << QByteArray("{\"whisperModelPath\":\"\xff\"}");
}

void tst_VoiceStorageCoding::malformedSettingsFallBackToDefaults()
{
    QFETCH(QByteArray, bytes);
    const VoiceSettings::Decoded decoded = VoiceStorageCoding::decodeSettings(bytes);
    QCOMPARE(decoded.settings, VoiceSettings::defaults());
    QCOMPARE(decoded.problems.size(), 1);
}

void tst_VoiceStorageCoding::unwritableRecordsAreRefused()
{
    QList<MeetingSession> meetings = sampleMeetings();
    meetings[0].segments[0].endSeconds = std::numeric_limits<double>::quiet_NaN();
    QVERIFY(!VoiceStorageCoding::encodeMeetings(meetings));
    meetings = sampleMeetings();
    meetings[0].endedAt = QDateTime();
    QVERIFY(!VoiceStorageCoding::encodeMeetings(meetings));
}

void tst_VoiceStorageCoding::mutatedFilesNeverCrash()
{
    QList<MeetingSession> meetings = sampleMeetings();
    const QByteArray valid = VoiceStorageCoding::encodeMeetings(meetings).value();
    const QByteArray settings = VoiceStorageCoding::encodeSettings(VoiceSettings::defaults()).value();
    quint32 state = 2024;
    auto next = [&state] { return state = state * 1664525U + 1013904223U; };
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = (round % 2 ? valid : settings);
        for (int edits = 1 + next() % 4; edits > 0; --edits) {
            const qsizetype at = (next() >> 8) % bytes.size();
            switch (next() % 3) {
            case 0:
                bytes[at] = char(next() >> 24);
                break;
            case 1:
                bytes.remove(at, 1 + (next() >> 8) % 16);
                break;
            default:
                bytes.insert(at, bytes.mid((next() >> 8) % bytes.size(), 12));
                break;
            }
            if (bytes.isEmpty())
                bytes = "x";
        }
        (void)VoiceStorageCoding::decodeMeetings(bytes);
        (void)VoiceStorageCoding::decodeHistory(bytes);
        (void)VoiceStorageCoding::decodeDictionary(bytes);
        (void)VoiceStorageCoding::decodeSettings(bytes);
    }
}

QTEST_GUILESS_MAIN(tst_VoiceStorageCoding)
#include "tst_VoiceStorageCoding.moc"
