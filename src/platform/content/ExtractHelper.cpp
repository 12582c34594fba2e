#include "ExtractHelper.h"

#include "ExtractProtocol.h"
#include "HelperStarts.h"
#include "platform/Threads.h"
#include "platform/UserFile.h"

#include <QByteArray>
#include <QDebug>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ovra::content {
namespace {

using Clock = ExtractHelper::Clock;
using Outcome = ExtractedText::Outcome;

// Beyond the extractor's own time budget, which is checked only between pages.
constexpr std::chrono::milliseconds kDeadlineGrace{2000};
// Recognising the text of a scanned PDF's first pages takes seconds a page on a
// busy machine.
constexpr std::chrono::milliseconds kSlowDeadline{60000};
// Loading a helper's libraries on a busy machine is not a file's fault, so it
// has a time of its own.
constexpr std::chrono::seconds kStartTimeout{20};
// How often a wait for the helper looks at the cancellation flag, and at most
// how often a deadline looks at the helper.
constexpr int kPollSliceMs = 50;
constexpr std::chrono::milliseconds kPollSlice{kPollSliceMs};
// The pipe a helper answers through holds a thumbnail's pixels whole (a
// 320-pixel picture is 400 kB), so the helper writes its reply in one go and
// the app reads it at one wake-up, not at each 64 kB the default pipe holds.
// It is the most an unprivileged process may ask for by default; where the
// system allows less, the pipe keeps its size.
constexpr int kReplyPipeBytes = 1 << 20;
// The most a drain of a helper's log takes at once: what a pipe holds by default.
constexpr std::size_t kDrainBytes = 64 * 1024;

// A write to a helper that just died raises SIGPIPE, which would end the app:
// the signal is held back for this thread and any pending one taken away.
class SigpipeBlock {
public:
    SigpipeBlock()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
    }
    ~SigpipeBlock()
    {
        const timespec none{0, 0};
        while (sigtimedwait(&m_pipe, nullptr, &none) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }

private:
    sigset_t m_pipe;
    sigset_t m_previous;
};

using ReadResult = ExtractHelper::ReadResult;

// Reads exactly `size` bytes, giving up once the deadline is spent or when
// cancelled, and relays what the helper says on `log` meanwhile. What the
// helper wrote in time is taken even when this thread, starved itself, looks
// only after the deadline. The deadline is looked at after each wait and
// before the read, while what the helper wrote in the meantime still waits in
// the pipe: a helper held up by a slow reader is not a slow helper.
ReadResult readFully(int fd, char* data, std::size_t size, const ExtractHelper::Deadline& deadline,
                     const ExtractHelper::Cancel& cancelled, HelperLog* log)
{
    long long left = deadline.left().count();
    while (size > 0) {
        if (cancelled()) return ReadResult::Cancelled;
        pollfd pfds[2] = {{fd, POLLIN, 0}, {log ? log->fd() : -1, POLLIN, 0}};
        const int ready = ::poll(pfds, 2, int(std::min<long long>(left, kPollSliceMs)));
        // Looking at the helper opens and reads its files under /proc, which
        // may set errno: what the poll said is kept first.
        const bool isPollFailed = ready < 0 && errno != EINTR;
        if (ready > 0 && pfds[1].revents != 0) log->drain();
        left = deadline.left().count();
        if (isPollFailed) return ReadResult::Failed;
        const bool hasReply = ready > 0 && pfds[0].revents != 0;
        if (ready >= 0 && !hasReply && left <= 0) return ReadResult::Overran;
        if (!hasReply) continue;
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return ReadResult::Failed;
        data += n;
        size -= std::size_t(n);
    }
    return ReadResult::Done;
}

// The processor time all a helper's threads have had, read through its CPU
// clock: one system call, where its stat file is an open, a read and a parse.
std::optional<std::chrono::nanoseconds> processorTime(pid_t pid)
{
    clockid_t clock{};
    timespec spent{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &spent) != 0)
        return std::nullopt;
    return std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec);
}

// The start of a helper's file under /proc (`stat`, `schedstat`), ended by a
// NUL, in `text`; false when it cannot be read.
template <std::size_t N> bool readProcessFile(pid_t pid, const char* name, char (&text)[N])
{
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/%s", int(pid), name);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = ::read(fd, text, N - 1);
    ::close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    return true;
}

// The scheduler's state of a helper: R runnable, S or D waiting on something
// other than the processor (a file, a lock), T stopped (a job control signal)
// or t (a debugger); nothing when it cannot be read.
std::optional<char> schedulerState(pid_t pid)
{
    char text[512];
    if (!readProcessFile(pid, "stat", text)) return std::nullopt;
    // The program's name, in parentheses, may hold anything: the state is
    // the field after its last parenthesis.
    const char* fields = std::strrchr(text, ')');
    char state = 0;
    if (!fields || std::sscanf(fields + 1, " %c", &state) != 1) return std::nullopt;
    return state;
}

