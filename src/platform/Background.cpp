#include "Background.h"
#include "Threads.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QMessageLogContext>
#include <QSemaphore>
#include <QString>
#include <QThread>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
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

// Where a message goes once the watch has looked at it: the handler ours
// replaced. It is filled before any message can reach ours, and a message
// that comes between Qt taking ours and this taking the one replaced goes to
// standard error as Qt's default would write it, never to a null handler.
void writeToStandardError(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
}
std::atomic<QtMessageHandler> passOn{&writeToStandardError};

// The refusal seen by the watch of this thread, while one lives.
thread_local bool watching = false;
thread_local QString lastRefusal;
// What Qt starts threads for while startQtThreads runs on this thread.
thread_local const char* qtNeedsThreadsFor = nullptr;

// The status of an app that the system gives no thread Qt cannot do without.
constexpr int kNoQtThread = 2;

void noteRefusedStarts(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (qtNeedsThreadsFor && message.startsWith(kNoThread)) {
        std::fprintf(stderr,
                     "Ovra cannot start: the system gives it no thread for %s (too many processes "
                     "are running for this user).\n",
                     qtNeedsThreadsFor);
        std::fflush(stderr);
        std::_Exit(kNoQtThread);
    }
    // A refusal seen by a watch is said by whoever handles it, once a pool.
    if (watching && message.startsWith(kNoThread)) {
        lastRefusal = message;
        return;
    }
    passOn.load(std::memory_order_acquire)(type, context, message);
}

// Installed once, for good: one taken out again could be replaced meanwhile
// by a handler another part installed, which taking ours out would drop.
void watchStarts()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        passOn.store(qInstallMessageHandler(noteRefusedStarts), std::memory_order_release);
    });
}

} // namespace

namespace detail {

StartWatch::StartWatch()
{
    watchStarts();
    watching = true;
    lastRefusal.clear();
}

StartWatch::~StartWatch()
{
    watching = false;
}

bool StartWatch::wasRefused() const
{
    return !lastRefusal.isEmpty();
}

QString StartWatch::refusal() const
{
    return lastRefusal;
}

} // namespace detail

void startQtThreads(const char* what, const std::function<void()>& start)
{
    watchStarts();
    qtNeedsThreadsFor = what;
    start();
    qtNeedsThreadsFor = nullptr;
}

int keepThreads(QThreadPool& pool, int count, const char* what)
{
    pool.setExpiryTimeout(-1);
    pool.setMaxThreadCount(count);
    // Each start-up task holds its thread until all are started, so each start
    // makes a new thread instead of handing the task to an idle one.
    auto started = std::make_shared<QSemaphore>();
    int made = 0;
    int asked = 0;
    QString why;
    while (asked < count && why.isEmpty()) {
        if (threads::isRefused()) {
            why = QStringLiteral("refused for a test");
            break;
        }
        const detail::StartWatch watch;
        pool.start([started] { started->acquire(); });
        ++asked;
        if (watch.wasRefused())
            why = watch.refusal();
        else
            ++made;
    }
    started->release(asked);
    // A thread that could not be made stays counted as busy for good; a
    // pool that may make no more hands every later task to one it has.
    pool.setMaxThreadCount(std::max(asked, 1));
    if (made > 0 && made < count) {
        const QByteArray reason = why.toLocal8Bit();
        threads::logNoThread(what, reason.constData(), "it runs with the threads it has");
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

// Every pool, made once by the first thread to ask for any, with no thread
// yet: a pool makes a thread when a task finds none free, on the thread that
// asks, and keeps it for good. A thread starts at its maker's priority, so
// idle work asks no pool of normal priority (a loop's helpers come from the
// loops' pool of the caller's priority). Never destroyed: a pool outliving
// the application object is harmless, whereas one destroyed during exit could
// wait on a thread that static destructors already tore down. Every owner
// waits for its own work.
struct Pools {
    std::array<QThreadPool*, kKinds> kinds{};
    // The loops' helpers, one pool for callers at normal priority and one whose
    // threads lower themselves for good: an unprivileged thread cannot take
    // back a priority it gave up, so a helper never changes back and forth. A
    // core each: how many a loop takes is its caller's count, and a loop asked
    // for from the GUI thread runs on helpers alone.
    std::array<QThreadPool*, 2> loops{};
};

QThreadPool* newPool(int threads, const char* name)
{
    auto* pool = new QThreadPool;
    pool->setObjectName(QString::fromLatin1(name));
    pool->setMaxThreadCount(threads);
    // A thread that ended would have to be made again for a later task, and
    // the system may refuse it then.
    pool->setExpiryTimeout(-1);
    return pool;
}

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
        for (std::size_t i = 0; i < kKinds; ++i)
            pools.kinds[i] = newPool(threadCount(Pool(i)), names[i]);
        for (QThreadPool*& loops : pools.loops)
            loops = newPool(cores(), "the helpers of parallel loops");
        return pools;
    }();
    return made;
}

