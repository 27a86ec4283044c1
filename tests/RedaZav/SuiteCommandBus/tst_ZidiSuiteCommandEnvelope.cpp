/*
 * Exercises the table of suite commands and the JSON envelope that carries one command from app to
 * app. The table tests walk allCases() and compare counts, grouping and styles with fixed totals,
 * then look names up through fromRawValue(). The envelope tests build an envelope or write its
 * JSON by hand, pass it through encode() and decode(), and compare single fields or whole values.
 * Qt Test runs the _data slot before the test of the same name to supply its rows. The tests share
 * no state, so each can run alone.
 */
#include "RedaZav/SuiteCommandBus/ZidiSuiteCommandEnvelope.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

#include <algorithm>

// The kinds of command and their envelope's wire form, which every app of
// the suite reads and writes.
class tst_ZidiSuiteCommandEnvelope : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void kindTable();
    void kindFromRawValue_data();
    void kindFromRawValue();
    void kindsOnThisAppsRoad_data();
    void kindsOnThisAppsRoad();
    void encodeLeavesOutAbsentFields();
    void decode_data();
    void decode();
    void equality();
};

// Walks the table once in its own order and tallies styles, names and groups, then compares the
// totals after the loop. Adding a kind means changing several numbers here: one more headless kind
// makes 140 kinds and 76 headless ones.
void tst_ZidiSuiteCommandEnvelope::kindTable()
{
    // Every app of the suite shares this table: 139 kinds in 40 groups of
    // 1 to 11, with 75 headless, 14 overlay and 50 window kinds.
    const QList<ZidiSuiteCommandKind> kinds = ZidiSuiteCommandKind::allCases();
    QCOMPARE(kinds.size(), 139);
    // Compared as well as the list's length, so that the constant and the list cannot drift apart
    // unnoticed.
    QCOMPARE(ZidiSuiteCommandKind::count, 139);
    QHash<ZidiSuiteCommandExecutionStyle, int> perStyle;
    QSet<QString> names;
    QList<ZidiSuiteApp> groupOrder;
    QList<int> groupSizes;
    for (const ZidiSuiteCommandKind kind : kinds) {
        ++perStyle[kind.executionStyle()];
        names.insert(kind.rawValue());
        QCOMPARE(kind.isHeadlessFeature(), kind.executionStyle() == ZidiSuiteCommandExecutionStyle::headlessFeature);
        // Each app's kinds form one contiguous group.
        if (groupOrder.isEmpty() || groupOrder.constLast() != kind.performer()) {
            // A performer that was seen before but is not the latest one has its kinds split up.
            // The order ZidiRAM, ZidiKill, ZidiRAM fails at the second ZidiRAM.
            QVERIFY2(!groupOrder.contains(kind.performer()), qPrintable(kind.rawValue()));
            groupOrder << kind.performer();
            groupSizes << 0;
        }
        // The first kind always enters the branch above, so the list has an entry before last() is
        // used.
        ++groupSizes.last();
        // The name starts with the performer's role word in lower case.
        QVERIFY2(kind.rawValue().at(0).isLower(), qPrintable(kind.rawValue()));
    }
    // A set drops duplicates, so 139 entries mean that no two kinds share a raw value.
    QCOMPARE(names.size(), 139);
    QCOMPARE(groupOrder.size(), 40);
    // The comparison above has already left the test unless there are 40 groups, so neither
    // iterator dereferenced here can be the end of an empty list.
    QCOMPARE(*std::min_element(groupSizes.cbegin(), groupSizes.cend()), 1);
    QVERIFY(*std::max_element(groupSizes.cbegin(), groupSizes.cend()) <= 11);
    // The three totals add up to 139 (75 + 14 + 50), which leaves no room for a kind with some
    // other style.
    QCOMPARE(perStyle.value(ZidiSuiteCommandExecutionStyle::headlessFeature), 75);
    QCOMPARE(perStyle.value(ZidiSuiteCommandExecutionStyle::overlayOrMiniUI), 14);
    QCOMPARE(perStyle.value(ZidiSuiteCommandExecutionStyle::openUI), 50);
    for (const auto style : {ZidiSuiteCommandExecutionStyle::headlessFeature,
                             ZidiSuiteCommandExecutionStyle::overlayOrMiniUI, ZidiSuiteCommandExecutionStyle::openUI})
        QCOMPARE(zidiExecutionStyleFromRawValue(zidiRawValue(style)), std::optional(style));
}

