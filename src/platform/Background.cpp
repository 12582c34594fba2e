#include "Background.h"
#include "Threads.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QMessageLogContext>
#include <QSemaphore>
#include <QString>
#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ovra::background {
namespace {

constexpr std::size_t kKinds = std::size_t(Pool::hashing) + 1;
// Folder listings, Trash moves and saves are short and mostly wait on the disk.
constexpr int kFileThreads = 2;
// Recognition engines are large: two at once are plenty.
constexpr int kRecognitionThreads = 2;
constexpr int kThumbnailThreads = 4;

int cores()
{
    return std::max(1, QThread::idealThreadCount());
}

// Never the whole machine: the GUI thread and Qt's own pool keep a core.
int leavingACore(int wanted)
{
    return std::clamp(wanted, 1, std::max(1, cores() - 1));
}

// What Qt says when it could not make a thread, and all it does about it: the
// pool's way of making one reports nothing to the caller.
constexpr QLatin1StringView kNoThread("QThread::start: Thread creation error");

// Thread starts are watched one keepThreads at a time, on its own thread.
std::mutex watchedStarts;
thread_local bool watching = false;
thread_local QString lastRefusal;
QtMessageHandler passOn = nullptr;

void noteRefusedStarts(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (watching && message.startsWith(kNoThread)) lastRefusal = message;
    passOn(type, context, message);
}

} // namespace

int keepThreads(QThreadPool& pool, int count, const char* what)
{
    const std::lock_guard lock(watchedStarts);
    pool.setExpiryTimeout(-1);
    pool.setMaxThreadCount(count);
    // Each start-up task holds its thread until all are started, so each start
    // makes a new thread instead of handing the task to an idle one.
    auto started = std::make_shared<QSemaphore>();
    passOn = qInstallMessageHandler(noteRefusedStarts);
    watching = true;
    lastRefusal.clear();
    int made = 0;
    int asked = 0;
    QString why = threads::isRefused() ? QStringLiteral("refused for a test") : QString();
    while (asked < count && why.isEmpty()) {
        pool.start([started] { started->acquire(); });
        ++asked;
        if (lastRefusal.isEmpty())
            ++made;
        else
            why = lastRefusal;
    }
    watching = false;
    qInstallMessageHandler(passOn);
    started->release(asked);
    // A thread that could not be made stays counted as busy for good; a
    // pool that may make no more hands every later task to one it has.
    pool.setMaxThreadCount(std::max(asked, 1));
    if (made < count) {
        const QByteArray reason = why.toLocal8Bit();
        threads::logNoThread(what, reason.constData(),
                             made > 0 ? "it runs with the threads it has"
                                      : "its work is not done until the app starts again");
    }
    return made;
}

int threadCount(Pool kind)
{
    switch (kind) {
    case Pool::index: return leavingACore(cores() / 2);
    case Pool::extraction: return leavingACore(cores() / 4);
    case Pool::recognition: return leavingACore(kRecognitionThreads);
    case Pool::thumbnails: return leavingACore(std::min(kThumbnailThreads, cores() / 2));
    case Pool::files: return leavingACore(kFileThreads);
    case Pool::hashing: return leavingACore(cores() / 2);
    }
    return 1;
}

bool isIdle(Pool kind)
{
    return kind == Pool::extraction || kind == Pool::recognition || kind == Pool::hashing;
}

namespace {

// Every pool, each with the threads it got. Made once, all together, by the
// first thread to ask for any, which in the app is its main thread: a thread
// starts at its maker's priority, and a helper of a loop at normal priority
// must not have been made by a thread that lowered itself. Never destroyed: a
// pool outliving the application object is harmless, whereas one destroyed
// during exit could wait on a thread that static destructors already tore
// down. Every owner waits for its own work.
struct Pools {
    std::array<QThreadPool*, kKinds> kinds{};
    std::array<int, kKinds> kept{};
    // The loops' helpers, one pool for callers at normal priority and one whose
    // threads lower themselves for good: an unprivileged thread cannot take
    // back a priority it gave up, so a helper never changes back and forth. A
    // core each: how many a loop takes is its caller's count, and a loop asked
    // for from the GUI thread runs on helpers alone.
    std::array<QThreadPool*, 2> loops{};
    std::array<int, 2> loopHelpers{};
};

const Pools& pools()
{
    static const Pools made = [] {
        static constexpr std::array<const char*, kKinds> names = {"the index's work",
                                                                  "reading documents' words",
                                                                  "recognising text in images",
                                                                  "drawing thumbnails",
                                                                  "file work",
                                                                  "finding duplicates"};
        Pools pools;
        for (std::size_t i = 0; i < kKinds; ++i) {
            pools.kinds[i] = new QThreadPool;
            pools.kept[i] = keepThreads(*pools.kinds[i], threadCount(Pool(i)), names[i]);
        }
        for (std::size_t i = 0; i < pools.loops.size(); ++i) {
            pools.loops[i] = new QThreadPool;
            pools.loopHelpers[i] =
                keepThreads(*pools.loops[i], cores(), "the helpers of parallel loops");
        }
        return pools;
    }();
    return made;
}

} // namespace

QThreadPool& pool(Pool kind)
{
    return *pools().kinds[std::size_t(kind)];
}