// Whether a helper waiting interruptibly is blocked in a read of a file it
// was handed: a FUSE or network file system that is slow to answer waits so,
// where a local disk's wait is uninterruptible. Its standard streams are the
// app's socket and pipes, never a file. False when it cannot be told (its system call file
// needs the right to trace it).
bool isReadingAFile(pid_t pid)
{
    char text[160];
    if (!readProcessFile(pid, "syscall", text)) return false;
    long call = -1;
    unsigned long descriptor = 0;
    if (std::sscanf(text, "%ld %lx", &call, &descriptor) != 2) return false;
    const bool isRead = call == SYS_read || call == SYS_pread64 || call == SYS_readv ||
                        call == SYS_preadv || call == SYS_preadv2;
    return isRead && descriptor > STDERR_FILENO && descriptor < (1UL << 31);
}

// A helper killed while the kernel holds it in a file system's request (a FUSE
// or network file system that does not answer) ends only once that request
// does: the kill is at once, its end is not. Such a helper is reaped later, at
// the next start or stop of any helper, so no thread of the app waits on a disk.
class Reaper {
public:
    // Waits for a killed helper while it is on its way out; one that the
    // disk holds is left for later.
    static void reap(pid_t pid)
    {
        reapEnded();
#ifdef SYS_pidfd_open
        const int ended = int(::syscall(SYS_pidfd_open, pid, 0));
#else
        const int ended = -1;
#endif
        std::optional<Clock::time_point> heldSince;
        for (;;) {
            const pid_t reaped = ::waitpid(pid, nullptr, WNOHANG);
            if (reaped < 0 && errno == EINTR) continue;
            if (reaped != 0) break; // ended, or not ours
            if (schedulerState(pid) != 'D') {
                heldSince.reset();
            } else if (!heldSince) {
                heldSince = Clock::now();
            } else if (Clock::now() - *heldSince >= kHeldByDisk) {
                qWarning("content: a helper killed while it waited on the disk ends when "
                         "the disk answers");
                const std::lock_guard lock(mutex());
                held().push_back(pid);
                break;
            }
            pollfd end{ended, POLLIN, 0};
            ::poll(ended >= 0 ? &end : nullptr, ended >= 0 ? 1 : 0, kPollSliceMs);
        }
        if (ended >= 0) ::close(ended);
    }

    static void reapEnded()
    {
        const std::lock_guard lock(mutex());
        std::erase_if(held(), [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
    }

private:
    // A killed helper that a local disk holds ends within milliseconds.
    static constexpr std::chrono::milliseconds kHeldByDisk{500};
    static std::mutex& mutex()
    {
        static std::mutex lock;
        return lock;
    }
    static std::vector<pid_t>& held()
    {
        static auto* pids = new std::vector<pid_t>;
        return *pids;
    }
};

// How long a helper's main thread has waited, runnable, for a processor: the
// second figure of its schedstat file; nothing when it cannot be read.
std::optional<std::chrono::nanoseconds> queuedTime(pid_t pid)
{
    char text[96];
    if (!readProcessFile(pid, "schedstat", text)) return std::nullopt;
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    if (std::sscanf(text, "%llu %llu", &running, &waiting) != 2) return std::nullopt;
    return std::chrono::nanoseconds(waiting);
}

// What a thread runs at, which a helper takes from the thread that starts it.
struct Priority {
    int policy = 0;
    int nice = 0;
    int io = 0;
    friend bool operator==(const Priority&, const Priority&) = default;
};

Priority priorityOfThisThread()
{
    constexpr int kWhoThread = 1; // IOPRIO_WHO_PROCESS, which names a thread by its id
    const auto thread = pid_t(::syscall(SYS_gettid));
    return {::sched_getscheduler(0), ::getpriority(PRIO_PROCESS, id_t(thread)),
            int(::syscall(SYS_ioprio_get, kWhoThread, thread))};
}

// Helpers are started from threads that last as long as the process: a helper
// has the kernel kill it when the thread that started it ends (see launch),
// and the pools' threads end after a while idle while a helper
// lives on in its pool. A helper runs at the priority of the thread that asked
// for it (idle work's helpers at idle priority), which a thread can give up
// but never take back: each priority asked at has a starter of its own, made
// by the first thread that asks at it, so it runs at that priority too.
class HelperStarter {
public:
    // None when no thread could be made for it: the helper is not started, and
    // the next start tries again. Only a start makes one (`make`).
    static HelperStarter* forThisThread(bool make = true)
    {
        static std::mutex mutex;
        static auto* starters = new std::vector<HelperStarter*>;
        const Priority priority = priorityOfThisThread();
        // A child forked from the app (a test's) has none of its threads.
        const pid_t process = ::getpid();
        const std::lock_guard lock(mutex);
        for (HelperStarter* starter : *starters)
            if (starter->m_process == process && starter->m_priority == priority) return starter;
        if (!make) return nullptr;
        auto* starter = new HelperStarter(priority);
        // Refused, it is said as the start's refusal, once (see HelperStarts).
        std::optional<std::thread> thread = threads::start(
            "starting helpers", "the helper is not started", [starter] { starter->serve(); },
            threads::Refusal::unsaid);
        if (!thread) {
            delete starter;
            return nullptr;
        }
        thread->detach();
        starters->push_back(starter);
        return starter;
    }

    // Runs `start` on the starting thread and answers what it answered.
    int run(std::function<int()> start)
    {
        std::packaged_task<int()> task(std::move(start));
        std::future<int> answer = task.get_future();
        {
            const std::lock_guard lock(m_mutex);
            m_work.push_back(std::move(task));
        }
        m_wake.notify_one();
        return answer.get();
    }

private:
    // Never destroyed and never joined: the thread must outlive every helper it
    // started, and it ends with the process.
    explicit HelperStarter(Priority priority)
        : m_priority(priority)
    {
    }

    void serve()
    {
        // A helper forked here must run none of the app's signal handlers
        // before it has put them back to their defaults (see launch).
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        while (true) {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_work.empty(); });
            std::packaged_task<int()> task = std::move(m_work.front());
            m_work.pop_front();
            lock.unlock();
            task();
        }
    }

