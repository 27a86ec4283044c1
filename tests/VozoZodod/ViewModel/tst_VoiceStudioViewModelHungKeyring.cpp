#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"

#include "RedaZav/Keychain/ZidiKeychainStore.h"
#include "RedaZav/Logging/ZidiAppLogger.h"
#include "VozoZododCore/Storage/VoiceStorageService.h"
#include "VozoZododCore/Transcription/TranscriptionService.h"

#include "tests/RedaZav/Keychain/ZidiPrivateKeyring.h"
#include "tests/support/ZidiFakeClock.h"

#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

// The window's model is made at launch, on the GUI thread, whether or not
// the keyring answers: with a key saved and the keyring daemon stopped
// (SIGSTOP, as a hung one), the model is made at once and learns about the
// key when the keyring answers. Runs its own bus and keyring daemon.
class tst_VoiceStudioViewModelHungKeyring : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void launchDoesNotWaitForTheKeyring();

private:
    ZidiPrivateKeyring m_keyring;
};

void tst_VoiceStudioViewModelHungKeyring::initTestCase()
{
    ZIDI_REQUIRE_SERVICE("secrets"); // gnome-keyring is installed where the harness runs
    QVERIFY(m_keyring.prepare());
    QVERIFY(m_keyring.start("launch-test"));
}

void tst_VoiceStudioViewModelHungKeyring::cleanupTestCase()
{
    m_keyring.resume();
}

void tst_VoiceStudioViewModelHungKeyring::launchDoesNotWaitForTheKeyring()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const ZidiAIConfig config(ZidiAIProvider::openAI, QStringLiteral("https://api.example.com/v1/chat"));
    VoiceSettings settings;
    settings.aiConfig = config;
    VoiceStorageService(folder.filePath(QStringLiteral("store"))).saveSettings(settings);
    QVERIFY(TranscriptionService::saveAPIKey(QStringLiteral("sk-launch"), config.provider, config.endpointURL));

    // So long that only the daemon coming back ends the launch's read.
    ZidiKeychainStore::setTimeLimit(120s);
    QVERIFY(m_keyring.pause());
    ZidiAppLogger logger(QStringLiteral("VozoZodod"), folder.filePath(QStringLiteral("logs")));
    ZidiFakeClock clock;
    VoiceStudioServices services;
    services.storage = std::make_unique<VoiceStorageService>(folder.filePath(QStringLiteral("store")));
    services.logger = &logger;
    services.clock = &clock;
    const auto model = std::make_unique<VoiceStudioViewModel>(std::move(services));
    // Made while the keyring hangs; the key is not known yet.
    QVERIFY(!model->hasStoredAPIKey());

    QVERIFY(m_keyring.resume());
    QTRY_VERIFY_WITH_TIMEOUT(model->hasStoredAPIKey(), 30'000);
    TranscriptionService::saveAPIKey(QString(), config.provider, QString());
}

QTEST_MAIN(tst_VoiceStudioViewModelHungKeyring)
#include "tst_VoiceStudioViewModelHungKeyring.moc"
