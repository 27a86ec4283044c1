// A stop that comes while a dictation is still starting: a stop link sent
// soon after a dictate link that launches the app, Super+Alt+V pressed twice
// quickly, a stop link right after a dictate link on the running app; also
// with the start held up by a sound server that does not answer for a
// while. Each such dictation is over within a few seconds (no waveform
// panel, no recording stream of the app on the sound server, nothing typed
// or kept), and the next dictation types its text once. A sound server
// that does not answer for long holds nothing of the app: links, the
// shortcut and the Studio are answered meanwhile, and a stop is taken. A
// meeting asked for while a dictation starts is recorded.
// Also a dictate link that launches the app while the microphone sends
// nothing yet.
#include "tests/VozoZodod/Shell/VozoZododAppTest.h"

#include "RedaZav/AppFrame/ZidiSingleInstance.h"
#include "VozoZododCore/Audio/AudioWavWriter.h"
#include "VozoZododCore/Storage/VoiceStorageService.h"

#include "tests/VozoZodod/ViewModel/DictationTestSupport.h"
#include "tests/VozoZododCore/Audio/AudioTestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace {

const QString dictateLink = QStringLiteral("vozozodod://dictate");
const QString stopLink = QStringLiteral("vozozodod://stop");
const QString openLink = QStringLiteral("vozozodod://open");
const QString stoppedWhileStarting = QStringLiteral("Dictation stopped before its capture started");
// How long the slow sound server does not answer: past the start, short of
// the sound server's and the link's own limits.
constexpr int serverHeldMs = 2500;
// A server that does not answer for longer than any of the app's waits on
// it, and than a link's own limit.
constexpr int serverHungMs = 15000;

} // namespace

class tst_VozoZododAppStopWhileStarting : public VozoZododAppTest
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    // `vozozodod://dictate` with the app not running, then
    // `vozozodod://stop` 0.5, 1 or 1.5 s later.
    void stopLinkDuringTheLaunchEndsTheDictation_data();
    void stopLinkDuringTheLaunchEndsTheDictation();
    // On the running app: Super+Alt+V pressed twice 0.3 s apart, or a stop
    // link 0.1 s after a dictate link.
    void stopDuringTheStartEndsTheDictation_data();
    void stopDuringTheStartEndsTheDictation();
    // The sound server held 15 s from a dictate link, at a launch or on the
    // running app: a stop link 1 or 4 s later, Super+Alt+V pressed twice
    // and `vozozodod://open` are all taken while it is held; once it goes
    // on, no recording stream of the app is left and no panel listens.
    void hungServerHoldsNothing_data();
    void hungServerHoldsNothing();
    // Launched while the sound server is held: Super+Alt+V pressed 2 s
    // later starts a dictation, which types its text once the server goes on.
    void shortcutTakenAtALaunchWithTheServerHeld();
    // A meeting link right after a dictate link, the server held until the
    // meeting link was taken: the dictation's start gives way, the meeting
    // records; the Studio opens with the server held during the meeting,
    // which is stored under its title after its stop.
    void meetingAskedForWhileADictationStarts();
    // `vozozodod://dictate` with the app not running, on a microphone whose
    // audio comes only later (a source waking from its suspend).
    void launchListensOnceTheMicrophoneSends();

private:
    // A link sent as a second launch sends it; the test's events go on
    // meanwhile (the held sound server is let go from them).
    static bool sendLink(const QString &link);
    // The app's recording streams on the sound server.
    int recordingStreams() const;
    // The dictation the user stopped while it started has ended, whichever
    // way it ended: its start given up, or finished with nothing heard.
    bool stoppedDictationIsOver() const;
    // It stays over, nothing of it typed or kept, and the next dictation,
    // started and finished as `links` or with the shortcut, types its text
    // once into the user's window.
    void verifyOverAndNextWorks(UsersDesk &desk, bool links);
    // The next dictation, started and finished as `links` or with the
    // shortcut, types its text once into the user's window.
    void verifyNextDictationWorks(UsersDesk &desk, bool links);
    // The sound server held still from now for `heldMs`, when `held`.
    void holdSoundServer(bool held, int heldMs = serverHeldMs);
    void letSoundServerGo();

    AudioTest::PrivateSoundServer m_sound;
    // Nothing asks the held server (pactl would wait for it).
    bool m_soundServerHeld = false;
};

