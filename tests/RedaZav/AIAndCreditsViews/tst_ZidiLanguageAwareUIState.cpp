// The language revision: bumped once per change, later on the GUI thread,
// also for changes announced from another thread; nothing for a state
// that is gone.
#include "RedaZav/AIAndCreditsViews/ZidiLanguageAwareUIState.h"

#include "RedaZav/Localization/ZidiLanguageNotifier.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

// Sends changes through the process-wide notifier and checks the revision counter of a state
// object that listens to it. Each test builds its own state, so its count starts at zero whatever
// notices earlier tests sent. The bump is queued, so a test announces first and then lets the
// event loop run before it expects a new number. One test announces from a second thread, and one
// destroys the state while its notice is still waiting.
class tst_ZidiLanguageAwareUIState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsAtZeroAndCountsChanges();
    void bumpNeverInsideTheNotice();
    void changeFromAnotherThread();
    void destroyedStateHearsNothing();

private:
    // Every notice names the same language, so the tests count notices and not differences between
    // languages.
    static void announce() { Q_EMIT ZidiLanguageNotifier::instance()->languageDidChange(ZidiLanguage(ZidiLanguage::tr)); }
};

void tst_ZidiLanguageAwareUIState::startsAtZeroAndCountsChanges()
{
    ZidiLanguageAwareUIState state;
    QCOMPARE(state.languageRevision(), 0);
    announce();
    QTRY_COMPARE(state.languageRevision(), 1);
    announce();
    // Two notices before the loop runs again must take the count from 1 to 3; merging queued
    // changes would stop it at 2.
    announce();
    QTRY_COMPARE(state.languageRevision(), 3);
}

void tst_ZidiLanguageAwareUIState::bumpNeverInsideTheNotice()
{
    ZidiLanguageAwareUIState state;
    announce();
    // No event has been processed since the notice, so a bump made inside the emit would already
    // show as 1.
    QCOMPARE(state.languageRevision(), 0);
    QTRY_COMPARE(state.languageRevision(), 1);
}

void tst_ZidiLanguageAwareUIState::changeFromAnotherThread()
{
    ZidiLanguageAwareUIState state;
    QThread *bumpedOn = nullptr;
    connect(&state, &ZidiLanguageAwareUIState::languageRevisionChanged, &state,
            [&] { bumpedOn = QThread::currentThread(); });
    std::unique_ptr<QThread> poster(QThread::create(&tst_ZidiLanguageAwareUIState::announce));
    poster->start();
    // Waiting blocks this thread without running its event loop, so the bump is still pending when
    // the other thread has ended.
    QVERIFY(poster->wait(10'000));
    QTRY_COMPARE(state.languageRevision(), 1);
    QCOMPARE(bumpedOn, QThread::currentThread());
    // One more pass of the loop would deliver a second bump for the same notice, if there were
    // one.
    QCoreApplication::processEvents();
    QCOMPARE(state.languageRevision(), 1);
}

void tst_ZidiLanguageAwareUIState::destroyedStateHearsNothing()
{
    auto state = std::make_unique<ZidiLanguageAwareUIState>();
    QSignalSpy bumps(state.get(), &ZidiLanguageAwareUIState::languageRevisionChanged);
    announce(); // queued for the state ...
    state.reset(); // ... which goes before the queue runs
    QCoreApplication::processEvents();
    QCOMPARE(bumps.size(), 0);
}

QTEST_GUILESS_MAIN(tst_ZidiLanguageAwareUIState)
#include "tst_ZidiLanguageAwareUIState.moc"