// How many threads the system refused each pool. Qt counts a thread it could
// not make as busy for good, so a pool makes at most its size less these, and
// one whose every thread was refused runs nothing.
struct Refusals {
    std::mutex mutex;
    std::unordered_map<const QThreadPool*, int> threads;
};

Refusals& refusals()
{
    // Never destroyed, as the pools.
    static auto* const refused = new Refusals;
    return *refused;
}

// Whether any thread was ever refused: the common case asks no lock.
std::atomic<bool> anyRefused{false};

bool isSpent(const QThreadPool& pool)
{
    if (!anyRefused.load(std::memory_order_acquire)) return false;
    Refusals& refused = refusals();
    const std::lock_guard lock(refused.mutex);
    const auto counted = refused.threads.find(&pool);
    return counted != refused.threads.end() &&
           counted->second >= std::max(1, pool.maxThreadCount());
}

QByteArray nameOf(const QThreadPool& pool)
{
    const QString name = pool.objectName();
    return name.isEmpty() ? QByteArrayLiteral("a pool of threads") : name.toLatin1();
}

// Counts one more refused thread of `pool`, saying so the first time: the
// ones after it come as the pool asks again for the same task, moments later.
void noteRefusal(QThreadPool& pool, const QString& why)
{
    Refusals& refused = refusals();
    int count = 0;
    {
        const std::lock_guard lock(refused.mutex);
        count = ++refused.threads[&pool];
        anyRefused.store(true, std::memory_order_release);
    }
    if (count > 1) return;
    const QByteArray what = nameOf(pool);
    const QByteArray reason = why.toLocal8Bit();
    threads::logNoThread(what.constData(), reason.constData(),
                         "it runs with the threads it gets; with none, its work goes to another "
                         "pool, or is not done");
}

std::optional<Pool> kindOf(const QThreadPool& pool)
{
    for (std::size_t i = 0; i < kKinds; ++i)
        if (pools().kinds[i] == &pool) return Pool(i);
    return std::nullopt;
}

// The pool that takes over work handed to `pool` once it has no thread left:
// one of ours of the same priority that has some, since the work was made for
// that priority (idle work lowers the thread it runs on for good).
QThreadPool* standInFor(const QThreadPool& pool)
{
    const std::optional<Pool> kind = kindOf(pool);
    if (!kind) return nullptr;
    const Pool by = servedBy(*kind);
    if (by == *kind || !hasThreads(by) || isIdle(by) != isIdle(*kind)) return nullptr;
    return pools().kinds[std::size_t(by)];
}

} // namespace

namespace detail {

bool handOn(QThreadPool& pool, QRunnable* task, int priority, const QString& refusal)
{
    QThreadPool* on = &pool;
    QString why = refusal;
    // Each refusal costs a pool a thread for good, so this ends.
    for (;;) {
        noteRefusal(*on, why);
        if (isSpent(*on)) on = standInFor(*on);
        if (!on) return false;
        const StartWatch watch;
        on->start(task, priority);
        if (!watch.wasRefused()) return true;
        why = watch.refusal();
    }
}

} // namespace detail

QThreadPool& pool(Pool kind)
{
    return *pools().kinds[std::size_t(kind)];
}

bool hasThreads(Pool kind)
{
    return !isSpent(pool(kind));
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
    if (count <= 0 || !app || QThread::currentThread() != app->thread() || isSpent(pool))
        return forEachOn(pool, threads, count, lowered, body);
    // The GUI thread reads no file, so it takes no part: it waits for helpers
    // alone (a test that asks the index directly), on a count rather than on
    // their futures, since waiting for a queued task would run it here.
    auto next = std::make_shared<std::atomic<qsizetype>>(0);
    QSemaphore done;
    const auto drain = [next, count, &body] {
        for (qsizetype i = next->fetch_add(1); i < count; i = next->fetch_add(1))
            body(i);
    };
    int started = 0;
    for (qsizetype t = 0; t < std::min<qsizetype>(threads, count); ++t) {
        const QFuture<void> helper = run(pool, [drain, &done] {
            drain();
            done.release();
        });
        // A helper no thread will run answers at once as cancelled.
        if (!helper.isCanceled()) ++started;
    }
    // Any one helper does the whole loop; with none, the caller does.
    if (started == 0) drain();
    done.acquire(started);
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