bool hasThreads(Pool kind)
{
    return pools().kept[std::size_t(kind)] > 0;
}

Pool servedBy(Pool kind)
{
    if (hasThreads(kind)) return kind;
    std::optional<Pool> other;
    for (std::size_t i = 0; i < kKinds; ++i) {
        const Pool candidate = Pool(i);
        if (!hasThreads(candidate)) continue;
        if (isIdle(candidate) == isIdle(kind)) return candidate;
        if (!other) other = candidate;
    }
    return other.value_or(kind);
}

void enterIdlePriority()
{
    thread_local const bool lowered = [] {
        // Test runs on a machine that other programs keep busy ask for normal
        // priority: idle work there gets no processor at all, however long a
        // test waits for it.
        if (qEnvironmentVariable("OVRA_BACKGROUND_PRIORITY") == u"normal") return false;
        sched_param param{};
        const bool cpu = ::sched_setscheduler(0, SCHED_IDLE, &param) == 0;
        constexpr int kWhoThread = 1; // IOPRIO_WHO_PROCESS, which names a thread by its id
        constexpr int kClassIdle = 3;
        constexpr int kClassShift = 13;
        const bool io = ::syscall(SYS_ioprio_set, kWhoThread, 0, kClassIdle << kClassShift) == 0;
        return cpu && io;
    }();
    Q_UNUSED(lowered);
}

namespace {

// Whether the calling thread was lowered (idle scheduling or a raised nice
// value): its loop's helpers must not take the processor from the user either.
bool runsLowered()
{
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
    return ::sched_getscheduler(0) == SCHED_IDLE || (errno == 0 && nice > 0);
}

QThreadPool& loopPool(bool lowered)
{
    return *pools().loops[lowered ? 1 : 0];
}

// How many helpers the loops' pool got.
int loopHelperCount(bool lowered)
{
    return pools().loopHelpers[lowered ? 1 : 0];
}

void forEachOn(QThreadPool& pool, int threads, qsizetype count, bool idle,
               const std::function<void(qsizetype)>& body)
{
    if (count <= 0) return;
    auto next = std::make_shared<std::atomic<qsizetype>>(0);
    const auto drain = [next, count, &body] {
        for (qsizetype i = next->fetch_add(1); i < count; i = next->fetch_add(1))
            body(i);
    };
    std::vector<QFuture<void>> helpers;
    const qsizetype wanted = std::min<qsizetype>(qsizetype(threads) - 1, count - 1);
    for (qsizetype t = 0; t < wanted; ++t) {
        auto helper = drain;
        if (idle)
            helpers.push_back(run(pool, detail::lowered(std::move(helper))));
        else
            helpers.push_back(run(pool, std::move(helper)));
    }
    drain();
    // `body` lives on the caller's frame, so every helper must be done with it.
    // Waiting for one still queued runs it here, where being cancelled it
    // returns at once: the loop never waits for a free pool thread.
    for (QFuture<void>& helper : helpers) {
        cancel(helper);
        helper.waitForFinished();
    }
}

} // namespace

void forEach(QThreadPool& pool, int threads, qsizetype count,
             const std::function<void(qsizetype)>& body)
{
    forEachOn(pool, threads, count, false, body);
}

void forEach(Pool kind, qsizetype count, const std::function<void(qsizetype)>& body)
{
    forEachOn(pool(kind), threadCount(kind), count, isIdle(kind), body);
}

void forEach(int threads, qsizetype count, const std::function<void(qsizetype)>& body)
{
    const bool lowered = runsLowered();
    QThreadPool& pool = loopPool(lowered);
    threads = threads > 0 ? threads : cores();
    const QCoreApplication* app = QCoreApplication::instance();
    // With no helper to be had the caller does the whole loop, even the GUI
    // thread: a loop that waited for helpers would wait for ever.
    if (count <= 0 || !app || QThread::currentThread() != app->thread() ||
        loopHelperCount(lowered) == 0)
        return forEachOn(pool, threads, count, lowered, body);
    // The GUI thread reads no file, so it takes no part: it waits for helpers
    // alone (a test that asks the index directly), on a count rather than on
    // their futures, since waiting for a queued task would run it here.
    auto next = std::make_shared<std::atomic<qsizetype>>(0);
    QSemaphore done;
    const qsizetype helpers = std::min<qsizetype>(threads, count);
    for (qsizetype t = 0; t < helpers; ++t) {
        (void)run(pool, [next, count, &body, &done] {
            for (qsizetype i = next->fetch_add(1); i < count; i = next->fetch_add(1))
                body(i);
            done.release();
        });
    }
    done.acquire(int(helpers));
}

void TaskSet::cancelAll()
{
    for (QFuture<void>& future : m_running)
        cancel(future);
}

void TaskSet::cancelAndWait()
{
    cancelAll();
    for (QFuture<void>& future : m_running)
        future.waitForFinished();
    m_running.clear();
}

bool TaskSet::isEmpty()
{
    forgetFinished();
    return m_running.empty();
}

void TaskSet::forgetFinished()
{
    std::erase_if(m_running, [](const QFuture<void>& future) { return future.isFinished(); });
}

} // namespace ovra::background