    const pid_t m_process = ::getpid();
    const Priority m_priority;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::packaged_task<int()>> m_work;
};

// What a helper is started with, all made before the fork: the child of a
// process of many threads may make only async-signal-safe calls.
struct Launch {
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* environment = nullptr;
    int input = -1;   // the helper's standard input
    int output = -1;  // its standard output
    int errors = -1;  // its standard error
    pid_t app = 0;    // the process that forks it
    int failure = -1; // where the child writes why it could not become the helper
};

// Makes `fd` the child's `target`, left open by the exec.
bool redirect(int fd, int target)
{
    if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
    return ::dup2(fd, target) == target;
}

// The forked child's way to the helper program. Its death signal is set here,
// before the exec, so that a helper stopped anywhere, even in the dynamic
// loader before its main, ends with the app: the kernel kills it when the
// thread that forked it ends, which a starter does only with the app. An app
// that ended before that took hold has left the child to another parent.
[[noreturn]] void becomeHelper(const Launch& launch)
{
    int error = 0;
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        error = errno;
    } else if (::getppid() != launch.app) {
        ::_exit(127);
    } else if (!redirect(launch.input, STDIN_FILENO) || !redirect(launch.output, STDOUT_FILENO) ||
               !redirect(launch.errors, STDERR_FILENO)) {
        error = errno;
    } else {
        // Nothing of the app's but these three reaches the helper: a
        // descriptor the app inherited open across exec (its own log, as a
        // launcher's `>> file`) would let it write where no rule looks. The
        // helper closes the rest again where the kernel lacks this.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        // Not the app's handlers, ignored signals (SIGPIPE) or blocked ones
        // (every signal, on the starter's thread): the helper's own defaults.
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        for (int number = 1; number < NSIG; ++number)
            ::sigaction(number, &byDefault, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(launch.program, launch.argv, launch.environment);
        error = errno;
    }
    while (::write(launch.failure, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

std::string argument(std::int64_t value)
{
    return std::to_string(value);
}

// The helper's command line: its program, its limits and the app it belongs to.
std::vector<std::string> helperArguments(const ExtractHelper::Options& options)
{
    const ExtractLimits& limits = options.limits;
    const auto deadlineSeconds = std::chrono::duration_cast<std::chrono::seconds>(
                                     std::max(options.deadline, options.slowDeadline))
                                         .count() *
                                     2 +
                                 1;
    return {
        options.program.toStdString(),
        protocol::kMemoryLimit,
        argument(options.memoryLimit),
        protocol::kMaxTextBytes,
        argument(limits.maxTextBytes),
        protocol::kMaxMarkupBytes,
        argument(limits.maxMarkupBytes),
        protocol::kMaxDocumentBytes,
        argument(limits.maxDocumentBytes),
        protocol::kMaxArchiveEntries,
        argument(limits.maxArchiveEntries),
        protocol::kMaxInflatedBytes,
        argument(limits.maxInflatedBytes),
        protocol::kMaxCompressionRatio,
        std::to_string(limits.maxCompressionRatio),
        protocol::kTimeBudgetMs,
        argument(limits.timeBudget.count()),
        protocol::kDeadlineSeconds,
        argument(deadlineSeconds),
        protocol::kAppProcess,
        argument(::getpid()),
    };
}

// Each helper recognises text on its one thread: OpenMP teams of several
// helpers at once would oversubscribe the cores and stall. LLVM's runtime (a
// clang build's) would also bind its thread to a processor at each parallel
// region, a change of the process the sandbox refuses (the runtime then aborts).
constexpr std::array kOpenMpSettings = {"OMP_THREAD_LIMIT=1", "KMP_AFFINITY=disabled"};

// The app's environment with the helpers' OpenMP settings; the strings stay ours.
std::vector<char*> helperEnvironment()
{
    const auto isSet = [](const char* variable) {
        return std::any_of(kOpenMpSettings.begin(), kOpenMpSettings.end(), [&](const char* own) {
            const std::size_t name = std::strchr(own, '=') - own + 1;
            return std::strncmp(variable, own, name) == 0;
        });
    };
    std::vector<char*> environment;
    for (char** variable = environ; *variable; ++variable)
        if (!isSet(*variable)) environment.push_back(*variable);
    for (const char* own : kOpenMpSettings)
        environment.push_back(const_cast<char*>(own));
    environment.push_back(nullptr);
    return environment;
}

// A helper's channels, made before the fork: its standard input a socket (a
// request comes with the files it names), its output and its error pipes, and
// the pipe its child writes to when it could not become the helper. Of each
// pair [0] is the app's end and [1] the helper's, which is closed here once
// the helper is forked. Every end closes on exec but those the child moves
// to 0–2.
struct Channels {
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    int errors[2] = {-1, -1};
    int failure[2] = {-1, -1};

    Channels()
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0 ||
            ::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0 ||
            ::pipe2(failure, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        ::fcntl(output[0], F_SETPIPE_SZ, kReplyPipeBytes);
        m_isOpen = true;
    }
    ~Channels()
    {
        for (int* pair : {input, output, errors, failure})
            for (int end = 0; end < 2; ++end)
                if (pair[end] >= 0) ::close(pair[end]);
    }
    Channels(const Channels&) = delete;
    Channels& operator=(const Channels&) = delete;

    bool isOpen() const { return m_isOpen; }
    void closeHelpersEnds()
    {
        for (int* pair : {input, output, errors, failure}) {
            if (pair[1] >= 0) ::close(pair[1]);
            pair[1] = -1;
        }
    }

private:
    bool m_isOpen = false;
};

// The file a request names; empty for a picture sent whole.
QString pathOf(protocol::RequestKind kind, const QByteArray& file)
{
    const std::string_view path =
        protocol::pathOf(kind, file.constData(), std::size_t(file.size()));
    return QString::fromUtf8(path.data(), qsizetype(path.size()));
}

// The file a request names, for the log.
QString nameOf(protocol::RequestKind kind, const QByteArray& file)
{
    const QString path = pathOf(kind, file);
    return path.isEmpty() ? QStringLiteral("a picture") : path;
}

// Why a file was not read, which is never the file's own failure: nothing is
// kept of it, and each reason is said once in the app's life, not once a file
// at each pass.
enum class Refusal { NotOpened, NotTaken };
void noteRefusal(Refusal refusal, const QString& path, int error)
{
    static std::atomic_bool saidNotOpened{false};
    static std::atomic_bool saidNotTaken{false};
    if (refusal == Refusal::NotOpened && !saidNotOpened.exchange(true))
        qWarning("content: %s could not be opened to be read (%s); files the app cannot open "
                 "are not read, and nothing is kept of them",
                 qPrintable(path), std::strerror(error));
    if (refusal == Refusal::NotTaken && !saidNotTaken.exchange(true))
        qWarning("content: a helper could not take %s; files it cannot take are not read, and "
                 "nothing is kept of them",
                 qPrintable(path));
}

// One request as the app sends it: its bytes, the files it holds (their places
// in the asker's list) and the files they name, opened here to be handed over.
struct Batch {
    QByteArray bytes;
    std::vector<std::size_t> files;
    std::vector<UserFile> opened;

    std::vector<int> descriptors() const
    {
        std::vector<int> fds;
        for (const UserFile& file : opened)
            fds.push_back(file.fd());
        return fds;
    }
};

// Puts into `batch` the files from `next` on that one request holds, opening
// each file they name. A file too large to send is answered Unreadable; one
// that cannot be opened stays NotAsked. Gives the first file left for a later
// request.
std::size_t fillBatch(protocol::RequestKind kind, const std::vector<QByteArray>& files,
                      std::size_t next, std::vector<HelperReply>& replies, Batch& batch)
{
    batch.bytes.clear();
    batch.files.clear();
    batch.opened.clear();
    batch.bytes.append(QByteArray(sizeof(std::uint32_t), '\0'));
    batch.bytes.append(char(kind));
    for (; next < files.size() && batch.files.size() < protocol::kMaxFilesPerRequest; ++next) {
        const QByteArray& file = files[next];
        if (file.isEmpty() || file.size() > qsizetype(protocol::kMaxFileBytes)) {
            replies[next].status = HelperReply::Status::Answered;
            replies[next].outcome = Outcome::Unreadable;
            continue;
        }
        if (std::size_t(batch.bytes.size()) + sizeof(std::uint32_t) + std::size_t(file.size()) >
            protocol::kMaxRequestBytes + sizeof(std::uint32_t))
            break;
        if (protocol::handsFile(kind, std::uint8_t(file.front()))) {
            const QString path = pathOf(kind, file);
            std::optional<UserFile> opened = UserFile::open(path);
            if (!opened) {
                noteRefusal(Refusal::NotOpened, path, errno);
                continue;
            }
            batch.opened.push_back(std::move(*opened));
        }
        const auto length = std::uint32_t(file.size());
        batch.bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
        batch.bytes.append(file);
        batch.files.push_back(next);
    }
    const auto size = std::uint32_t(std::size_t(batch.bytes.size()) - sizeof(std::uint32_t));
    std::memcpy(batch.bytes.data(), &size, sizeof size);
    return next;
}

ExtractedText rejected()
{
    ExtractedText text;
    text.outcome = Outcome::Rejected;
    return text;
}

// What a helper that failed on a file says of it, with the log line that says
// why; nothing when the file is to be tried once more in a new helper.
std::optional<HelperReply::Status> failureOf(ReadResult result,
                                             const ExtractHelper::Deadline& deadline,
                                             bool mayTryAgain, const QString& path)
{
    // A helper stopped (a job control signal, a debugger) past the deadline
    // says nothing of the file: a new helper tries it once more.
    if (result == ReadResult::Overran && deadline.wasStopped() && mayTryAgain) {
        qWarning("content: the helper reading %s was stopped past its deadline; "
                 "a new one tries it again",
                 qPrintable(path));
        return std::nullopt;
    }
    // Held up by the disk (a network home, a disk waking up, heavy swapping),
    // not by the file: no answer to keep, and the asker tries the file again
    // later.
    if (result == ReadResult::Overran && deadline.wasHeldByDisk()) {
        qWarning("content: reading %s waited on the disk past its deadline; it is tried again "
                 "later",
                 qPrintable(path));
        return HelperReply::Status::Stalled;
    }
    if (result == ReadResult::Overran)
        qWarning("content: reading %s took too long; the file is left out until it changes",
                 qPrintable(path));
    else
        qWarning("content: the helper failed on %s; the file is left out until it changes",
                 qPrintable(path));
    return HelperReply::Status::Rejected;
}

} // namespace

HelperLog::HelperLog(int fd, pid_t helper, Sink sink)
    : m_fd(fd)
    , m_sink(std::move(sink))
    , m_windowStart(Clock::now())
{
    if (m_fd < 0)
        m_isClosed = true;
    else
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    if (!m_sink)
        m_sink = [helper](const QByteArray& line) {
            qWarning("ovra-extract[%d]: %s", int(helper), line.constData());
        };
}

HelperLog::~HelperLog()
{
    if (!m_line.isEmpty() || m_isLineCut) pass(Clock::now());
    if (m_leftOut > 0) m_sink(QByteArray::number(qulonglong(m_leftOut)) + " more lines left out");
    if (m_fd >= 0) ::close(m_fd);
}

bool HelperLog::drain(Clock::time_point now)
{
    if (m_isClosed) return false;
    char buffer[4096];
    for (std::size_t taken = 0; taken < kDrainBytes;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return true; // all of it read
        if (n == 0) {
            m_isClosed = true;
            if (!m_line.isEmpty() || m_isLineCut) pass(now);
            return false;
        }
        take(buffer, std::size_t(n), now);
        taken += std::size_t(n);
    }
    return true;
}

void HelperLog::take(const char* bytes, std::size_t size, Clock::time_point now)
{
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\n') {
            pass(now);
        } else if (std::size_t(m_line.size()) >= kMaxLineBytes) {
            m_isLineCut = true;
        } else {
            // A terminal reading the log must not take the helper's bytes for
            // its own commands.
            const bool isControl = (byte < 0x20 && byte != '\t') || byte == 0x7f;
            m_line.append(isControl ? '?' : char(byte));
        }
    }
}