// Lookup is exact: letter case counts, spaces are not trimmed and an empty string names no kind.
void tst_ZidiSuiteCommandEnvelope::kindFromRawValue_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<bool>("known");
    QTest::newRow("exact") << "voiceToggleDictation" << true;
    QTest::newRow("capital first letter") << "VoiceToggleDictation" << false;
    QTest::newRow("lower case") << "voicetoggledictation" << false;
    QTest::newRow("surrounding space") << " voiceToggleDictation" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_ZidiSuiteCommandEnvelope::kindFromRawValue()
{
    QFETCH(QString, raw);
    QFETCH(bool, known);
    const auto kind = ZidiSuiteCommandKind::fromRawValue(raw);
    QCOMPARE(kind.has_value(), known);
    // Guarded because an unknown name leaves nothing to dereference; a known one must give back
    // the very text it was found by.
    if (kind)
        QCOMPARE(kind->rawValue(), raw);
}

// The style column holds an int, so the enum needs no metatype declaration to be stored in the
// test table.
void tst_ZidiSuiteCommandEnvelope::kindsOnThisAppsRoad_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("performer");
    using S = ZidiSuiteCommandExecutionStyle;
    QTest::newRow("toggle dictation") << "voiceToggleDictation" << int(S::overlayOrMiniUI) << "VozoZodod";
    QTest::newRow("smart offload") << "ramSmartOffload" << int(S::headlessFeature) << "ZidiRAM";
    QTest::newRow("balanced offload") << "ramBalancedOffload" << int(S::headlessFeature) << "ZidiRAM";
    QTest::newRow("thaw all") << "ramThawAll" << int(S::headlessFeature) << "ZidiRAM";
    QTest::newRow("kill frozen") << "killAllFrozen" << int(S::headlessFeature) << "ZidiKill";
    // What the suite's quick-actions strip sends by command file: three open
    // a view of the target, three act without bringing it forward.
    QTest::newRow("disk lab") << "ramOpenDiskLab" << int(S::openUI) << "ZidiRAM";
    QTest::newRow("24-hour usage") << "killOpenAnalytics24h" << int(S::openUI) << "ZidiKill";
    QTest::newRow("thermals") << "pulseOpenThermalsPower" << int(S::openUI) << "ZidiPulse";
    QTest::newRow("target window") << "killOpenCrosshair" << int(S::overlayOrMiniUI) << "ZidiKill";
    QTest::newRow("quick kill HUD") << "killToggleQuickHUD" << int(S::overlayOrMiniUI) << "ZidiKill";
    QTest::newRow("pulse HUD") << "pulseToggleHUD" << int(S::overlayOrMiniUI) << "ZidiPulse";
}

void tst_ZidiSuiteCommandEnvelope::kindsOnThisAppsRoad()
{
    QFETCH(QString, raw);
    QFETCH(int, style);
    QFETCH(QString, performer);
    const auto kind = ZidiSuiteCommandKind::fromRawValue(raw);
    // Leaves the test on an unknown name, before the dereferences below.
    QVERIFY(kind);
    QCOMPARE(int(kind->executionStyle()), style);
    QCOMPARE(kind->performer().rawValue(), performer);
}

