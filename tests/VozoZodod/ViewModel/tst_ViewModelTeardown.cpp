// The view model destroyed without shutdown() while the real recogniser still
// finishes what it heard: the process must neither abort nor keep the
// recogniser forever, whichever thread lets go of it last.
#include "VozoZodod/ViewModel/PocketSphinxLiveSpeechSession.h"
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"

#include "tests/VozoZodod/ViewModel/ViewModelTestRig.h"
#include "tests/VozoZododCore/Audio/AudioTestSupport.h"

#include <QTest>

#include <memory>

class tst_ViewModelTeardown : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void destroyedWhileTheRecogniserFinishes_data();
    void destroyedWhileTheRecogniserFinishes();

private:
    AudioTest::PrivateSoundServer m_sound;
    QTemporaryDir m_fixtures;
};

enum class Capture { meeting, dictation };

void tst_ViewModelTeardown::initTestCase()
{
    ZIDI_REQUIRE_SERVICE("pulse");
    QVERIFY(m_sound.start());
    QVERIFY(ZidiSpeechFixtures::makeSpeech(QStringLiteral("hello there my friend"),
                                           m_fixtures.filePath(QStringLiteral("speech.wav"))));
}

void tst_ViewModelTeardown::destroyedWhileTheRecogniserFinishes_data()
{
    QTest::addColumn<Capture>("capture");
    QTest::newRow("meeting") << Capture::meeting;
    QTest::newRow("dictation") << Capture::dictation;
}

void tst_ViewModelTeardown::destroyedWhileTheRecogniserFinishes()
{
    QFETCH(Capture, capture);
    ViewModelTestFolder folder;
    VoiceSettings settings;
    settings.language = VoiceLanguageMode::english;
    VoiceStorageService(folder.store()).saveSettings(settings);

    // A few rounds: which thread lets go of the recogniser last is a race.
    for (int round = 0; round < 2; ++round) {
        std::weak_ptr<LiveSpeechSession> recogniser;
        VoiceStudioServices services;
        services.storage = std::make_unique<VoiceStorageService>(folder.store());
        services.logger = &folder.logger;
        services.telemetry = &folder.telemetry;
        services.makeLiveSession = [&recogniser] {
            auto session = std::make_shared<PocketSphinxLiveSpeechSession>();
            recogniser = session;
            return std::shared_ptr<LiveSpeechSession>(session);
        };
        auto model = std::make_unique<VoiceStudioViewModel>(std::move(services));

        if (capture == Capture::meeting) {
            model->startMeeting(QStringLiteral("Teardown"));
            QTRY_VERIFY_WITH_TIMEOUT(model->isMeetingRecording(), 20000);
        } else {
            model->startDictation();
            QTRY_COMPARE_WITH_TIMEOUT(model->dictationStatus().kind(), DictationStatus::Kind::listening, 20000);
        }
        QVERIFY(!recogniser.expired());
        QVERIFY(AudioTest::play(QStringLiteral("micfeed"), m_fixtures.filePath(QStringLiteral("speech.wav"))));
        if (capture == Capture::meeting)
            model->stopMeeting();
        else
            model->stopDictationAndFinalize();
        model.reset();

        // The recogniser ends its last words on its own thread and is let go.
        QTRY_VERIFY_WITH_TIMEOUT(recogniser.expired(), 20000);
    }
}

QTEST_MAIN(tst_ViewModelTeardown)
#include "tst_ViewModelTeardown.moc"