void HelperLog::pass(Clock::time_point now)
{
    QByteArray line = std::exchange(m_line, QByteArray());
    if (std::exchange(m_isLineCut, false)) line.append("...");
    if (now - m_windowStart >= kWindow) {
        if (m_leftOut > 0)
            m_sink(QByteArray::number(qulonglong(m_leftOut)) + " more lines left out");
        m_windowStart = now;
        m_linesInWindow = 0;
        m_leftOut = 0;
    }
    if (m_linesInWindow < kLinesPerWindow) {
        ++m_linesInWindow;
        m_sink(line);
    } else {
        ++m_leftOut;
    }
}

ExtractHelper::ExtractHelper(Options options)
    : m_options(std::move(options))
{
    if (m_options.deadline.count() <= 0)
        m_options.deadline = std::chrono::duration_cast<std::chrono::milliseconds>(
            m_options.limits.timeBudget + kDeadlineGrace);
    if (m_options.slowDeadline.count() <= 0) m_options.slowDeadline = kSlowDeadline;
}

ExtractHelper::~ExtractHelper()
{
    stop();
}

QString ExtractHelper::findProgram()
{
    const QByteArray named = qgetenv("OVRA_EXTRACT");
    if (!named.isEmpty()) return QString::fromLocal8Bit(named);
    return programBeside(QStringLiteral("/proc/self/exe"));
}

