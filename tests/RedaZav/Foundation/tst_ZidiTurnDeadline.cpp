// A deadline that counts a thread's own time: the wall clock's for a thread
// asleep or running, none of the time it is kept from a processor (by a
// real-time thread that holds its processor), and a wall-clock ceiling for
// one starved for good. Another process's time: none while it is stopped,
// all of it once it can't be read; and none of the time the thread that
// looks came late.
#include "RedaZav/Foundation/ZidiSchedulerCount.h"
#include "RedaZav/Foundation/ZidiTurnDeadline.h"
#include "tests/support/ZidiHeldThread.h"
#include "tests/support/ZidiProcessorPlacement.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace ZidiProcessorPlacement;

namespace {

// The ceiling, as the sound server's waits have it.
constexpr qint64 wallClockFactor = 20;

// Looks as a caller's timer does, until it expires or `forMs` pass.
bool expiresWithin(ZidiTurnDeadline &deadline, qint64 forMs)
{
    QElapsedTimer spent;
    spent.start();
    while (!spent.hasExpired(forMs)) {
        QTest::qWait(int(std::min(deadline.nextLookMs(), forMs - spent.elapsed() + 1)));
        if (deadline.hasExpired())
            return true;
    }
    return false;
}

// The child's next line of output, once whole; empty after `waitMs`.
QByteArray lineFrom(QProcess &child, int waitMs = 60000)
{
    QElapsedTimer waited;
    waited.start();
    while (!child.canReadLine() && child.waitForReadyRead(int(std::max<qint64>(waitMs - waited.elapsed(), 0)))) {
    }
    return child.canReadLine() ? child.readLine().trimmed() : QByteArray();
}

// A thread of this process that sleeps (waits on a semaphore) or keeps
// wanting the processor, on the processors given, until it goes.
class Worker
{
public:
    Worker(bool spins, const std::vector<int> &processors, int nice = 0)
        : m_thread([this, spins, processors, nice] {
            pinThisThread(processors);
            setpriority(PRIO_PROCESS, id_t(gettid()), nice);
            m_id.store(gettid());
            m_id.notify_all();
            if (!spins)
                m_release.acquire();
            while (spins && !m_stop.load(std::memory_order_relaxed)) {
            }
        })
    {
        m_id.wait(0);
    }
    ~Worker()
    {
        m_stop.store(true);
        m_release.release();
        m_thread.join();
    }
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    pid_t id() const { return m_id.load(); }
    // How long it waited for a processor so far, by the kernel's count.
    qint64 waitedMs() const
    {
        const std::optional<ZidiSchedulerCount> count = ZidiSchedulerCount::of(getpid(), id());
        return count ? count->waitedNs / 1000000 : -1;
    }

private:
    std::atomic<pid_t> m_id{0};
    std::atomic<bool> m_stop{false};
    QSemaphore m_release;
    std::thread m_thread;
};

} // namespace

