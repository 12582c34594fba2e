#include "platform/Background.h"
#include "support/ProcessMemory.h"
#include "support/QtApp.h"
#include "support/RunAlone.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QFuture>
#include <QFutureInterface>
#include <QMessageLogContext>
#include <QSemaphore>
#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <sched.h>
#include <sys/resource.h>

using namespace ovra;
using background::Pool;

// Qt paints with the global pool: none of ours may be it, and none may take
// every core.
TEST(Background, PoolsArePrivateAndLeaveTheGuiACore)
{
    const int cores = std::max(1, QThread::idealThreadCount());
    for (Pool kind : {Pool::index, Pool::extraction, Pool::recognition, Pool::thumbnails,
                      Pool::files, Pool::hashing}) {
        EXPECT_NE(&background::pool(kind), QThreadPool::globalInstance());
        EXPECT_LE(background::threadCount(kind), std::max(1, cores - 1));
        EXPECT_GE(background::threadCount(kind), 1);
    }
    EXPECT_LE(background::threadCount(Pool::index), std::max(1, cores / 2));
}

TEST(Background, LongWorkRunsAtIdlePriority)
{
    // In a process of its own: no pool thread has lowered itself yet, so what
    // the app does is what this sees, and the threads it lowers for good and
    // the test runs' setting it drops are no later test's.
    if (!test::runsAlone()) return test::runAlone();
    qunsetenv("OVRA_BACKGROUND_PRIORITY");
    const int idle =
        test::answerOf(background::run(Pool::extraction, [] { return sched_getscheduler(0); }));
    EXPECT_EQ(idle, SCHED_IDLE);
    const int viaPromise =
        test::answerOf(background::run(Pool::recognition, [](QPromise<int>& promise) {
            promise.addResult(sched_getscheduler(0));
        }));
    EXPECT_EQ(viaPromise, SCHED_IDLE);
    EXPECT_EQ(test::answerOf(background::run(Pool::hashing, [] { return sched_getscheduler(0); })),
              SCHED_IDLE);
    EXPECT_NE(test::answerOf(background::run(Pool::index, [] { return sched_getscheduler(0); })),
              SCHED_IDLE);
}

// CTest hands every test the environment that keeps idle work at normal
// priority: beside programs that keep every core busy, a test waiting on idle
// work (and on the helpers it starts, which inherit its priority) would wait
// for ever. Run by hand, without CTest's environment, there is nothing to check.
TEST(Background, TestRunsKeepIdleWorkAtNormalPriority)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) GTEST_SKIP() << "not run through CTest";
    EXPECT_EQ(qEnvironmentVariable("OVRA_BACKGROUND_PRIORITY"), QStringLiteral("normal"));
    EXPECT_NE(
        test::answerOf(background::run(Pool::recognition, [] { return sched_getscheduler(0); })),
        SCHED_IDLE);
}

// The owner's work never outlives it: what runs is waited for, what waits in
// the queue never starts.
TEST(Background, ATaskSetCancelsAndWaitsForItsWorkWhenItGoes)
{
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    QSemaphore started, release;
    std::atomic<bool> finished = false, queuedRan = false;
    auto owner = std::make_unique<background::TaskSet>();
    owner->track(background::run(pool, [&](QPromise<void>& promise) {
        started.release();
        release.acquire();
        while (!promise.isCanceled())
            QThread::msleep(1);
        finished = true;
    }));
    owner->track(background::run(pool, [&] { queuedRan = true; }));
    started.acquire();
    release.release();
    owner.reset();
    EXPECT_TRUE(finished);
    pool.waitForDone();
    EXPECT_FALSE(queuedRan);
}

// A loop started from a task on a full pool must not wait for a free thread of
// that pool: the caller does the work and takes back helpers never started.
TEST(Background, ALoopRunFromItsOwnFullPoolFinishesAndVisitsEachIndexOnce)
{
    QThreadPool pool;
    pool.setMaxThreadCount(2);
    constexpr qsizetype kCount = 1000;
    const auto loop = [&pool] {
        auto visits = std::make_unique<std::atomic<int>[]>(kCount);
        background::forEach(pool, 4, kCount, [&](qsizetype i) { visits[i].fetch_add(1); });
        for (qsizetype i = 0; i < kCount; ++i)
            if (visits[i].load() != 1) return false;
        return true;
    };
    // Both threads of the pool run a loop that asks the same pool for helpers.
    QFuture<bool> first = background::run(pool, loop);
    QFuture<bool> second = background::run(pool, loop);
    EXPECT_TRUE(first.result());
    EXPECT_TRUE(second.result());
    EXPECT_TRUE(loop());

    std::atomic<int> calls = 0;
    background::forEach(Pool::files, 0, [&](qsizetype) { ++calls; });
    EXPECT_EQ(calls.load(), 0);
}

