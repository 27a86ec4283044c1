// A bound counted over the time a real child process could run.
#include "RedaZav/Foundation/ZidiRunnableDeadline.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>

#include <signal.h>
#include <unistd.h>

namespace {

constexpr qint64 boundMs = 300;
// Never reached here: an expiry comes from the bound.
constexpr qint64 ceilingMs = 600000;

// Looks as a caller's timer does, until it expires or `forMs` pass.
bool expiresWithin(ZidiRunnableDeadline &deadline, qint64 forMs)
{
    QElapsedTimer spent;
    spent.start();
    while (!spent.hasExpired(forMs)) {
        QTest::qWait(int(std::min(deadline.nextLookMs(), forMs - spent.elapsed() + 1)));
        if (deadline.look())
            return true;
    }
    return false;
}

} // namespace

class tst_ZidiRunnableDeadline : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countsOnlyTimeTheProcessCouldRun_data();
    void countsOnlyTimeTheProcessCouldRun();
};

// A process asleep had its time: the bound passes. One stopped does not
// use it up, however long it stays stopped, and has it once let go on. A
// process that can't be read (gone) counts all time, as a plain timer.
void tst_ZidiRunnableDeadline::countsOnlyTimeTheProcessCouldRun_data()
{
    QTest::addColumn<QString>("process");
    QTest::newRow("asleep") << "asleep";
    QTest::newRow("stopped, then let go on") << "stopped";
    QTest::newRow("gone") << "gone";
}

void tst_ZidiRunnableDeadline::countsOnlyTimeTheProcessCouldRun()
{
    QFETCH(QString, process);
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    QVERIFY(child.waitForStarted());
    const auto pid = pid_t(child.processId());
    auto end = qScopeGuard([&] {
        ::kill(pid, SIGCONT);
        child.kill();
        child.waitForFinished();
    });
    if (process == QLatin1String("stopped"))
        QCOMPARE(::kill(pid, SIGSTOP), 0);
    if (process == QLatin1String("gone")) {
        child.kill();
        QVERIFY(child.waitForFinished());
    }

    ZidiRunnableDeadline deadline(boundMs, ceilingMs);
    deadline.watchProcess(pid);
    deadline.watchOwnThread(::gettid());
    if (process == QLatin1String("stopped")) {
        QVERIFY(!expiresWithin(deadline, 4 * boundMs));
        QCOMPARE(::kill(pid, SIGCONT), 0);
    }
    QVERIFY(expiresWithin(deadline, 60000));
}

QTEST_GUILESS_MAIN(tst_ZidiRunnableDeadline)
#include "tst_ZidiRunnableDeadline.moc"