class tst_ZidiTurnDeadline : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_processors = allowedProcessors();
        QVERIFY(!m_processors.empty());
    }

    // A thread that could run all the time: the limit is the wall clock's.
    void threadThatCouldRunCountsTheWallClock_data()
    {
        QTest::addColumn<bool>("spins");
        QTest::newRow("asleep, waiting for another program") << false;
        QTest::newRow("running") << true;
    }
    void threadThatCouldRunCountsTheWallClock()
    {
        QFETCH(bool, spins);
        Worker worker(spins, m_processors);
        ZidiTurnDeadline deadline(300, 300 * wallClockFactor);
        deadline.watch(worker.id());
        QVERIFY(!deadline.hasExpired());
        QTRY_VERIFY_WITH_TIMEOUT(deadline.hasExpired(), 20000);
        QCOMPARE(deadline.remainingMs(), 0);
        QVERIFY(deadline.countedMs() >= 300);
    }

    // A thread kept from its processor (a real-time busy thread holds it,
    // and the thread is below another busy thread there, at nice 19) far
    // longer than the limit: none of that time counts, however often the
    // deadline is asked (the kernel counts a wait only once it ends). Once
    // the processor is free again, the limit runs out; starved for good,
    // the wall-clock ceiling ends the wait, the limit not counted.
    void threadKeptFromAProcessorIsNotCounted_data()
    {
        QTest::addColumn<bool>("forGood");
        QTest::newRow("until it gets the processor back") << false;
        QTest::newRow("for good: the ceiling") << true;
    }
    void threadKeptFromAProcessorIsNotCounted()
    {
        QFETCH(bool, forGood);
        if (m_processors.size() < 2)
            QSKIP("one processor: nothing would run beside the busy threads");
        const int starved = m_processors.front();
        QVERIFY(pinThisThread({m_processors.begin() + 1, m_processors.end()}));
        const auto everywhere = qScopeGuard([this] { pinThisThread(m_processors); });
        auto hog = std::make_unique<Hog>();
        if (!hog->start(starved))
            QSKIP("a real-time priority is refused here");
        auto busy = std::make_unique<Worker>(true, std::vector<int>{starved});
        Worker worker(true, {starved}, 19);
        constexpr qint64 limitMs = 500;
        ZidiTurnDeadline deadline(limitMs, limitMs * wallClockFactor);
        deadline.watch(worker.id());
        const qint64 waitedBefore = worker.waitedMs();
        // The kernel counts a wait only once the thread runs again, and a
        // worker kept away gets no turn for seconds: the time it is kept
        // away is read from the clock, not from its count.
        QElapsedTimer keptAway;
        keptAway.start();
        while (!forGood && keptAway.elapsed() < 4 * limitMs) {
            QVERIFY2(!deadline.hasExpired(), qPrintable(QStringLiteral("run out with %1 ms counted, %2 ms waited")
                                                            .arg(deadline.countedMs())
                                                            .arg(worker.waitedMs() - waitedBefore)));
            QTest::qWait(10);
        }
        if (!forGood) {
            busy.reset();
            hog.reset();
        }
        QTRY_VERIFY_WITH_TIMEOUT(deadline.hasExpired(), 4 * limitMs * wallClockFactor);
        if (forGood)
            QVERIFY2(deadline.countedMs() < limitMs, qPrintable(QString::number(deadline.countedMs())));
        busy.reset();
        hog.reset();
    }

    // Another process's main thread, and the thread that looks: one
    // asleep had its time, the limit passes, also while another thread of
    // it wants a processor all the time and is kept from it. One stopped
    // does not use it up, however long it stays stopped, and has it once
    // let go on. One that can't be read (gone) counts all time, as a plain
    // timer. A look that comes late is the looking thread held back: that
    // time is not counted either.
    void otherProcessCountsOnlyTimeItCouldRun_data()
    {
        QTest::addColumn<QString>("process");
        QTest::newRow("asleep") << "asleep";
        QTest::newRow("stopped, then let go on") << "stopped";
        QTest::newRow("gone") << "gone";
        QTest::newRow("asleep, our look late") << "late look";
        QTest::newRow("asleep, a busy thread of it kept from its processor") << "busy worker";
    }
    void otherProcessCountsOnlyTimeItCouldRun()
    {
        QFETCH(QString, process);
        constexpr qint64 limitMs = 300;
        const bool busyWorker = process == QLatin1String("busy worker");
        // Never reached however busy the machine: an expiry comes from the
        // limit. It is below the wait for the expiry, so a count that falls
        // short shows in the count.
        constexpr qint64 ceilingMs = 50000;
        QProcess child;
        if (busyWorker) {
            child.start(QStringLiteral("python3"),
                        {QStringLiteral("-c"), QStringLiteral("import threading, time\n"
                                                              "def spin():\n"
                                                              "    while True: pass\n"
                                                              "worker = threading.Thread(target=spin, daemon=True)\n"
                                                              "worker.start()\n"
                                                              "print(worker.native_id, flush=True)\n"
                                                              "time.sleep(600)\n")});
        } else {
            child.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        }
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
        const auto everywhere = qScopeGuard([this] { pinThisThread(m_processors); });
        Hog hog; // stops before this thread may run everywhere again
        const auto countOf = [pid](pid_t thread) {
            return ZidiSchedulerCount::of(pid, thread).value_or(ZidiSchedulerCount{});
        };
        pid_t worker = 0;
        if (busyWorker) {
            if (m_processors.size() < 2)
                QSKIP("one processor: nothing would run beside the busy threads");
            worker = pid_t(lineFrom(child).toInt());
            QVERIFY(worker > 0);
            const int starved = m_processors.front();
            QVERIFY(pinThisThread({m_processors.begin() + 1, m_processors.end()}));
            if (!hog.start(starved))
                QSKIP("a real-time priority is refused here");
            QVERIFY(pinThread(worker, {starved}));
            // Its main thread takes the interpreter's lock from the busy
            // one once more, on its way to its sleep; the busy one then
            // sleeps, waiting for the lock, and would be taken for one that
            // may do the work. Settled once the busy one computed past the
            // interpreter's switch interval without a sleep while the main
            // one stayed asleep without a turn: the main one asleep,
            // waiting for the lock, would have had it by then. Its turns are
            // short and far apart: counted from the last time either thread
            // slept or the main one ran, over as many turns as it takes.
            QElapsedTimer settling;
            settling.start();
            ZidiSchedulerCount busy = countOf(worker);
            ZidiSchedulerCount main = countOf(pid);
            for (;;) {
                QTest::qWait(50);
                const ZidiSchedulerCount busyNow = countOf(worker);
                const ZidiSchedulerCount mainNow = countOf(pid);
                const bool quiet = !main.runnable && !mainNow.runnable && mainNow.ranNs == main.ranNs
                                   && busyNow.sleeps == busy.sleeps;
                if (quiet && busyNow.ranNs - busy.ranNs >= 10000000)
                    break;
                if (!quiet) {
                    busy = busyNow;
                    main = mainNow;
                }
                QVERIFY2(!settling.hasExpired(60000), "the busy thread kept sleeping");
            }
        }

        ZidiTurnDeadline deadline(limitMs, ceilingMs);
        deadline.watchProcess(pid);
        deadline.watchLookingThread(::gettid());
        if (process == QLatin1String("stopped")) {
            QVERIFY(!expiresWithin(deadline, 4 * limitMs));
            QCOMPARE(::kill(pid, SIGCONT), 0);
        }
        if (process == QLatin1String("late look")) {
            // At most the look planned counts; the rest of the span is ours
            // held back.
            QTest::qWait(int(4 * limitMs));
            QVERIFY2(!deadline.hasExpired(), qPrintable(QString::number(deadline.countedMs())));
        }
        if (busyWorker) {
            // The busy thread gets a turn only now and then (how often, and
            // how much of the limit falls in the spans it ran, is the
            // scheduler's), and the time between its turns counts. Taken
            // for one holding us up, a span it did not run would count
            // nothing. Whether it ran is read before the look that starts a
            // span and after the one that ends it: a turn the deadline saw
            // is never missed here.
            qint64 countedBetweenTurns = 0;
            qint64 ranBeforeLook = countOf(worker).ranNs;
            qint64 counted = deadline.countedMs();
            QElapsedTimer spent;
            spent.start();
            while (!deadline.hasExpired() && !spent.hasExpired(60000)) {
                QTest::qWait(int(deadline.nextLookMs()));
                const qint64 ranBeforeThisLook = countOf(worker).ranNs;
                const qint64 countedNow = deadline.countedMs();
                if (countOf(worker).ranNs == ranBeforeLook)
                    countedBetweenTurns += countedNow - counted;
                counted = countedNow;
                ranBeforeLook = ranBeforeThisLook;
            }
            QVERIFY2(countedBetweenTurns > 0, qPrintable(QStringLiteral("nothing counted between its turns, %1 ms in all")
                                                             .arg(deadline.countedMs())));
        }
        QVERIFY(expiresWithin(deadline, 60000));
        QVERIFY2(deadline.countedMs() >= limitMs, qPrintable(QString::number(deadline.countedMs())));
    }

    // Another process asleep but for a thread of it woken by what we ask
    // for as the wait starts (a toolkit's reader of its display connection,
    // the request just sent), and kept from its processor: it wants a
    // processor at every look, as a thread busy with its own work does,
    // but has not run. Its wait is not counted: the limit runs out only
    // after it ran.
    void threadWokenAsTheWaitStartsIsWaitedFor()
    {
        if (m_processors.size() < 2)
            QSKIP("one processor: nothing would run beside the busy thread");
        const int starved = m_processors.front();
        QVERIFY(pinThisThread({m_processors.begin() + 1, m_processors.end()}));
        const auto everywhere = qScopeGuard([this] { pinThisThread(m_processors); });
        QProcess child;
        child.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral("import os, threading, time\n"
                                                                                     "def read():\n"
                                                                                     "    os.read(0, 1)\n"
                                                                                     "    print('read', flush=True)\n"
                                                                                     "reader = threading.Thread(target=read, daemon=True)\n"
                                                                                     "reader.start()\n"
                                                                                     "print(reader.native_id, flush=True)\n"
                                                                                     "time.sleep(600)\n")});
        QVERIFY(child.waitForStarted());
        auto end = qScopeGuard([&child] {
            child.kill();
            child.waitForFinished();
        });
        const auto reader = pid_t(lineFrom(child).toInt());
        QVERIFY(reader > 0);
        QVERIFY(pinThread(reader, {starved}));
        auto hog = std::make_unique<Hog>();
        if (!hog->start(starved))
            QSKIP("a real-time priority is refused here");
        const auto pid = qint64(child.processId());
        QCOMPARE(child.write("x"), qint64(1));
        QVERIFY(child.waitForBytesWritten(60000));
        const auto read = [&child] {
            child.waitForReadyRead(0);
            return child.canReadLine();
        };
        // Woken: wanting its processor, or run already (the real-time
        // thread leaves ordinary ones a twentieth of each second).
        QTRY_VERIFY_WITH_TIMEOUT(read() || ZidiSchedulerCount::of(pid, reader).value_or(ZidiSchedulerCount{}).runnable,
                                 60000);

        constexpr qint64 limitMs = 100;
        ZidiTurnDeadline deadline(limitMs, 600000);
        deadline.watchProcess(pid);
        deadline.watchLookingThread(::gettid());
        QElapsedTimer keptAway;
        keptAway.start();
        while (!read()) {
            QVERIFY2(!deadline.hasExpired(), qPrintable(QStringLiteral("run out with %1 ms counted before the woken thread ran")
                                                            .arg(deadline.countedMs())));
            // Where the real-time thread is given all of its processor,
            // the woken one runs once it is let go.
            if (keptAway.elapsed() > 4000)
                hog.reset();
            QTest::qWait(int(deadline.nextLookMs()));
        }
        QCOMPARE(lineFrom(child), QByteArray("read"));
        QVERIFY(expiresWithin(deadline, 60000));
        QVERIFY2(deadline.countedMs() >= limitMs, qPrintable(QString::number(deadline.countedMs())));
    }

    // A thread of ours held still, as a debugger holds it (a reader of a
    // server that would have had its answer): asleep or busy when held, it
    // could not run, so none of that time counts, however long; let go,
    // the limit runs out on the wall clock again.
    void threadHeldStillIsNotCounted_data()
    {
        QTest::addColumn<bool>("spins");
        QTest::newRow("asleep when held") << false;
        QTest::newRow("running when held") << true;
    }
    void threadHeldStillIsNotCounted()
    {
        QFETCH(bool, spins);
        Worker worker(spins, m_processors);
        ZidiHeldThread held;
        constexpr qint64 limitMs = 300;
        ZidiTurnDeadline deadline(limitMs, 600000);
        deadline.watch(worker.id());
        QVERIFY(held.hold(getpid(), worker.id(), 60));
        QVERIFY(!expiresWithin(deadline, 8 * limitMs));
        QVERIFY(held.release());
        QVERIFY(expiresWithin(deadline, 60000));
        QVERIFY2(deadline.countedMs() >= limitMs, qPrintable(QString::number(deadline.countedMs())));
    }

private:
    std::vector<int> m_processors;
};

QTEST_GUILESS_MAIN(tst_ZidiTurnDeadline)
#include "tst_ZidiTurnDeadline.moc"