namespace {

// A future whose end the test takes in the two steps a pool thread takes it:
// the state turns finished, and only then are its continuations run.
struct TwoStepFinish : QFutureInterface<int> {
    void markFinished() { QFutureInterfaceBase::reportFinished(); }
    void runContinuations() const { QFutureInterfaceBase::runContinuation(); }
};

} // namespace

// An answer asked for while the thread that finished the work has not yet
// run its continuations is delivered once (it was once delivered twice, the
// second time on a promise moved away, which crashed the GUI thread).
TEST(Background, AnAnswerAskedForAsTheWorkEndsArrivesOnce)
{
    test::ensureApp();
    QObject owner;
    for (const bool isGuiThreadFirst : {true, false}) {
        TwoStepFinish work;
        work.reportStarted();
        work.reportResult(21);
        work.markFinished();
        int calls = 0;
        QFuture<int> doubled;
        const auto ask = [&] {
            doubled = background::then(work.future(), &owner, [&](int answer) {
                ++calls;
                return answer * 2;
            });
        };
        if (isGuiThreadFirst) {
            ask();
            work.runContinuations();
        } else {
            work.runContinuations();
            ask();
        }
        ASSERT_TRUE(test::waitFor(doubled));
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(doubled.result(), 42);
    }
}

namespace {

// Work held on a pool thread until the test lets it answer.
struct HeldWork {
    QSemaphore release;

    QFuture<int> start(int answer)
    {
        return background::run(Pool::files, [this, answer](QPromise<int>& promise) {
            release.acquire();
            if (!promise.isCanceled() && answer >= 0) promise.addResult(answer);
        });
    }
};

} // namespace

// An answer lands on the GUI thread with its owner alive; an owner gone first
// never hears of it, and the continuation's own future says nothing came.
TEST(Background, AnAnswerReachesOnlyALivingOwnerOnTheGuiThread)
{
    HeldWork work;
    auto owner = std::make_unique<QObject>();
    QThread* ranOn = nullptr;
    QFuture<int> doubled = background::then(work.start(21), owner.get(), [&](int answer) {
        ranOn = QThread::currentThread();
        return answer * 2;
    });
    work.release.release();
    ASSERT_TRUE(test::waitFor(doubled));
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(doubled.result(), 42);

    bool heard = false;
    QFuture<void> late = background::then(work.start(1), owner.get(), [&](int) { heard = true; });
    owner.reset();
    work.release.release();
    ASSERT_TRUE(test::waitFor(late));
    EXPECT_TRUE(late.isCanceled());
    EXPECT_FALSE(heard);
}

// Cancelled work, and work that ended without an answer, reach the owner as
// `cancelled` alone, whose value the continuation answers; a test owner that
// says no drops both.
TEST(Background, WorkWithoutAnAnswerTakesTheCancelledRoad)
{
    HeldWork work;
    QObject owner;
    QStringList heard;
    const auto answered = [&](int) {
        heard << QStringLiteral("answer");
        return 1;
    };
    const auto cancelled = [&] {
        heard << QStringLiteral("cancelled");
        return -1;
    };

    QFuture<int> asked = work.start(5);
    QFuture<int> afterCancel = background::then(asked, &owner, answered, cancelled);
    asked.cancel();
    work.release.release();
    ASSERT_TRUE(test::waitFor(afterCancel));
    EXPECT_EQ(afterCancel.result(), -1);

    QFuture<int> empty = background::then(work.start(-1), &owner, answered, cancelled);
    work.release.release();
    ASSERT_TRUE(test::waitFor(empty));
    EXPECT_EQ(empty.result(), -1);
    EXPECT_EQ(heard, QStringList({QStringLiteral("cancelled"), QStringLiteral("cancelled")}));

    bool wanted = false;
    QFuture<int> unwanted = background::then(
        work.start(5), [&] { return wanted; }, answered, cancelled);
    work.release.release();
    ASSERT_TRUE(test::waitFor(unwanted));
    EXPECT_TRUE(unwanted.isCanceled());
    EXPECT_EQ(heard.size(), 2);
}