void tst_VozoZododAppStopWhileStarting::initTestCase()
{
    // A server of the test's own, which it can hold still as a slow one.
    ZIDI_REQUIRE_SERVICE("pulse");
    QVERIFY(m_sound.start());
}

bool tst_VozoZododAppStopWhileStarting::sendLink(const QString &link)
{
    QProcess second;
    second.start(QStringLiteral(VOZOZODOD_BINARY), {link});
    return second.waitForStarted()
        && QTest::qWaitFor([&second] { return second.state() == QProcess::NotRunning; }, 30000)
        && second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
}

int tst_VozoZododAppStopWhileStarting::recordingStreams() const
{
    // Each stream's properties name the process that opened it.
    const QString listed = run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("source-outputs")});
    return int(listed.count(QStringLiteral("application.process.id = \"%1\"").arg(m_app->processId())));
}

bool tst_VozoZododAppStopWhileStarting::stoppedDictationIsOver() const
{
    const QString log = logText(*m_environment);
    const bool ended = log.contains(stoppedWhileStarting)
        || log.contains(QStringLiteral("Dictation finished with no speech recognised"));
    return ended && !m_soundServerHeld && !hudGeometry(m_app->processId()).has_value() && recordingStreams() == 0;
}

void tst_VozoZododAppStopWhileStarting::holdSoundServer(bool held, int heldMs)
{
    if (!held)
        return;
    m_soundServerHeld = true;
    m_sound.freeze(true);
    QTimer::singleShot(heldMs, this, &tst_VozoZododAppStopWhileStarting::letSoundServerGo);
}

void tst_VozoZododAppStopWhileStarting::letSoundServerGo()
{
    m_sound.freeze(false);
    m_soundServerHeld = false;
}

void tst_VozoZododAppStopWhileStarting::verifyOverAndNextWorks(UsersDesk &desk, bool links)
{
    // Limits only a lost stop reaches: a loaded machine starts the app, and
    // finishes a dictation that heard nothing, in seconds.
    QTRY_VERIFY2_WITH_TIMEOUT(stoppedDictationIsOver(), qPrintable(logTail(*m_environment)), 30000);
    const QString log = logText(*m_environment);
    QVERIFY2(!log.contains(QStringLiteral("Dictation completed")), qPrintable(logTail(*m_environment)));
    QVERIFY(VoiceStorageService().loadHistory().isEmpty());
    QVERIFY(recordingNames(VoiceStorageService().recordingsDirectory()).isEmpty());
    verifyNextDictationWorks(desk, links);
}

void tst_VozoZododAppStopWhileStarting::verifyNextDictationWorks(UsersDesk &desk, bool links)
{
    // Into the user's window (made active now when the app was launched by
    // the links).
    if (desk.users.window().isEmpty())
        QVERIFY(desk.users.start());
    const int started = int(logText(*m_environment).count(QStringLiteral("Dictation listening")));
    if (links)
        QVERIFY(sendLink(dictateLink));
    else
        pressShortcut(desk.user, 300);
    QVERIFY2(speakWhenListening(desk.speech, started + 1), qPrintable(logTail(*m_environment)));
    QCOMPARE(recordingStreams(), 1);
    if (links)
        QVERIFY(sendLink(stopLink));
    else
        pressShortcut(desk.user, 300);
    verifyTypedOnce(desk);
    QTRY_VERIFY_WITH_TIMEOUT(!hudGeometry(m_app->processId()).has_value() && recordingStreams() == 0, answerWaitMs);
}

void tst_VozoZododAppStopWhileStarting::stopLinkDuringTheLaunchEndsTheDictation_data()
{
    QTest::addColumn<int>("stopAfterMs");
    QTest::addColumn<bool>("held"); // the sound server does not answer for a while from the launch
    for (const int after : {500, 1000, 1500}) {
        QTest::addRow("stop %.1f s after", after / 1000.0) << after << false;
        QTest::addRow("stop %.1f s after, slow sound server", after / 1000.0) << after << true;
    }
}

