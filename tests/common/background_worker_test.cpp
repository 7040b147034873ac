// The latest-wins worker: work runs off the GUI thread, bursts collapse, a
// change during a run gives exactly one more run of the newest job, discarded
// results never arrive, and the worker can go while a job runs.
#include "common/background_worker.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Jobs raise runs on the worker's thread while the test may read it, so it is atomic. Results are
// delivered on the GUI thread, which is also the one that reads delivered, so a plain vector is
// enough.
struct Log {
    std::atomic<int> runs{0};
    std::vector<int> delivered;
};

// Results reach the GUI thread through its event loop, so the wait has to keep that loop turning;
// a sleep here would hold the delivery back. It returns false if the worker is still busy after 10
// s.
bool waitIdle(const BackgroundWorker& worker)
{
    return QTest::qWaitFor([&] { return !worker.busy(); }, 10000);
}

TEST(BackgroundWorker, ComputesOffTheGuiThreadAndDeliversOnIt)
{
    BackgroundWorker worker{"test"};
    QThread* computedOn = nullptr;
    QThread* deliveredOn = nullptr;
    int value = 0;
    worker.post([&] { computedOn = QThread::currentThread(); return 42; },
                [&](int v) { deliveredOn = QThread::currentThread(); value = v; });
    // The worker counts as busy from the moment of the post, before the event loop has turned.
    // Otherwise waitIdle could return before the job had begun.
    EXPECT_TRUE(worker.busy());
    ASSERT_TRUE(waitIdle(worker));
    EXPECT_EQ(value, 42);
    EXPECT_NE(computedOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
}

TEST(BackgroundWorker, BurstsCollapseAndChangesDuringARunGiveOneMoreRun)
{
    BackgroundWorker worker{"test"};
    Log log;
    // n and ms are captured by value because the work runs after this helper has returned. The
    // sleep sets how long the run keeps the worker occupied.
    auto post = [&](int n, int ms) {
        worker.post(
            [&log, n, ms] {
                ++log.runs;
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                return n;
            },
            [&log](int v) { log.delivered.push_back(v); });
    };
    // One event-loop turn: only the last of three runs.
    post(1, 0);
    post(2, 0);
    post(3, 0);
    ASSERT_TRUE(waitIdle(worker));
    EXPECT_EQ(log.runs, 1);
    EXPECT_EQ(log.delivered, (std::vector<int>{3}));

    // A run of 200 ms, then three posts while it runs: the running one is
    // delivered, then exactly one more run, of the newest.
    log.runs = 0;
    log.delivered.clear();
    post(10, 200);
    // 30 ms is enough to get the 200 ms job going, so the next posts meet a running job and do not
    // replace a waiting one.
    QTest::qWait(30);
    for (int n : {11, 12, 13}) {
        post(n, 0);
        // The short wait gives every post its own turn of the event loop. All three still fall
        // inside the first run: 30 + 3 * 5 = 45 ms of 200.
        QTest::qWait(5);
    }
    ASSERT_TRUE(waitIdle(worker));
    EXPECT_EQ(log.runs, 2);
    EXPECT_EQ(log.delivered, (std::vector<int>{10, 13}));
}

TEST(BackgroundWorker, DiscardDropsTheWaitingJobAndTheRunningResult)
{
    BackgroundWorker worker{"test"};
    Log log;
    worker.post([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return 1;
    }, [&](int v) { log.delivered.push_back(v); });
    // After this wait the first job is running, and the second post has to queue behind it. The
    // discard then meets both kinds: a running job and a waiting one.
    QTest::qWait(20);
    worker.post([] { return 2; }, [&](int v) { log.delivered.push_back(v); });
    worker.discard();
    ASSERT_TRUE(waitIdle(worker));
    // The extra turn of the event loop gives a late result the chance to arrive before the log is
    // checked.
    QTest::qWait(20);
    EXPECT_TRUE(log.delivered.empty());

    worker.post([] { return 3; }, [&](int v) { log.delivered.push_back(v); });
    ASSERT_TRUE(waitIdle(worker));
    EXPECT_EQ(log.delivered, (std::vector<int>{3})) << "a discard does not block later posts";
}

TEST(BackgroundWorker, LongWorkSeesCancelAndReportsProgress)
{
    BackgroundWorker worker{"test"};
    std::vector<double> progress;
    QObject::connect(&worker, &BackgroundWorker::progressChanged, [&](double f) { progress.push_back(f); });
    std::atomic<bool> sawCancel{false};
    int delivered = -1;
    // Work that takes a Run can report progress and ask whether it should stop. The loop ends by
    // itself after 500 * 2 ms, about 1 s, so without a cancel the test fails on sawCancel and does
    // not hang.
    worker.post(
        [&](const BackgroundWorker::Run& run) {
            run.progress(0.5);
            for (int i = 0; i < 500 && !run.cancelled(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            sawCancel = run.cancelled();
            return 1;
        },
        [&](int v) { delivered = v; });
    // The first job needs this time to start and report 0.5; a post in the same event-loop turn
    // would replace it before it ran.
    QTest::qWait(50);
    worker.post([] { return 2; }, [&](int v) { delivered = v; });
    ASSERT_TRUE(waitIdle(worker));
    EXPECT_TRUE(sawCancel) << "a newer post asks the running job to stop";
    // Only the last delivery is kept, so this shows that the newer result came last, not whether
    // the cancelled run's 1 arrived before it.
    EXPECT_EQ(delivered, 2);
    EXPECT_EQ(progress, (std::vector<double>{0.5}));
}

TEST(BackgroundWorker, GoesWhileAJobRunsAndDeliversNothing)
{
    bool delivered = false;
    std::atomic<bool> finished{false};
    {
        BackgroundWorker worker{"test"};
        worker.post([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            finished = true;
            return 1;
        }, [&](int) { delivered = true; });
        // The job has started by the end of this scope but still has most of its 100 ms to go, so
        // the destructor meets it in mid-run.
        QTest::qWait(20);
    }
    EXPECT_TRUE(finished) << "the destructor waits for the running job";
    // A delivery left in the event queue would run during this wait and write to delivered.
    QTest::qWait(20);
    EXPECT_FALSE(delivered);
}

}  // namespace