namespace {

// A loop of two whose first body waits for the second to run beside it: true
// only when a helper came, whatever the task pools are doing.
bool ranSideBySide(std::array<int, 2>* policies = nullptr)
{
    QSemaphore secondStarted;
    std::atomic<bool> together = false;
    background::forEach(2, 2, [&](qsizetype i) {
        if (policies) (*policies)[std::size_t(i)] = sched_getscheduler(0);
        if (i == 1)
            secondStarted.release();
        else
            together = secondStarted.tryAcquire(1, int(test::kPatience.count()));
    });
    return together;
}

} // namespace

// The walker's workers run inside an index task that queries wait behind: the
// loop's helpers must not queue behind those tasks.
TEST(Background, ALoopGetsItsHelpersWhileEveryTaskThreadIsBusy)
{
    QSemaphore release;
    std::vector<QFuture<void>> blockers;
    for (Pool kind : {Pool::index, Pool::files, Pool::thumbnails, Pool::hashing})
        for (int i = 0; i < background::threadCount(kind); ++i)
            blockers.push_back(background::run(kind, [&release] { release.acquire(); }));
    EXPECT_TRUE(ranSideBySide());
    release.release(int(blockers.size()));
    for (QFuture<void>& blocker : blockers)
        blocker.waitForFinished();
}

// A loop inside idle work stays idle; one at normal priority gets helpers at
// normal priority, however many idle loops ran before.
TEST(Background, ALoopsHelpersRunAtTheCallersPriority)
{
    // Lowers threads for good: in a process of its own.
    if (!test::runsAlone()) return test::runAlone();
    qunsetenv("OVRA_BACKGROUND_PRIORITY");
    std::array<int, 2> idle{};
    EXPECT_TRUE(
        test::answerOf(background::run(Pool::hashing, [&idle] { return ranSideBySide(&idle); })));
    EXPECT_EQ(idle[0], SCHED_IDLE);
    EXPECT_EQ(idle[1], SCHED_IDLE);

    std::array<int, 2> normal{};
    EXPECT_TRUE(
        test::answerOf(background::run(Pool::index, [&normal] { return ranSideBySide(&normal); })));
    EXPECT_NE(normal[0], SCHED_IDLE);
    EXPECT_NE(normal[1], SCHED_IDLE);
}

// Under a limit that lets the system make only some of a pool's threads (here
// each thread's stack is too large for more than one), Qt hands a task to each
// thread it tries to make and loses those whose thread never came: whoever
// waits for them waits for ever. A kept pool runs all its work on what it got.
TEST(Background, APoolTheSystemGivesFewerThreadsStillRunsEveryTask)
{
#ifdef OVRA_SANITIZE
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
#endif
    // The limit is the process's for good: in a process of its own.
    if (!test::runsAlone()) return test::runAlone();
    constexpr rlim_t kStack = rlim_t(1) << 30;
    // Never destroyed, as the app's pools: a pool waits at its end for threads
    // that were never made.
    QThreadPool& somePool = *new QThreadPool;
    somePool.setStackSize(uint(kStack));
    QThreadPool& noPool = *new QThreadPool;
    noPool.setStackSize(uint(kStack) * 3);
    // The program waits for the app's pools at its end: they are made first.
    ASSERT_TRUE(background::hasThreads(Pool::files));
    const rlim_t mapped = rlim_t(test::statusKilobytes("VmSize")) * 1024;
    ASSERT_GT(mapped, 0u);
    const rlimit limit{mapped + kStack * 3 / 2, mapped + kStack * 3 / 2};
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);

    EXPECT_EQ(background::keepThreads(somePool, 4, "a test"), 1);
    constexpr int kTasks = 16;
    std::atomic<int> ran{0};
    std::vector<QFuture<void>> tasks;
    for (int i = 0; i < kTasks; ++i)
        tasks.push_back(background::run(somePool, [&ran] { ++ran; }));
    EXPECT_TRUE(test::eventually([&ran] { return ran.load() == kTasks; })) << ran.load();
    for (QFuture<void>& task : tasks)
        task.waitForFinished();

    // None at all: the caller learns so, rather than queueing work for nobody.
    EXPECT_EQ(background::keepThreads(noPool, 2, "a test"), 0);
}