void tst_VozoZododAppStopWhileStarting::stopLinkDuringTheLaunchEndsTheDictation()
{
    ZIDI_REQUIRE_SERVICE("atspi");
    QFETCH(int, stopAfterMs);
    QFETCH(bool, held);
    UsersDesk desk(QStringLiteral("Qt field"));
    desk.speech = prepareEnglishSpeech(desk.fixtures, 120.0);
    QVERIFY(!desk.speech.isEmpty());
    QVERIFY(copyBeforeDictating(desk.clipboardOwner));
    auto goOn = qScopeGuard([this] { letSoundServerGo(); });

    QElapsedTimer launched;
    launched.start();
    QVERIFY(launchAccessibleApp({dictateLink}));
    holdSoundServer(held);
    // The user's stop, sent when they send it; a launch before the app has
    // claimed its name on the bus would be a second app, not a stop.
    QTest::qWait(int(std::max<qint64>(0, stopAfterMs - launched.elapsed())));
    QTRY_VERIFY_WITH_TIMEOUT(ownsBusName(), answerWaitMs);
    QVERIFY(sendLink(stopLink));
    verifyOverAndNextWorks(desk, true);
}

void tst_VozoZododAppStopWhileStarting::stopDuringTheStartEndsTheDictation_data()
{
    QTest::addColumn<bool>("links"); // a dictate and a stop link, else the shortcut twice
    QTest::addColumn<bool>("held");  // the sound server does not answer for a while from the start
    QTest::newRow("shortcut twice 0.3 s apart") << false << false;
    QTest::newRow("shortcut twice 0.3 s apart, slow sound server") << false << true;
    QTest::newRow("stop link 0.1 s after a dictate link") << true << false;
    QTest::newRow("stop link 0.1 s after a dictate link, slow sound server") << true << true;
}

void tst_VozoZododAppStopWhileStarting::stopDuringTheStartEndsTheDictation()
{
    ZIDI_REQUIRE_SERVICE("atspi");
    QFETCH(bool, links);
    QFETCH(bool, held);
    UsersDesk desk(QStringLiteral("Qt field"));
    QVERIFY(readyToDictate(desk));
    auto goOn = qScopeGuard([this] { letSoundServerGo(); });

    holdSoundServer(held);
    if (links) {
        // The dictate link has reached the app once its launch ends.
        QVERIFY(sendLink(dictateLink));
        QTest::qWait(100);
        QVERIFY(sendLink(stopLink));
    } else {
        pressShortcut(desk.user, 0);
        QTest::qWait(300);
        pressShortcut(desk.user, 0);
    }
    verifyOverAndNextWorks(desk, links);
}

void tst_VozoZododAppStopWhileStarting::hungServerHoldsNothing_data()
{
    QTest::addColumn<bool>("launch"); // the dictate link launches the app, else it runs
    QTest::addColumn<int>("stopAfterMs");
    for (const bool launch : {true, false}) {
        for (const int after : {1000, 4000})
            QTest::addRow("%s, stop %d s after", launch ? "launch" : "running", after / 1000) << launch << after;
    }
}

void tst_VozoZododAppStopWhileStarting::hungServerHoldsNothing()
{
    ZIDI_REQUIRE_SERVICE("atspi");
    QFETCH(bool, launch);
    QFETCH(int, stopAfterMs);
    UsersDesk desk(QStringLiteral("Qt field"));
    auto goOn = qScopeGuard([this] { letSoundServerGo(); });
    const auto stopsTaken = [this] { return int(logText(*m_environment).count(stoppedWhileStarting)); };

    QElapsedTimer sent;
    if (launch) {
        desk.speech = prepareEnglishSpeech(desk.fixtures, 120.0);
        QVERIFY(!desk.speech.isEmpty());
        QVERIFY(copyBeforeDictating(desk.clipboardOwner));
        sent.start();
        QVERIFY(launchAccessibleApp({dictateLink}));
        holdSoundServer(true, serverHungMs);
    } else {
        QVERIFY(readyToDictate(desk));
        holdSoundServer(true, serverHungMs);
        sent.start();
        QVERIFY(sendLink(dictateLink));
    }
    QTest::qWait(int(std::max<qint64>(0, stopAfterMs - sent.elapsed())));
    QTRY_VERIFY_WITH_TIMEOUT(ownsBusName(), answerWaitMs);
    // Each is answered, and taken, while the server is still held.
    QVERIFY(sendLink(stopLink));
    QTRY_VERIFY2_WITH_TIMEOUT(stopsTaken() == 1, qPrintable(logTail(*m_environment)), answerWaitMs);
    QVERIFY2(m_soundServerHeld, "the stop was taken only once the sound server went on");
    pressShortcut(desk.user, 0);
    QTest::qWait(300);
    pressShortcut(desk.user, 0);
    QTRY_VERIFY2_WITH_TIMEOUT(stopsTaken() == 2, qPrintable(logTail(*m_environment)), answerWaitMs);
    QVERIFY2(m_soundServerHeld, "the shortcut was taken only once the sound server went on");
    QVERIFY(sendLink(openLink));
    QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), answerWaitMs);
    QVERIFY2(m_soundServerHeld, "the Studio opened only once the sound server went on");

    QTRY_VERIFY_WITH_TIMEOUT(!m_soundServerHeld, 30000);
    verifyOverAndNextWorks(desk, true);
}