QString ExtractHelper::programBeside(const QString& program)
{
    const QFileInfo self(program);
    const QFileInfo beside(self.canonicalFilePath().section(u'/', 0, -2) +
                           QStringLiteral("/ovra-extract"));
    return beside.isFile() && beside.isExecutable() ? beside.filePath() : QString();
}

bool ExtractHelper::start(const Cancel& cancelled)
{
    // After a refusal the system is asked again only once a back-off passed.
    if (!HelperStarts::mayTry()) return false;
    Reaper::reapEnded();
    Channels channels;
    if (!channels.isOpen()) return false;
    std::vector<std::string> args = helperArguments(m_options);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::vector<char*> environment = helperEnvironment();
    const Launch launch{.program = argv[0],
                        .argv = argv.data(),
                        .environment = environment.data(),
                        .input = channels.input[1],
                        .output = channels.output[1],
                        .errors = channels.errors[1],
                        .app = ::getpid(),
                        .failure = channels.failure[1]};
    pid_t pid = -1;
    HelperStarter* starter = HelperStarter::forThisThread();
    const int failed = !starter ? EAGAIN : starter->run([&] {
        pid = ::fork();
        if (pid == 0) becomeHelper(launch);
        return pid < 0 ? errno : 0;
    });
    channels.closeHelpersEnds();
    if (failed) {
        HelperStarts::refused(qPrintable(m_options.program), failed);
        return false;
    }
    HelperStarts::started();
    m_pid = pid;
    m_starter = starter;
    m_toHelper = std::exchange(channels.input[0], -1);
    m_fromHelper = std::exchange(channels.output[0], -1);
    m_log = std::make_unique<HelperLog>(std::exchange(channels.errors[0], -1), pid);
    char ready = 0;
    const bool isReady =
        readFully(m_fromHelper, &ready, 1, Deadline(m_pid, kStartTimeout, m_fromHelper), cancelled,
                  m_log.get()) == ReadResult::Done &&
        ready == protocol::kReady;
    // A child that never became the helper is no start of one.
    int error = 0;
    const bool isExecFailed =
        !isReady && ::read(channels.failure[0], &error, sizeof error) == ssize_t(sizeof error);
    if (isExecFailed)
        qWarning("content: cannot start %s: %s", qPrintable(m_options.program),
                 std::strerror(error));
    else if (m_starts++ > 0)
        ++m_restarts;
    if (!isReady) stop();
    return isReady;
}

