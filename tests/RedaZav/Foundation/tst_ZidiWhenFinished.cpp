#include "RedaZav/Foundation/ZidiWhenFinished.h"

#include <QPromise>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <memory>

namespace {

// A producer stopped between its two steps of finishing: the future is
// marked finished, and its continuations have not run yet.
struct ProducerBetweenSteps : QFutureInterface<int>
{
    using QFutureInterfaceBase::runContinuation;
};

// Notes the thread it is destroyed on: where a step's closure is let go.
struct DestroyedOn
{
    explicit DestroyedOn(std::shared_ptr<QThread *> letGoOn)
        : where(std::move(letGoOn))
    {
    }
    DestroyedOn(const DestroyedOn &) = default;
    DestroyedOn(DestroyedOn &&) = default;
    ~DestroyedOn()
    {
        if (where)
            *where = QThread::currentThread();
    }
    std::shared_ptr<QThread *> where;
};

} // namespace

class tst_ZidiWhenFinished : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void endings_data();
    void endings();
    void attachedBetweenTheProducersStepsRunsOnce();
    void attachedAsPoolThreadsFinishRunsOnceEach();
    void contextGoneRunsNothing();
    void askedFromAnotherThreadRunsOnTheContextsThread();
};

void tst_ZidiWhenFinished::endings_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("expected");

    QTest::newRow("result") << "result" << 7;
    QTest::newRow("result from a pool thread") << "pool" << 7;
    QTest::newRow("already finished") << "finished" << 7;
    QTest::newRow("cancelled") << "cancelled" << -1;
    QTest::newRow("promise let go unfinished") << "dropped" << -1;
}

void tst_ZidiWhenFinished::endings()
{
    QFETCH(QString, ending);
    QFETCH(int, expected);

    QObject context;
    auto promise = std::make_unique<QPromise<int>>();
    promise->start();
    if (ending == "finished") {
        promise->addResult(7);
        promise->finish();
    }

    QList<int> seen;
    QList<QThread *> ranOn;
    auto whereLetGo = std::make_shared<QThread *>(nullptr);
    zidiWhenFinished(promise->future(), &context, -1,
                     [&, token = DestroyedOn(whereLetGo)](int value) {
                         Q_UNUSED(token);
                         seen << value;
                         ranOn << QThread::currentThread();
                     });

    // An ended future goes on at once, as a step asked for late expects.
    QCOMPARE(seen.size(), ending == "finished" ? 1 : 0);

    if (ending == "result") {
        promise->addResult(7);
        promise->finish();
    } else if (ending == "pool") {
        QThreadPool::globalInstance()->start([promise = std::shared_ptr<QPromise<int>>(std::move(promise))] {
            promise->addResult(7);
            promise->finish();
        });
    } else if (ending == "cancelled") {
        promise->future().cancel();
        promise->finish();
    } else if (ending == "dropped") {
        promise.reset();
    }

    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 1, 30000);
    QCOMPARE(seen.constFirst(), expected);
    QCOMPARE(ranOn.constFirst(), context.thread());
    // The watcher goes with a deferred delete: the step is let go on the
    // context's thread, and nothing runs a second time.
    QTRY_COMPARE_WITH_TIMEOUT(*whereLetGo, context.thread(), 30000);
    QCoreApplication::processEvents();
    QCOMPARE(seen.size(), 1);
}

void tst_ZidiWhenFinished::attachedBetweenTheProducersStepsRunsOnce()
{
    QObject context;
    ProducerBetweenSteps producer;
    producer.reportStarted();
    producer.reportResult(42);
    producer.QFutureInterfaceBase::reportFinished();

    QList<int> seen;
    zidiWhenFinished(producer.future(), &context, -1, [&](int value) { seen << value; });
    // The producer's second step: whatever was attached meanwhile must not
    // run again.
    producer.runContinuation();

    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 1, 30000);
    QCOMPARE(seen.constFirst(), 42);
    QTest::qWait(50);
    QCOMPARE(seen.size(), 1);
}

void tst_ZidiWhenFinished::attachedAsPoolThreadsFinishRunsOnceEach()
{
    // The view model's background steps: work on a pool thread that may end
    // just as the GUI thread attaches what comes next.
    constexpr int rounds = 3000;
    QObject context;
    std::vector<int> runs(rounds, 0);
    int total = 0;
    for (int round = 0; round < rounds; ++round) {
        auto promise = std::make_shared<QPromise<int>>();
        promise->start();
        const QFuture<int> future = promise->future();
        QSemaphore started;
        QThreadPool::globalInstance()->start([promise, round, &started] {
            started.release();
            promise->addResult(round);
            promise->finish();
        });
        started.acquire();
        zidiWhenFinished(future, &context, -1, [&runs, &total](int value) {
            QVERIFY(value >= 0);
            ++runs[size_t(value)];
            ++total;
        });
        if (round % 100 == 0)
            QCoreApplication::processEvents();
    }
    QTRY_COMPARE_WITH_TIMEOUT(total, rounds, 120000);
    QCoreApplication::processEvents();
    QCOMPARE(total, rounds);
    QVERIFY(std::all_of(runs.cbegin(), runs.cend(), [](int count) { return count == 1; }));
}

void tst_ZidiWhenFinished::contextGoneRunsNothing()
{
    QPromise<int> promise;
    promise.start();
    auto whereLetGo = std::make_shared<QThread *>(nullptr);
    bool ran = false;
    {
        QObject context;
        zidiWhenFinished(promise.future(), &context, -1, [&ran, token = DestroyedOn(whereLetGo)](int) {
            Q_UNUSED(token);
            ran = true;
        });
    }
    // Let go with its context, on the context's thread, before the result.
    QCOMPARE(*whereLetGo, QThread::currentThread());
    promise.addResult(1);
    promise.finish();
    QTest::qWait(50);
    QVERIFY(!ran);
}

void tst_ZidiWhenFinished::askedFromAnotherThreadRunsOnTheContextsThread()
{
    QObject context;
    QPromise<int> promise;
    promise.start();
    const QFuture<int> future = promise.future();
    QThread *ranOn = nullptr;
    std::unique_ptr<QThread> asker(QThread::create([&] {
        zidiWhenFinished(future, &context, -1, [&ranOn](int) { ranOn = QThread::currentThread(); });
    }));
    asker->start();
    QVERIFY(asker->wait(30000));
    promise.addResult(3);
    promise.finish();
    QTRY_VERIFY_WITH_TIMEOUT(ranOn != nullptr, 30000);
    QCOMPARE(ranOn, context.thread());
}

QTEST_GUILESS_MAIN(tst_ZidiWhenFinished)
#include "tst_ZidiWhenFinished.moc"