void tst_VozoZododAppStopWhileStarting::shortcutTakenAtALaunchWithTheServerHeld()
{
    ZIDI_REQUIRE_SERVICE("atspi");
    UsersDesk desk(QStringLiteral("Qt field"));
    desk.speech = prepareEnglishSpeech(desk.fixtures, 120.0);
    QVERIFY(!desk.speech.isEmpty());
    QVERIFY(copyBeforeDictating(desk.clipboardOwner));
    auto goOn = qScopeGuard([this] { letSoundServerGo(); });

    // Held until the shortcut was pressed (however long a busy machine
    // takes to launch the app), and let go then, short of the start's own
    // limits on the server: the dictation it starts opens the microphone
    // once the server goes on.
    m_soundServerHeld = true;
    m_sound.freeze(true);
    QElapsedTimer launched;
    launched.start();
    QVERIFY(launchAccessibleApp({}));
    // The launch waits on nothing of the server: the Studio shows, its
    // shortcut registered before, while the server is held.
    QTRY_VERIFY2_WITH_TIMEOUT(studioIsVisible(), "the launch waited for the sound server", 60000);
    QVERIFY(desk.users.start());
    QTest::qWait(int(std::max<qint64>(0, 2000 - launched.elapsed())));
    pressShortcut(desk.user, 300);
    letSoundServerGo();
    // Spoken once it listens: the phrase played into a held server would
    // reach a microphone that is not open yet.
    QTRY_VERIFY2_WITH_TIMEOUT(hudGeometry(m_app->processId()).has_value(), qPrintable(logTail(*m_environment)), 30000);
    QVERIFY2(speakWhenListening(desk.speech), qPrintable(logTail(*m_environment)));
    pressShortcut(desk.user, 300);
    verifyTypedOnce(desk);
    QTRY_VERIFY_WITH_TIMEOUT(!hudGeometry(m_app->processId()).has_value() && recordingStreams() == 0, answerWaitMs);
}

