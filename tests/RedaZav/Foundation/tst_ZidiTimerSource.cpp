// The real-time timer source: a released wait never fires, wherever its
// handle goes, and releasing one leaves no work to an event loop that has
// ended.
#include "RedaZav/Foundation/ZidiTimerSource.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <memory>

namespace {

const char *const endWithAQueuedHandleFlag = "--end-with-a-queued-handle";

// A child run of this program: the application ends while its queue still
// holds a call that owns a pending wait's handle, so the handle goes while
// Qt throws the queue away, as a stopped task's does at quit.
int endWithAQueuedHandle(int argc, char **argv)
{
    auto application = std::make_unique<QCoreApplication>(argc, argv);
    QObject context;
    std::shared_ptr<ZidiTimer> handle = ZidiTimerSource::system().schedule(60.0, &context, [] {});
    QMetaObject::invokeMethod(application.get(), [handle] {}, Qt::QueuedConnection);
    handle.reset();
    application.reset();
    return 0;
}

} // namespace

class tst_ZidiTimerSource : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void releasedWaitNeverFires_data()
    {
        QTest::addColumn<QString>("releasedIn");
        QTest::newRow("before it is due") << QStringLiteral("caller");
        QTest::newRow("its own callback") << QStringLiteral("own callback");
        QTest::newRow("another wait's callback") << QStringLiteral("other callback");
    }
    void releasedWaitNeverFires()
    {
        QFETCH(QString, releasedIn);
        ZidiTimerSource &timers = ZidiTimerSource::system();
        QObject context;
        int fired = 0;
        ZidiTimerHandle released;
        released = timers.schedule(0.05, &context, [&] {
            ++fired;
            if (releasedIn == u"own callback")
                released.reset();
        }, true);
        ZidiTimerHandle other;
        if (releasedIn == u"caller")
            released.reset();
        else if (releasedIn == u"other callback")
            other = timers.schedule(0.01, &context, [&] { released.reset(); });
        // Long after a repeating wait of 50 ms would have fired again.
        bool later = false;
        const ZidiTimerHandle sentinel = timers.schedule(0.4, &context, [&] { later = true; });
        QTRY_VERIFY_WITH_TIMEOUT(later, 30000);
        QCOMPARE(fired, releasedIn == u"own callback" ? 1 : 0);
    }

    // The handle goes on its own thread while the application's queue is
    // discarded: nothing may be posted to that queue then, or the
    // application never ends.
    void applicationEndsWhileAQueuedCallHoldsAHandle()
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(endWithAQueuedHandleFlag)});
        QVERIFY(child.waitForStarted());
        QVERIFY2(child.waitForFinished(60000), "the application did not end");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }
};

int main(int argc, char **argv)
{
    if (argc == 2 && qstrcmp(argv[1], endWithAQueuedHandleFlag) == 0)
        return endWithAQueuedHandle(argc, argv);
    QCoreApplication application(argc, argv);
    tst_ZidiTimerSource test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ZidiTimerSource.moc"
