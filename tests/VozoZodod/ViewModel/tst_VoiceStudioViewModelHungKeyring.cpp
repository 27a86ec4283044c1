#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"

#include "RedaZav/Keychain/ZidiKeychainStore.h"
#include "VozoZododCore/Storage/VoiceStorageService.h"
#include "VozoZododCore/Transcription/TranscriptionService.h"

#include "tests/RedaZav/Keychain/ZidiPrivateKeyring.h"
#include "tests/VozoZodod/ViewModel/ViewModelOnFolder.h"

#include <QTest>

using namespace std::chrono_literals;

// The window's model with a keyring daemon that stops answering (SIGSTOP, as
// a hung one): launch, Save and Clear never wait for it on the GUI thread,
// a Save or Clear the keyring did not carry out is an error that changes
// nothing saved before, and the "saved" flag comes back once the keyring
// answers again. Runs its own bus and keyring daemon.
class tst_VoiceStudioViewModelHungKeyring : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void launchDoesNotWaitForTheKeyring();
    void launchCheckTriesAgainOnceTheKeyringAnswers();
    void keyChangeOnAHungKeyringChangesNothing_data();
    void keyChangeOnAHungKeyringChangesNothing();

private:
    // A model over a store folder whose settings send to `config`.
    struct Studio : ViewModelOnFolder
    {
        explicit Studio(const ZidiAIConfig &config)
        {
            VoiceSettings settings;
            settings.aiConfig = config;
            VoiceStorageService(store()).saveSettings(settings);
        }
        void makeModel() { model = make(); }

        std::unique_ptr<VoiceStudioViewModel> model;
    };

    const ZidiAIConfig m_config{ZidiAIProvider::openAI, QStringLiteral("https://api.example.com/v1/chat")};
    ZidiPrivateKeyring m_keyring;
    std::chrono::milliseconds m_timeLimit{};
};

Q_DECLARE_METATYPE(ZidiKeychainError::Operation)

void tst_VoiceStudioViewModelHungKeyring::initTestCase()
{
    ZIDI_REQUIRE_SERVICE("secrets"); // gnome-keyring is installed where the harness runs
    QVERIFY(m_keyring.prepare());
    QVERIFY(m_keyring.start("launch-test"));
    m_timeLimit = ZidiKeychainStore::timeLimit();
}

void tst_VoiceStudioViewModelHungKeyring::cleanupTestCase()
{
    m_keyring.resume();
}

void tst_VoiceStudioViewModelHungKeyring::cleanup()
{
    QVERIFY(m_keyring.resume());
    ZidiKeychainStore::setTimeLimit(m_timeLimit);
    TranscriptionService::saveAPIKey(QString(), m_config.provider, QString());
}

void tst_VoiceStudioViewModelHungKeyring::launchDoesNotWaitForTheKeyring()
{
    Studio studio(m_config);
    QVERIFY(TranscriptionService::saveAPIKey(QStringLiteral("sk-launch"), m_config.provider, m_config.endpointURL));

    // So long that only the daemon coming back ends the launch's read.
    ZidiKeychainStore::setTimeLimit(120s);
    QVERIFY(m_keyring.pause());
    studio.makeModel();
    // Made while the keyring hangs; the key is not known yet.
    QVERIFY(!studio.model->hasStoredAPIKey());

    QVERIFY(m_keyring.resume());
    QTRY_VERIFY_WITH_TIMEOUT(studio.model->hasStoredAPIKey(), 30'000);
}

void tst_VoiceStudioViewModelHungKeyring::launchCheckTriesAgainOnceTheKeyringAnswers()
{
    Studio studio(m_config);
    QVERIFY(TranscriptionService::saveAPIKey(QStringLiteral("sk-launch"), m_config.provider, m_config.endpointURL));

    ZidiKeychainStore::setTimeLimit(500ms);
    QVERIFY(m_keyring.pause());
    studio.makeModel();
    const int waits = studio.clock.pendingCount();
    // The launch's read gave up: a timed-out read is no "no key", so it is
    // asked again later.
    QTRY_COMPARE_WITH_TIMEOUT(studio.clock.pendingCount(), waits + 1, 10'000);
    QVERIFY(!studio.model->hasStoredAPIKey());

    QVERIFY(m_keyring.resume());
    studio.clock.advance(VoiceStudioViewModel::keyringRetrySeconds);
    QTRY_VERIFY_WITH_TIMEOUT(studio.model->hasStoredAPIKey(), 10'000);
}

void tst_VoiceStudioViewModelHungKeyring::keyChangeOnAHungKeyringChangesNothing_data()
{
    QTest::addColumn<QString>("typed"); // empty: Clear
    QTest::addColumn<ZidiKeychainError::Operation>("operation");
    QTest::addColumn<QString>("toast");
    QTest::newRow("save") << "sk-new" << ZidiKeychainError::Operation::save
                          << "The keyring service did not answer in time, so the key was not saved.";
    QTest::newRow("clear") << "" << ZidiKeychainError::Operation::remove
                           << "The keyring service did not answer in time, so the key was not removed.";
}

void tst_VoiceStudioViewModelHungKeyring::keyChangeOnAHungKeyringChangesNothing()
{
    QFETCH(QString, typed);
    QFETCH(ZidiKeychainError::Operation, operation);
    QFETCH(QString, toast);
    Studio studio(m_config);
    QVERIFY(TranscriptionService::saveAPIKey(QStringLiteral("sk-old"), m_config.provider, m_config.endpointURL));
    studio.makeModel();
    QTRY_VERIFY_WITH_TIMEOUT(studio.model->hasStoredAPIKey(), 10'000);

    ZidiKeychainStore::setTimeLimit(500ms);
    QVERIFY(m_keyring.pause());
    // The call returns while the keyring hangs: the window goes on.
    const QFuture<ZidiExpected<void, ZidiKeychainError>> outcome = studio.model->saveAPIKey(typed);
    QVERIFY(!outcome.isFinished());
    QTRY_VERIFY_WITH_TIMEOUT(outcome.isFinished(), 10'000);

    QVERIFY(!outcome.result());
    QCOMPARE(outcome.result().error().kind, ZidiKeychainError::Kind::timedOut);
    QCOMPARE(outcome.result().error().operation, operation);
    QCOMPARE(studio.model->toastMessage(), std::optional(toast));
    QVERIFY(studio.model->toastIsError());
    // The card keeps the key as saved, and polish keeps using it: its server
    // binding stays.
    QVERIFY(studio.model->hasStoredAPIKey());
    QVERIFY(TranscriptionService::apiKeyOriginMatches(m_config));

    QVERIFY(m_keyring.resume());
    ZidiKeychainStore::setTimeLimit(m_timeLimit);
    QCOMPARE(TranscriptionService::resolvedAPIKey(m_config), std::optional(QStringLiteral("sk-old")));
}

QTEST_MAIN(tst_VoiceStudioViewModelHungKeyring)
#include "tst_VoiceStudioViewModelHungKeyring.moc"