void ExtractHelper::stop()
{
    if (m_toHelper >= 0) ::close(m_toHelper);
    if (m_fromHelper >= 0) ::close(m_fromHelper);
    m_toHelper = m_fromHelper = -1;
    if (m_pid > 0) {
        // Killed, not asked: a helper inside a stalled parser would not listen.
        ::kill(m_pid, SIGKILL);
        Reaper::reap(m_pid);
    }
    m_pid = -1;
    // Its last words, whatever the pipe still holds, then the pipe goes.
    if (m_log) m_log->drain();
    m_log.reset();
}

bool ExtractHelper::send(const QByteArray& request, const std::vector<int>& descriptors,
                         const Cancel& cancelled)
{
    const auto sendTo = [&](int helper) {
        return protocol::sendRequest(helper, request.constData(), std::size_t(request.size()),
                                     descriptors);
    };
    // A helper that ended between files (its own alarm) is not this file's fault.
    if (sendTo(m_toHelper)) return true;
    stop();
    if (start(cancelled) && sendTo(m_toHelper)) return true;
    stop();
    return false;
}

QByteArray ExtractHelper::file(std::uint8_t what, const QString& path)
{
    QByteArray bytes = path.toUtf8();
    bytes.prepend(char(what));
    return bytes;
}

std::vector<HelperReply> ExtractHelper::ask(protocol::RequestKind kind,
                                            const std::vector<QByteArray>& files,
                                            const std::atomic_bool* askerCancelled,
                                            const OnReply& onReply)
{
    using Status = HelperReply::Status;
    std::vector<HelperReply> replies(files.size());
    const SigpipeBlock sigpipeBlock;
    const Cancel isCancelled{askerCancelled, m_options.stopped};
    if (m_log) m_log->drain();             // what it said since it was last asked
    std::size_t next = 0;                  // the first file not answered yet
    std::size_t triedAgain = files.size(); // the file given to a new helper after a stop
    Batch batch;
    while (next < files.size()) {
        if (isCancelled()) break;
        const std::size_t after = fillBatch(kind, files, next, replies, batch);
        if (batch.files.empty()) {
            next = after;
            continue;
        }
        if (m_pid <= 0 && !start(isCancelled)) break;
        if (!send(batch.bytes, batch.descriptors(), isCancelled)) break;
        batch.opened.clear(); // the helper holds its own
        next = after;
        for (const std::size_t i : batch.files) {
            const Deadline deadline(m_pid,
                                    kind == protocol::RequestKind::Recognize
                                        ? m_options.slowDeadline
                                        : m_options.deadline,
                                    m_fromHelper);
            HelperReply& reply = replies[i];
            const ReadResult result =
                readReply(m_fromHelper, kind, files[i], m_options.limits.maxTextBytes, deadline,
                          isCancelled, reply, m_log.get());
            if (result == ReadResult::Done) {
                reply.status = Status::Answered;
                if (onReply) {
                    onReply(i, reply);
                    // Handed on: a batch never holds every reply at once.
                    reply.bytes = QByteArray();
                }
                continue;
            }
            reply = {};
            if (result == ReadResult::NotHanded) {
                noteRefusal(Refusal::NotTaken, nameOf(kind, files[i]), 0);
                continue;
            }
            stop();
            if (result == ReadResult::Cancelled) return replies;
            const std::optional<Status> failure =
                failureOf(result, deadline, triedAgain != i, nameOf(kind, files[i]));
            if (!failure) {
                triedAgain = i;
                next = i;
                break;
            }
            reply.status = *failure;
            if (onReply) onReply(i, reply);
            next = i + 1; // the files after it go to a new helper
            break;
        }
    }
    return replies;
}