// A pool makes its threads as its work needs them. Under a limit that lets the
// system make only some of them (here each thread's stack is too large for
// more than one), a task whose thread was refused still runs, on the thread
// the pool got, however busy that one was when it came; a pool that gets no
// thread at all answers at once that the work was cancelled, and what the task
// alone promised is broken, so no waiter of any kind waits for ever.
TEST(Background, AThreadTheSystemRefusesTakesNoTaskWithIt)
{
#ifdef OVRA_SANITIZE
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
#endif
    // The limit is the process's for good: in a process of its own.
    if (!test::runsAlone()) return test::runAlone();
    constexpr rlim_t kStack = rlim_t(1) << 30;
    // Never destroyed, as the app's pools: a pool waits at its end for threads
    // that were never made.
    QThreadPool& somePool = *new QThreadPool;
    somePool.setStackSize(uint(kStack));
    somePool.setMaxThreadCount(4);
    QThreadPool& noPool = *new QThreadPool;
    noPool.setStackSize(uint(kStack) * 3);
    noPool.setMaxThreadCount(2);
    const rlim_t mapped = rlim_t(test::statusKilobytes("VmSize")) * 1024;
    ASSERT_GT(mapped, 0u);
    const rlimit limit{mapped + kStack * 3 / 2, mapped + kStack * 3 / 2};
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);

    // The first task holds the one thread the system gives while the others
    // come, so each of them asks for a thread of its own.
    QSemaphore held;
    std::atomic<int> ran{0};
    std::vector<QFuture<void>> tasks;
    tasks.push_back(background::run(somePool, [&] {
        held.acquire();
        ++ran;
    }));
    constexpr int kTasks = 16;
    for (int i = 1; i < kTasks; ++i)
        tasks.push_back(background::run(somePool, [&ran] { ++ran; }));
    for (const QFuture<void>& task : tasks)
        EXPECT_FALSE(task.isCanceled());
    held.release();
    // A task lost to a thread never made would leave its waiter waiting for ever.
    ASSERT_TRUE(test::eventually([&ran] { return ran.load() == kTasks; })) << ran.load();
    for (QFuture<void>& task : tasks)
        task.waitForFinished();

    std::promise<void> promised;
    const std::future<void> kept = promised.get_future();
    const QFuture<void> none = background::run(
        noPool, [promise = std::make_shared<std::promise<void>>(std::move(promised))] {
            promise->set_value();
        });
    EXPECT_TRUE(none.isFinished());
    EXPECT_TRUE(none.isCanceled());
    EXPECT_EQ(kept.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

namespace {

// Set by a test: the next install of a message handler lets another thread log
// before the installer has taken the handler it replaced.
std::atomic<bool> logWhileInstalling{false};

} // namespace

// Qt's own, standing in for it in this program so that a message comes exactly
// between Qt taking a new handler and its installer holding the one replaced.
QtMessageHandler qInstallMessageHandler(QtMessageHandler handler)
{
    using Install = QtMessageHandler (*)(QtMessageHandler);
    static const auto qtsOwn = reinterpret_cast<Install>(::dlsym(
        RTLD_NEXT, "_Z22qInstallMessageHandlerPFv9QtMsgTypeRK18QMessageLogContextRK7QStringE"));
    const QtMessageHandler replaced = qtsOwn(handler);
    if (logWhileInstalling.exchange(false))
        std::thread([] { qInfo("logged while the handlers change"); }).join();
    return replaced;
}

// The watch of thread starts takes Qt's messages from the moment it is
// installed: a thread that logs then reaches a handler, never a null one.
TEST(Background, AMessageLoggedAsTheWatchIsInstalledReachesAHandler)
{
    // The watch is installed once a process: in one where it was not yet.
    if (!test::runsAlone()) return test::runAlone();
    logWhileInstalling = true;
    QThreadPool& pool = *new QThreadPool;
    EXPECT_EQ(background::keepThreads(pool, 1, "a test"), 1);
    EXPECT_FALSE(logWhileInstalling.load());
}