// Starts from a lower-case id and a time with 987 ms to show what writing changes: the id comes
// out in upper case, the milliseconds are cut rather than rounded (02.987 becomes 02), and the
// three absent fields leave no key at all.
void tst_ZidiSuiteCommandEnvelope::encodeLeavesOutAbsentFields()
{
    const QUuid id = QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1772356502987, Qt::UTC); // 2026-03-01T09:15:02.987Z
    const ZidiSuiteCommandEnvelope bare(id, when, ZidiSuiteApp::vozoZodod, ZidiSuiteApp::zidiRAM,
                                        ZidiSuiteCommandKind::ramThawAll, std::nullopt, std::nullopt, std::nullopt);
    const QByteArray json = bare.encode().value();
    QVERIFY(!json.contains('\n'));
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    // QJsonObject returns its keys sorted, so this checks which keys exist and says nothing about
    // their order in the bytes.
    QCOMPARE(object.keys(), QStringList({"id", "kind", "sourceApp", "targetApp", "timestamp"}));
    QCOMPARE(object.value("id").toString(), QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    QCOMPARE(object.value("timestamp").toString(), QStringLiteral("2026-03-01T09:15:02Z"));
    QCOMPARE(object.value("sourceApp").toString(), QStringLiteral("VozoZodod"));

    // Read back, the time is cut to the second.
    const auto decoded = ZidiSuiteCommandEnvelope::decode(json);
    QVERIFY(decoded);
    QCOMPARE(decoded->timestamp(), QDateTime::fromSecsSinceEpoch(1772356502, Qt::UTC));
    // Equality looks at the full timestamp, so losing the 987 ms is enough to make the copy differ
    // from its source.
    QVERIFY(!(*decoded == bare));

    // A zero process id is a value like any other here.
    const ZidiSuiteCommandEnvelope zero(id, when, ZidiSuiteApp::vozoZodod, ZidiSuiteApp::zidiKill,
                                        ZidiSuiteCommandKind::killTerminatePID, 0, std::nullopt, std::nullopt);
    // The default of -1 tells a missing key, which would give -1, from a stored 0.
    QCOMPARE(QJsonDocument::fromJson(zero.encode().value()).object().value("targetPID").toInt(-1), 0);
}

