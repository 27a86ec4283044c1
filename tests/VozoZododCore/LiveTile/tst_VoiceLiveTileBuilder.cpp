/*
 * Checks how a snapshot of dictation and meeting state becomes the single tile that other apps
 * display, or no tile at all. Two helpers fill in typical states, the data slot pairs each state
 * with the texts, tone and priority it should give, and build() runs the builder on each row. The
 * clock value and process id are passed in as constants, so the result depends on nothing but the
 * row. Running dictation takes precedence over a running meeting, and a state with neither gives
 * no tile.
 */
#include "VozoZododCore/LiveTile/VoiceLiveTileBuilder.h"

#include <QTest>

Q_DECLARE_METATYPE(VoiceLiveTileState)

namespace {

const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1772356502, Qt::UTC);

// Fields not set here keep their defaults, so no meeting is recording. The 67.4 seconds are what
// the rows expect to see as "01:07": one minute and seven whole seconds, with the fraction gone.
VoiceLiveTileState dictation(DictationStatus::Kind status, VoiceLanguageMode language, const QString &partial,
                             TranscriptionEngineKind engine = TranscriptionEngineKind::appleOnDevice)
{
    VoiceLiveTileState state;
    state.dictationStatus = status;
    state.language = language;
    state.dictationElapsedSeconds = 67.4;
    state.partialTranscript = partial;
    state.preferredEngine = engine;
    return state;
}

// The 3725 seconds are 1 hour, 2 minutes and 5 seconds, hence "01:02:05" in the rows. Passing
// std::nullopt as the title gives a state that records but has no meeting open.
VoiceLiveTileState meeting(bool systemAudio, std::optional<QString> title = QStringLiteral("Weekly sync"))
{
    VoiceLiveTileState state;
    state.meetingRecording = true;
    state.meetingTitle = std::move(title);
    state.meetingElapsedSeconds = 3725;
    state.meetingCapturesSystemAudio = systemAudio;
    return state;
}

} // namespace

// This app's tile, as the suite's other apps read it.
class tst_VoiceLiveTileBuilder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void build_data();
    void build();
};