ExtractHelper::Deadline::Deadline(pid_t helper, std::chrono::milliseconds budget, int fromHelper,
                                  Now now)
    : m_helper(helper)
    , m_budget(budget)
    , m_fromHelper(fromHelper)
    , m_now(now)
    , m_lookedAt(m_now())
{
    if (m_helper <= 0) return;
    if (const std::optional<std::chrono::nanoseconds> processor = processorTime(m_helper))
        m_processorAt = *processor;
    m_queuedAt = queuedTime(m_helper);
}

// Most files are answered within a poll slice, and a look at the helper (its
// processor clock, its stat and schedstat files) costs more than the pipe's
// round trip: it is looked at only once a slice has passed, or when the
// wall clock alone would spend the budget. Working time never outruns the wall
// clock, so until then the budget cannot be spent.
std::chrono::milliseconds ExtractHelper::Deadline::left() const
{
    const Clock::time_point now = m_now();
    const std::chrono::nanoseconds since = now - m_lookedAt;
    if (since < kPollSlice && m_working + since < m_budget)
        return std::chrono::ceil<std::chrono::milliseconds>(m_budget - m_working - since);
    m_lookedAt = now;
    const std::optional<std::chrono::nanoseconds> processor =
        m_helper > 0 ? processorTime(m_helper) : std::nullopt;
    const std::optional<char> state = processor ? schedulerState(m_helper) : std::nullopt;
    m_isStopped = state == 'T' || state == 't';
    const bool isWaiting = m_isStopped || state == 'S' || state == 'D';
    const std::optional<std::chrono::nanoseconds> queuedNow =
        state ? queuedTime(m_helper) : std::nullopt;
    if (!processor || !state) {
        m_working += since; // no helper to look at, or none any more: the wall clock
    } else if (!isWaiting || isReplyWaiting()) {
        // Runnable, it worked only as long as it had the processor. So too
        // while what it wrote waits for the app: whatever it waits on then is
        // the app's doing (a reply larger than the pipe holds waits for the
        // app to read on, which a busy machine may hold back).
        m_working += std::clamp(*processor - m_processorAt, std::chrono::nanoseconds(0), since);
    } else {
        // Waiting on something else, or stopped, the time is its own, less
        // what it spent waiting for a processor before.
        const std::chrono::nanoseconds queued =
            queuedNow && m_queuedAt ? *queuedNow - *m_queuedAt : std::chrono::nanoseconds(0);
        const std::chrono::nanoseconds waited =
            std::clamp(since - queued, std::chrono::nanoseconds(0), since);
        m_working += waited;
        if (state == 'D' || (state == 'S' && isReadingAFile(m_helper))) m_onDisk += waited;
    }
    m_queuedAt = queuedNow;
    if (processor) m_processorAt = *processor;
    return m_working < m_budget ? std::chrono::ceil<std::chrono::milliseconds>(m_budget - m_working)
                                : std::chrono::milliseconds(0);
}

bool ExtractHelper::Deadline::isReplyWaiting() const
{
    int bytes = 0;
    return m_fromHelper >= 0 && ::ioctl(m_fromHelper, FIONREAD, &bytes) == 0 && bytes > 0;
}