// The rows share one valid head without its closing brace, so that each can append keys or swap
// one piece and then close the object. Rows that must be rejected fill the last two columns with
// values that decode() does not reach.
void tst_ZidiSuiteCommandEnvelope::decode_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<int>("targetPID"); // -1: absent
    QTest::addColumn<QString>("payload"); // "<none>": absent

    const QByteArray head = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","timestamp":"2026-03-01T09:15:02Z",)"
                            R"("sourceApp":"ZidiRAM","targetApp":"VozoZodod","kind":"voiceToggleDictation")";
    QTest::newRow("required keys only") << head + "}" << true << -1 << "<none>";
    QTest::newRow("all keys") << head + R"(,"targetPID":4242,"targetName":"Mail","payload":"on"})" << true << 4242
                              << "on";
    QTest::newRow("extra key ignored") << head + R"(,"colour":"blue"})" << true << -1 << "<none>";
    QTest::newRow("null payload is absent") << head + R"(,"payload":null})" << true << -1 << "<none>";
    // replace() edits in place, so this row and those below work on a copy of head.
    QTest::newRow("lower-case id") << QByteArray(head).replace("E621E1F8", "e621e1f8") + "}" << true << -1 << "<none>";
    // The largest signed 32-bit value is accepted; one more, in the next row, must be refused and
    // not wrapped to a negative id.
    QTest::newRow("largest pid") << head + R"(,"targetPID":2147483647})" << true << 2147483647 << "<none>";

    QTest::newRow("pid 2^31") << head + R"(,"targetPID":2147483648})" << false << -1 << "";
    // A fraction is not rounded here, and the text in the next row is not converted to a number.
    QTest::newRow("pid 1.5") << head + R"(,"targetPID":1.5})" << false << -1 << "";
    QTest::newRow("pid as text") << head + R"(,"targetPID":"5"})" << false << -1 << "";
    QTest::newRow("payload number") << head + R"(,"payload":5})" << false << -1 << "";
    // A fraction and a +01:00 offset are both valid ISO 8601, but the envelope takes whole seconds
    // ending in Z.
    QTest::newRow("fraction of a second") << QByteArray(head).replace("02Z", "02.500Z") + "}" << false << -1 << "";
    QTest::newRow("offset") << QByteArray(head).replace("02Z", "02+01:00") + "}" << false << -1 << "";
    QTest::newRow("unknown kind") << QByteArray(head).replace("voiceToggleDictation", "VoiceToggleDictation") + "}"
                                  << false << -1 << "";
    QTest::newRow("unknown app") << QByteArray(head).replace("\"VozoZodod\"", "\"vozozodod\"") + "}" << false << -1
                                 << "";
    QTest::newRow("missing kind") << QByteArray(head).replace(R"(,"kind":"voiceToggleDictation")", "") + "}" << false
                                  << -1 << "";
    // Null stands for absent only with optional keys; in a required one it fails the whole
    // envelope.
    QTest::newRow("null timestamp") << QByteArray(head).replace(R"("2026-03-01T09:15:02Z")", "null") + "}" << false
                                    << -1 << "";
    // QUuid::fromString() also takes ids in braces, so this row holds decode() to a narrower form.
    QTest::newRow("id in braces") << QByteArray(head).replace("\"E621", "\"{E621").replace("6E5F\"", "6E5F}\"") + "}"
                                  << false << -1 << "";
    QTest::newRow("array") << QByteArray("[]") << false << -1 << "";
    // The bytes ff and fe never occur in UTF-8. The input must be rejected, not read with
    // replacement characters.
    QTest::newRow("not UTF-8") << head + ",\"payload\":\"\xff\xfe\"}" << false << -1 << "";
}

void tst_ZidiSuiteCommandEnvelope::decode()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    const auto envelope = ZidiSuiteCommandEnvelope::decode(json);
    QCOMPARE(envelope.has_value(), decodes);
    if (!envelope)
        return;
    QFETCH(int, targetPID);
    QFETCH(QString, payload);
    QCOMPARE(envelope->targetPID().value_or(-1), targetPID);
    QCOMPARE(envelope->payload().value_or(QStringLiteral("<none>")), payload);
    // The rows carry whole seconds, so a second pass loses nothing. Values are compared, not
    // bytes, which lets the rows with an extra key or a null payload pass too.
    QCOMPARE(ZidiSuiteCommandEnvelope::decode(envelope->encode().value()), envelope);
}

void tst_ZidiSuiteCommandEnvelope::equality()
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1772356502, Qt::UTC);
    const QUuid id = QUuid::createUuid();
    // Only the id and the name vary, so each comparison below turns on a single field.
    const auto make = [&](QUuid uuid, std::optional<QString> name) {
        return ZidiSuiteCommandEnvelope(uuid, when, ZidiSuiteApp::zidiRAM, ZidiSuiteApp::vozoZodod,
                                        ZidiSuiteCommandKind::voiceToggleDictation, std::nullopt, std::move(name),
                                        std::nullopt);
    };
    QVERIFY(make(id, std::nullopt) == make(id, std::nullopt));
    QVERIFY(!(make(id, std::nullopt) == make(QUuid::createUuid(), std::nullopt)));
    // QString() is a name that is present but empty, which is not the same as no name.
    QVERIFY(!(make(id, std::nullopt) == make(id, QString())));
    // The same name precomposed and decomposed.
    QVERIFY(make(id, QStringLiteral("Caf\u00e9")) == make(id, QStringLiteral("Cafe\u0301")));
}

QTEST_GUILESS_MAIN(tst_ZidiSuiteCommandEnvelope)
#include "tst_ZidiSuiteCommandEnvelope.moc"