void tst_VoiceLiveTileBuilder::build_data()
{
    QTest::addColumn<VoiceLiveTileState>("state");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("titleEN");
    QTest::addColumn<QString>("titleTR");
    QTest::addColumn<QString>("primary");
    QTest::addColumn<QString>("secondary");
    QTest::addColumn<int>("tone");
    QTest::addColumn<qint64>("priority");

    using S = DictationStatus::Kind;
    using L = VoiceLanguageMode;
    const int active = int(ZidiLiveActivityTile::Tone::active);
    const int danger = int(ZidiLiveActivityTile::Tone::danger);
    const QString hundred = QStringLiteral("0123456789").repeated(10);

    QTest::newRow("listening in English") << dictation(S::listening, L::english, QStringLiteral("  hello there \n"))
                                          << true << "Dictating (EN)" << "Dikte (EN)" << "01:07" << "hello there"
                                          << active << qint64(80);
    QTest::newRow("transcribing in Turkish") << dictation(S::transcribing, L::turkish, QStringLiteral("merhaba"))
                                             << true << "Dictating (TR)" << "Dikte (TR)" << "01:07" << "merhaba"
                                             << active << qint64(80);
    // The text has 100 characters and the tile keeps the first 38, without adding an ellipsis.
    QTest::newRow("polishing a long partial") << dictation(S::polishing, L::automatic, hundred) << true
                                              << "Dictating (AUTO)" << "Dikte (AUTO)" << "01:07" << hundred.left(38)
                                              << active << qint64(80);
    // Cut by what a reader sees as one character: a flag stays whole.
    QTest::newRow("cut keeps characters whole")
        << dictation(S::listening, L::english, QString(QStringLiteral("a")).repeated(37) + QStringLiteral("\U0001F1F9\U0001F1F7 b"))
        << true << "Dictating (EN)" << "Dikte (EN)" << "01:07"
        << QString(QStringLiteral("a")).repeated(37) + QStringLiteral("\U0001F1F9\U0001F1F7") << active << qint64(80);
    // A partial of nothing but white space counts as absent, and the engine's short badge takes
    // its place in the second line.
    QTest::newRow("blank partial, on-device engine") << dictation(S::listening, L::english, QStringLiteral("   \n"))
                                                     << true << "Dictating (EN)" << "Dikte (EN)" << "01:07"
                                                     << "PocketSphinx" << active << qint64(80);
    QTest::newRow("blank partial, whisper")
        << dictation(S::listening, L::english, QString(), TranscriptionEngineKind::whisperCLI) << true
        << "Dictating (EN)" << "Dikte (EN)" << "01:07" << "Whisper" << active << qint64(80);
    QTest::newRow("meeting with system audio") << meeting(true) << true << "Weekly sync" << "Weekly sync"
                                               << "01:02:05" << "Mic + Sys" << danger << qint64(75);
    QTest::newRow("meeting, microphone only") << meeting(false) << true << "Weekly sync" << "Weekly sync"
                                              << "01:02:05" << "Mic" << danger << qint64(75);
    const QString megabyte = QString(QStringLiteral("x")).repeated(1 << 20);
    // Meeting titles are limited to 120 characters in both languages, so that an oversized title
    // does not travel with the tile.
    QTest::newRow("meeting with a title of a megabyte") << meeting(true, megabyte) << true << megabyte.left(120)
                                                        << megabyte.left(120) << "01:02:05" << "Mic + Sys" << danger
                                                        << qint64(75);
    // Only the dictation status and language are added to the meeting state. The expected "00:00"
    // is the default dictation time and shows that the meeting's 3725 seconds do not leak into the
    // dictation tile.
    VoiceLiveTileState both = meeting(true);
    both.dictationStatus = S::listening;
    both.language = L::english;
    QTest::newRow("dictation wins over a meeting") << both << true << "Dictating (EN)" << "Dikte (EN)" << "00:00"
                                                   << "PocketSphinx" << active << qint64(80);
    // QTest wants a value in every column, so the rows without a tile carry fillers; build()
    // returns before it reads them.
    QTest::newRow("idle") << VoiceLiveTileState() << false << "" << "" << "" << "" << 0 << qint64(0);
    QTest::newRow("just inserted") << dictation(S::injected, L::english, QStringLiteral("done")) << false << "" << ""
                                   << "" << "" << 0 << qint64(0);
    QTest::newRow("recording without an open meeting") << meeting(true, std::nullopt) << false << "" << "" << ""
                                                       << "" << 0 << qint64(0);
}

void tst_VoiceLiveTileBuilder::build()
{
    QFETCH(VoiceLiveTileState, state);
    QFETCH(bool, shown);
    const std::optional<ZidiLiveActivityTile> tile = VoiceLiveTileBuilder::build(state, kNow, 4321);
    QCOMPARE(tile.has_value(), shown);
    if (!tile)
        return;
    QTEST(tile->titleEN(), "titleEN");
    QTEST(tile->titleTR(), "titleTR");
    QTEST(tile->primaryMetric(), "primary");
    // The column holds a plain string, so a missing second metric would compare equal to an empty
    // one. The rows that show a tile all expect some text here.
    QTEST(tile->secondaryMetric().value_or(QString()), "secondary");
    QTEST(int(tile->tone()), "tone");
    QTEST(tile->priority(), "priority");
    // From here on the values are the same for each tile shown, whatever the state: the sender's
    // identity, the time and process id passed in, no progress, and one symbol.
    QCOMPARE(tile->app(), ZidiSuiteApp(ZidiSuiteApp::vozoZodod));
    QCOMPARE(tile->timestamp(), kNow);
    QCOMPARE(tile->senderPID(), 4321);
    QCOMPARE(tile->progress(), std::nullopt);
    QCOMPARE(tile->symbolName(), QStringLiteral("waveform.and.mic"));
}

QTEST_GUILESS_MAIN(tst_VoiceLiveTileBuilder)
#include "tst_VoiceLiveTileBuilder.moc"