void tst_VozoZododAppStopWhileStarting::meetingAskedForWhileADictationStarts()
{
    ZIDI_REQUIRE_SERVICE("atspi");
    UsersDesk desk(QStringLiteral("Qt field"));
    QVERIFY(readyToDictate(desk));
    auto goOn = qScopeGuard([this] { letSoundServerGo(); });
    const QString title = QStringLiteral("Held start");
    VoiceStorageService storage;

    // The server held until the meeting link was taken; both links sent at
    // once, as a launch forwards them over the bus (a launch of its own each
    // takes seconds on a busy machine, longer than the start's own waits on
    // a held server): the app takes them in order, the meeting's while the
    // dictation's start waits on the server.
    m_soundServerHeld = true;
    m_sound.freeze(true);
    const auto open = [](const QString &link) {
        QDBusMessage call = QDBusMessage::createMethodCall(busName, ZidiSingleInstance::objectPath(busName),
                                                           QStringLiteral("org.freedesktop.Application"),
                                                           QStringLiteral("Open"));
        call << QStringList{link} << QVariantMap();
        return QDBusConnection::sessionBus().asyncCall(call);
    };
    const QDBusPendingCall dictateCall = open(dictateLink);
    const QDBusPendingCall meetingCall = open(QStringLiteral("vozozodod://meeting/start?title=Held%20start"));
    QTRY_VERIFY_WITH_TIMEOUT(dictateCall.isFinished() && meetingCall.isFinished(), 30000);
    QVERIFY2(!dictateCall.isError() && !meetingCall.isError(), qPrintable(meetingCall.error().message()));
    QTRY_VERIFY2_WITH_TIMEOUT(logText(*m_environment).contains(QStringLiteral("Dictation start cancelled for a meeting")),
                              qPrintable(QStringLiteral("the dictation's start was no longer held when the meeting "
                                                        "link came:\n")
                                         + logTail(*m_environment)),
                              30000);
    letSoundServerGo();
    QTRY_VERIFY2_WITH_TIMEOUT(storage.loadMeetingInProgress().has_value(), qPrintable(logTail(*m_environment)), 30000);
    QCOMPARE(storage.loadMeetingInProgress()->title, title);
    const QString wav = storage.loadMeetingInProgress()->audioFilePath.value_or(QString());
    QTRY_VERIFY_WITH_TIMEOUT(AudioWavWriter::recordedSeconds(wav).value_or(0.0) > 0.5, answerWaitMs);
    QVERIFY(!hudGeometry(m_app->processId()).has_value());
    QVERIFY(storage.loadHistory().isEmpty());

    // The Studio opens while the server is held during the meeting.
    holdSoundServer(true, serverHungMs);
    QVERIFY(sendLink(openLink));
    QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), answerWaitMs);
    QVERIFY2(m_soundServerHeld, "the Studio opened only once the sound server went on");
    QTRY_VERIFY_WITH_TIMEOUT(!m_soundServerHeld, 30000);

    QVERIFY(sendLink(QStringLiteral("vozozodod://meeting/stop")));
    QTRY_VERIFY2_WITH_TIMEOUT(!storage.loadMeetingInProgress().has_value()
                                  && std::ranges::any_of(storage.loadMeetings(),
                                                         [&](const MeetingSession &meeting) {
                                                             return meeting.title == title;
                                                         }),
                              qPrintable(logTail(*m_environment)), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(recordingStreams() == 0, answerWaitMs);
    verifyNextDictationWorks(desk, true);
}

// The waveform panel ("Speak now") shows only once the microphone's audio
// comes, and then everything said is heard: the whole phrase, said as the
// panel shows, is typed. It used to show as the microphone's stream opened,
// while what was said until its audio came was lost.
void tst_VozoZododAppStopWhileStarting::launchListensOnceTheMicrophoneSends()
{
    ZIDI_REQUIRE_SERVICE("atspi");
    AudioTest::PrivateSoundServer quiet;
    QVERIFY(quiet.start(AudioTest::PrivateSoundServer::Layout::PipeMicrophone));
    UsersDesk desk(QStringLiteral("GTK entry"));
    desk.speech = prepareEnglishSpeech(desk.fixtures, 120.0);
    QVERIFY(!desk.speech.isEmpty());
    QVERIFY(desk.users.start());

    QVERIFY(launchAccessibleApp({dictateLink}));
    QTRY_COMPARE_WITH_TIMEOUT(recordingStreams(), 1, 30000);
    // Nothing to wait for when nothing should happen: give the panel the
    // time it takes to show, then look.
    QTest::qWait(1000);
    QVERIFY2(!hudGeometry(m_app->processId()).has_value(), qPrintable(logTail(*m_environment)));

    const QByteArray spoken = zidiReadFile(desk.speech).mid(44);
    QVERIFY(!spoken.isEmpty());
    AudioTest::PacedMicrophone microphone(quiet.microphonePipe(), spoken);
    QTRY_VERIFY_WITH_TIMEOUT(hudGeometry(m_app->processId()).has_value(), answerWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(liveRecordingBytes() >= 44 + spoken.size(), AudioTest::soundServerWaitMs);
    QVERIFY(sendLink(stopLink));
    QTRY_VERIFY2_WITH_TIMEOUT(!desk.users.text().isEmpty(), qPrintable(logTail(*m_environment)),
                              DictationTest::recognitionWaitMs);
    const QString typed = desk.users.text();
    QVERIFY2(DictationTest::sharedWords(typed, DictationTest::phrase)
                 == DictationTest::sharedWords(DictationTest::phrase, DictationTest::phrase),
             qPrintable(typed));
}

QTEST_MAIN(tst_VozoZododAppStopWhileStarting)
#include "tst_VozoZododAppStopWhileStarting.moc"
