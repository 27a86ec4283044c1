// The whole road as a user walks it: Super+Alt+V pressed on the keyboard
// (the real global hotkey manager), a phrase spoken into the microphone, the
// hotkey again, and the words appear in the field that had the focus.
// The view model's waits run on a fake clock, so on a busy machine the stop
// still gets the recogniser's final text, not its newest guess.
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"

#include "RedaZav/Hotkeys/ZidiGlobalHotkeyManager.h"
#include "RedaZav/Logging/ZidiAppLogger.h"

#include "tests/VozoZodod/ViewModel/DictationTestSupport.h"
#include "tests/VozoZododCore/Audio/AudioTestSupport.h"
#include "tests/support/ZidiFakeClock.h"
#include "tests/support/ZidiInjectionTarget.h"
#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiX11TestClient.h"

#include <QDir>
#include <QTest>

#include <X11/keysym.h>

class tst_HotkeyDictation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hotkeyDictatesIntoTheFocusedField();
};

void tst_HotkeyDictation::hotkeyDictatesIntoTheFocusedField()
{
    ZIDI_REQUIRE_SERVICE("x11");
    ZIDI_REQUIRE_SERVICE("atspi");
    ZIDI_REQUIRE_SERVICE("pulse");
    const QString phrase = DictationTest::phrase;
    AudioTest::PrivateSoundServer sound;
    QVERIFY(sound.start());
    QTemporaryDir fixtures;
    const QString speech = fixtures.filePath(QStringLiteral("speech.wav"));
    QVERIFY(DictationTest::makePhraseSpeech(speech));
    const std::optional<AudioTest::Wav> spoken = AudioTest::readWav(speech);
    QVERIFY(spoken);

    ZidiTestEnvironment environment;
    const QString store = environment.root() + QStringLiteral("/store");
    VoiceSettings settings;
    settings.language = VoiceLanguageMode::english;
    VoiceStorageService(store).saveSettings(settings);
    ZidiAppLogger logger(QStringLiteral("VozoZodod"), environment.root() + QStringLiteral("/logs"));
    ZidiFakeClock clock;
    VoiceStudioServices services;
    services.storage = std::make_unique<VoiceStorageService>(store);
    services.logger = &logger;
    services.clock = &clock;
    VoiceStudioViewModel model(std::move(services));

    ZidiGlobalHotkeyManager hotkeys;
    QVERIFY(hotkeys.registerHotkey({0x09, ZidiHotkeyDescriptor::cmdOptionFlag}, [&] { model.toggleDictation(); }));

    QVERIFY(ZidiInjectionTarget::setAccessibilityEnabled(true));
    ZidiInjectionTarget target;
    QVERIFY(target.start());
    QVERIFY(target.focus(QStringLiteral("plain")));

    ZidiX11TestClient keyboard;
    QVERIFY(keyboard.isConnected());
    keyboard.tap({XK_Super_L, XK_Alt_L, XK_v});
    QTRY_COMPARE_WITH_TIMEOUT(model.dictationStatus().kind(), DictationStatus::Kind::listening,
                              AudioTest::soundServerWaitMs);
    const QStringList recordings = QDir(store + QStringLiteral("/recordings")).entryList(QDir::Files);
    QCOMPARE(recordings.size(), 1);
    const QString recording = store + QStringLiteral("/recordings/") + recordings.constFirst();

    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("micfeed"), speech});
    QTRY_VERIFY_WITH_TIMEOUT(player.state() == QProcess::NotRunning, AudioTest::soundServerWaitMs);
    QCOMPARE(player.exitCode(), 0);
    // The user presses the hotkey once done speaking: once the whole phrase
    // has reached the app, however late a busy machine delivers it.
    QTRY_VERIFY_WITH_TIMEOUT(AudioTest::recordedWhole(recording, *spoken), AudioTest::soundServerWaitMs);
    keyboard.tap({XK_Super_L, XK_Alt_L, XK_v});
    QTRY_COMPARE_WITH_TIMEOUT(model.dictationStatus().kind(), DictationStatus::Kind::injected,
                              DictationTest::recognitionWaitMs);

    // Only part of the phrase is heard (see DictationTest::sharedWords).
    const QString typed = target.field(QStringLiteral("plain"));
    QVERIFY2(DictationTest::sharedWords(typed, phrase) >= 1, qPrintable(typed));

    const QList<DictationHistoryItem> history = VoiceStorageService(store).loadHistory();
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.constFirst().engine, TranscriptionEngineKind::appleOnDevice);
    QCOMPARE(history.constFirst().targetAppName, std::optional<QString>(QStringLiteral("zidi_injection_target")));
    QCOMPARE(history.constFirst().finalText, typed);
    QVERIFY(QDir(store + QStringLiteral("/recordings")).entryList(QDir::Files).isEmpty());
}

QTEST_MAIN(tst_HotkeyDictation)
#include "tst_HotkeyDictation.moc"