ExtractHelper::ReadResult
ExtractHelper::readReply(int fd, protocol::RequestKind kind, const QByteArray& file,
                         std::int64_t maxTextBytes, const Deadline& deadline,
                         const Cancel& cancelled, HelperReply& reply, HelperLog* log)
{
    char header[protocol::kResponseHeaderBytes];
    const ReadResult result = readFully(fd, header, sizeof header, deadline, cancelled, log);
    if (result != ReadResult::Done) return result;
    std::uint32_t byteCount = 0;
    std::memcpy(&byteCount, header + 2, sizeof byteCount);
    if (std::uint8_t(header[0]) == protocol::kNotHanded)
        return byteCount == 0 ? ReadResult::NotHanded : ReadResult::Failed;
    const auto outcome = static_cast<Outcome>(header[0]);
    // Refused before anything is allocated: a helper that says more than the
    // kind can hold is broken or taken over.
    if (outcome > Outcome::Rejected ||
        byteCount >
            protocol::maxReplyBytes(kind, file.constData(), std::size_t(file.size()), maxTextBytes))
        return ReadResult::Failed;
    reply.outcome = outcome;
    reply.flag = header[1] != 0;
    reply.bytes.resize(qsizetype(byteCount));
    return readFully(fd, reply.bytes.data(), byteCount, deadline, cancelled, log);
}

ExtractedText ExtractHelper::extract(const QString& path, TextFormat format,
                                     const std::atomic_bool* cancelled)
{
    const std::vector<HelperReply> replies =
        ask(protocol::RequestKind::Text, {file(std::uint8_t(format), path)}, cancelled);
    const HelperReply& reply = replies.front();
    ExtractedText text;
    switch (reply.status) {
    case HelperReply::Status::Answered:
        text.outcome = reply.outcome;
        text.isTruncated = reply.flag;
        text.text = reply.bytes;
        return text;
    case HelperReply::Status::Rejected: return rejected();
    case HelperReply::Status::NotAsked:
    case HelperReply::Status::Stalled: break;
    }
    text.outcome = Outcome::Unreadable;
    return text;
}

HelperPool::HelperPool(ExtractHelper::Options options)
    : m_options(std::move(options))
{
    m_options.stopped = &m_stopped;
}

void HelperPool::stop()
{
    m_stopped = true;
}

void HelperPool::resume()
{
    m_stopped = false;
}

HelperPool::~HelperPool() = default;

HelperPool& HelperPool::shared()
{
    static HelperPool pool;
    return pool;
}

HelperPool::Lease::Lease(HelperPool& pool, std::unique_ptr<ExtractHelper> helper)
    : m_pool(&pool)
    , m_helper(std::move(helper))
    , m_restartsBefore(m_helper ? m_helper->restarts() : 0)
{
}

HelperPool::Lease::~Lease()
{
    if (!m_helper) return;
    m_pool->m_restarts += std::size_t(m_helper->restarts() - m_restartsBefore);
    const std::lock_guard lock(m_pool->m_mutex);
    m_pool->m_idle.push_back(std::move(m_helper));
}

HelperPool::Lease HelperPool::take()
{
    // A thread with no starter yet has started no helper the pool keeps.
    const void* const starter = HelperStarter::forThisThread(false);
    const std::lock_guard lock(m_mutex);
    if (!m_hasLookedForProgram) {
        m_hasLookedForProgram = true;
        if (m_options.program.isEmpty()) m_options.program = ExtractHelper::findProgram();
        if (m_options.program.isEmpty())
            qWarning("content: no ovra-extract helper found; media, PDF and picture files "
                     "are not read");
    }
    if (m_options.program.isEmpty()) return Lease(*this, nullptr);
    // A helper runs at the priority of the thread that started it: idle work
    // in another's helper would take the processor from the user's, and the
    // user's thumbnails in idle work's would wait behind everything else.
    const auto idle = std::find_if(m_idle.rbegin(), m_idle.rend(), [&](const auto& helper) {
        return helper->m_pid <= 0 || helper->m_starter == starter;
    });
    if (idle != m_idle.rend()) {
        std::unique_ptr<ExtractHelper> helper = std::move(*idle);
        m_idle.erase(std::next(idle).base());
        return Lease(*this, std::move(helper));
    }
    return Lease(*this, std::make_unique<ExtractHelper>(m_options));
}

std::vector<HelperReply> HelperPool::ask(protocol::RequestKind kind,
                                         const std::vector<QByteArray>& files,
                                         const std::atomic_bool* cancelled,
                                         const ExtractHelper::OnReply& onReply)
{
    const Lease helper = take();
    if (!helper) return std::vector<HelperReply>(files.size());
    return helper->ask(kind, files, cancelled, onReply);
}

} // namespace ovra::content
