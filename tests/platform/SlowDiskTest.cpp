#include "ContentFixtures.h"
#include "platform/UserFile.h"
#include "support/ChildProcesses.h"
#include "support/FixtureFiles.h"
#include "support/QtApp.h"
#include "support/TestHome.h"
#include "support/Wait.h"

#include "platform/FileTime.h"
#include "platform/UniformType.h"
#include "platform/content/ContentIndex.h"
#include "platform/content/ContentIndexer.h"
#include "platform/content/ExtractHelper.h"
#include "platform/content/ExtractProtocol.h"
#include "platform/metadata/ContentAttributes.h"
#include "platform/metadata/MetadataIndex.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace ovra;
using namespace ovra::content;

namespace {

using test::stampsOf;

// A FIFO that stands for a disk that has stopped answering: a read of it waits
// until the gate is opened (its last writer, ours, gone), then ends at once.
class Gate {
public:
    explicit Gate(const QString& path)
        : m_path(path)
    {
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) == 0)
            m_writer = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    }
    ~Gate() { open(); }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    bool isShut() const { return m_writer >= 0; }
    QString path() const { return m_path; }
    void open()
    {
        if (m_writer >= 0) ::close(m_writer);
        m_writer = -1;
    }

private:
    QString m_path;
    int m_writer = -1;
};

// Makes the helpers started while it lives wait at `gate` before any work on a
// file of the given name, as a read of a slow disk waits.
class StallingHelpers {
public:
    StallingHelpers(const char* stallOn, const Gate& gate)
    {
        qputenv(protocol::kStallOnEnv, stallOn);
        qputenv(protocol::kStallGateEnv, QFile::encodeName(gate.path()));
    }
    ~StallingHelpers()
    {
        qunsetenv(protocol::kStallOnEnv);
        qunsetenv(protocol::kStallGateEnv);
    }
};

// A program of the system's, started for a test and killed with this.
class Program {
public:
    Program(std::vector<std::string> args, int input = -1)
    {
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (::posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program()
    {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// A FUSE file system of the test's (tests/fakes/stallfs.py) over `root`,
// whose reads of files named stall-* wait at a gate as a disk that stopped
// answering does. Where FUSE cannot be mounted it says why.
class StallingFileSystem {
public:
    StallingFileSystem(const QString& root, const QString& mountPoint, const Gate& gate)
        : m_mountPoint(mountPoint)
        , m_log(mountPoint + QStringLiteral(".log"))
    {
        std::vector<std::string> args = {"/usr/bin/python3", OVRA_TEST_STALLFS,
                                         QFile::encodeName(root).toStdString(),
                                         QFile::encodeName(mountPoint).toStdString(),
                                         QFile::encodeName(gate.path()).toStdString()};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO,
                                         QFile::encodeName(m_log).constData(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (m_pid <= 0) {
            m_whyNot = QStringLiteral("python3 cannot be started");
            return;
        }
        int status = 0;
        const bool settled = test::eventually([&] {
            if (isMounted()) return true;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) m_pid = -1;
            return m_pid < 0;
        });
        if (!settled || m_pid < 0) {
            QFile log(m_log);
            const QByteArray said = log.open(QIODevice::ReadOnly)
                                        ? log.readAll().trimmed().split('\n').last()
                                        : QByteArray();
            m_whyNot = QStringLiteral("FUSE cannot be mounted here (%1)")
                           .arg(said.isEmpty() ? QStringLiteral("no mount appeared")
                                               : QString::fromUtf8(said));
        }
    }
    ~StallingFileSystem()
    {
        if (m_pid <= 0) return;
        // Ended first, so a read still waiting at the gate fails rather than
        // holding up the unmount.
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        std::vector<std::string> args = {"fusermount3", "-u", "-z",
                                         QFile::encodeName(m_mountPoint).toStdString()};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t unmount = -1;
        if (::posix_spawnp(&unmount, argv[0], nullptr, nullptr, argv.data(), environ) == 0)
            ::waitpid(unmount, nullptr, 0);
    }
    StallingFileSystem(const StallingFileSystem&) = delete;
    StallingFileSystem& operator=(const StallingFileSystem&) = delete;

    std::optional<QString> whyNot() const { return m_whyNot; }

private:
    bool isMounted() const
    {
        struct stat mount {};
        struct stat parent {};
        const QByteArray path = QFile::encodeName(m_mountPoint);
        return ::stat(path.constData(), &mount) == 0 &&
               ::stat(QByteArray(path + "/..").constData(), &parent) == 0 &&
               mount.st_dev != parent.st_dev;
    }

    QString m_mountPoint;
    QString m_log;
    pid_t m_pid = -1;
    std::optional<QString> m_whyNot;
};

ExtractHelper::Clock::duration drivenTime{0};
ExtractHelper::Clock::time_point drivenNow()
{
    return ExtractHelper::Clock::time_point(drivenTime);
}

class SlowDiskTest : public ::testing::Test {
protected:
    ContentIndex::Options options(std::chrono::milliseconds stallRetry) const
    {
        ContentIndex::Options o;
        o.threads = 1;
        o.usesHelpers = true;
        o.helperProgram = QStringLiteral(OVRA_EXTRACT_PROGRAM);
        // Short, so a file held at the gate overruns soon; a helper's wait at
        // the gate costs it no processor, so a busy machine does not matter.
        o.helperDeadline = std::chrono::milliseconds(300);
        o.stallRetry = stallRetry;
        return o;
    }

    test::TestHome m_home;
};

} // namespace

// Of a helper's waits, only a blocked read of a file it opened (or an
// uninterruptible one) is the disk's: a helper asleep, or waiting on its
// request pipe, has stalled on its own account.
TEST(ExtractHelperDeadlineTest, AWaitOnTheDiskIsToldFromTheHelpersOwnWaits)
{
    constexpr std::chrono::milliseconds kBudget{300};
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const Gate gate(folder.filePath(QStringLiteral("disk")));
    ASSERT_TRUE(gate.isShut());
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    const Program onDisk({"head", "-c", "1", QFile::encodeName(gate.path()).toStdString()});
    const Program onPipe({"head", "-c", "1"}, pipe[0]);
    const Program asleep({"sleep", "1000"});
    ::close(pipe[0]);
    for (const Program* program : {&onDisk, &onPipe, &asleep}) {
        ASSERT_GT(program->pid(), 0);
        ASSERT_TRUE(test::eventually([&] { return test::processState(program->pid()) == 'S'; }));
    }
    const auto overrunsOnDisk = [&](const Program& program) {
        const ExtractHelper::Deadline deadline(program.pid(), kBudget, -1, &drivenNow);
        drivenTime += std::chrono::seconds(1);
        EXPECT_EQ(deadline.left().count(), 0);
        EXPECT_FALSE(deadline.wasStopped());
        return deadline.wasHeldByDisk();
    };
    EXPECT_TRUE(overrunsOnDisk(onDisk));
    EXPECT_FALSE(overrunsOnDisk(onPipe));
    EXPECT_FALSE(overrunsOnDisk(asleep));
    ::close(pipe[1]);
}

// A file whose helper waited on the disk past its deadline is not recorded,
// neither as rejected nor as read: it waits out its back-off, and the next run
// (or a later try) reads it once the disk answers. The files after it in the
// helper's batch are read by a new helper.
TEST_F(SlowDiskTest, AFileHeldUpByTheDiskIsNotRecordedAndIsReadOnceTheDiskAnswers)
{
    const UserFile::AllowOnThisThread directReads;
    Gate gate(m_home.path(QStringLiteral("disk")));
    ASSERT_TRUE(gate.isShut());
    const QStringList files = {
        m_home.writeFile(QStringLiteral("slow.txt"), "quince from a sleepy disk"),
        m_home.writeFile(QStringLiteral("after.txt"), "quince read by the next helper"),
    };
    const StallingHelpers stalling("slow.txt", gate);
    {
        ContentIndex index(options(std::chrono::hours(1)));
        const ContentIndex::UpdateResult first = index.update(stampsOf(files));
        EXPECT_EQ(first.stalled, 1u);
        EXPECT_EQ(first.rejected, 0u);
        EXPECT_EQ(first.read, 1u);
        ASSERT_TRUE(first.retryIn.has_value());
        EXPECT_GT(*first.retryIn, std::chrono::minutes(30));
        EXPECT_EQ(index.fileCount(), 1u);
        EXPECT_EQ(index.matchingPaths(u"quince", false), QSet<QString>({files[1]}));

        // Within its back-off the file is left alone, even with the disk back.
        gate.open();
        const ContentIndex::UpdateResult soon = index.update(stampsOf(files));
        EXPECT_EQ(soon.read + soon.stalled, 0u);
        EXPECT_EQ(soon.unchanged, 1u);
    }
    // Nothing of the stall was kept: the next start reads the file.
    ContentIndex later(options(std::chrono::hours(1)));
    const ContentIndex::UpdateResult next = later.update(stampsOf(files));
    EXPECT_EQ(next.read, 1u);
    EXPECT_EQ(next.stalled, 0u);
    EXPECT_FALSE(next.retryIn.has_value());
    EXPECT_EQ(later.matchingPaths(u"sleepy", false), QSet<QString>({files[0]}));
}

// A file that stalls at every try is tried a bounded number of times in one
// run, each after a longer wait, then left out for that run; a change to it
// starts its tries afresh.
TEST_F(SlowDiskTest, AFileThatStallsEveryTimeIsLeftOutOfTheRunAfterItsTries)
{
    const UserFile::AllowOnThisThread directReads;
    const Gate gate(m_home.path(QStringLiteral("disk")));
    ASSERT_TRUE(gate.isShut());
    const QString slow = m_home.writeFile(QStringLiteral("slow.txt"), "medlar");
    const StallingHelpers stalling("slow.txt", gate);
    ContentIndex index(options(std::chrono::milliseconds(20)));
    int stalls = 0;
    std::optional<std::chrono::milliseconds> lastWait;
    for (std::optional<std::chrono::milliseconds> wait = std::chrono::milliseconds(0); wait;) {
        // Past the back-off, on the clock the index counts it on.
        const auto due = std::chrono::steady_clock::now() + *wait;
        ASSERT_TRUE(test::eventually([&] { return std::chrono::steady_clock::now() >= due; }));
        const ContentIndex::UpdateResult result = index.update(stampsOf({slow}));
        EXPECT_EQ(result.rejected, 0u);
        EXPECT_EQ(result.read, 0u);
        stalls += int(result.stalled);
        if (result.stalled && result.retryIn) {
            if (lastWait) {
                EXPECT_GT(*result.retryIn, *lastWait);
            }
            lastWait = result.retryIn;
        }
        wait = result.retryIn;
        ASSERT_LE(stalls, ContentIndex::kStallTries);
    }
    EXPECT_EQ(stalls, ContentIndex::kStallTries);
    const ContentIndex::UpdateResult leftOut = index.update(stampsOf({slow}));
    EXPECT_EQ(leftOut.read + leftOut.stalled, 0u);
    EXPECT_EQ(index.fileCount(), 0u);

    m_home.writeFile(QStringLiteral("slow.txt"), "medlar, edited");
    EXPECT_EQ(index.update(stampsOf({slow})).stalled, 1u);
}

// The indexer tries a file that stalled again by itself once its back-off has
// passed: its words arrive once the disk answers, with nothing else changing.
TEST_F(SlowDiskTest, TheIndexerFindsAStalledFilesWordsOnceTheDiskAnswers)
{
    const UserFile::AllowOnThisThread directReads;
    test::ensureApp();
    Gate gate(m_home.path(QStringLiteral("disk")));
    ASSERT_TRUE(gate.isShut());
    m_home.writeFile(QStringLiteral("Documents/slow.txt"), "a tamarind at last");
    m_home.writeFile(QStringLiteral("Documents/quick.txt"), "a tamarind at once");
    const StallingHelpers stalling("slow.txt", gate);
    auto contents = std::make_shared<ContentIndex>(options(std::chrono::milliseconds(500)));
    md::MetadataIndex::Options indexOptions;
    indexOptions.contentIndex = contents;
    md::MetadataIndex index(indexOptions);
    index.ensureScopes({m_home.path(QStringLiteral("Documents"))});
    ContentIndexer indexer(index, contents);
    QSignalSpy finished(&indexer, &ContentIndexer::finished);
    const auto found = [&] {
        const md::MetadataIndex::Results results =
            index.query(md::Query::parse(u"kMDItemTextContent == \"tamarind\"cdw"),
                        {m_home.path(QStringLiteral("Documents"))}, md::Attr::FSName);
        QStringList names;
        for (std::size_t i = 0; i < results.count(); ++i)
            names << results.path(i).section(u'/', -1);
        names.sort();
        return names;
    };
    indexer.start();
    ASSERT_TRUE(test::eventually([&] { return found() == QStringList{"quick.txt"}; }));
    // The helper waits at the gate again at each try, until the disk answers.
    ASSERT_TRUE(test::eventually([&] { return finished.size() >= 2; }));
    EXPECT_EQ(found(), QStringList{"quick.txt"});
    gate.open();
    EXPECT_TRUE(test::eventually([&] {
        return found() == QStringList({"quick.txt", "slow.txt"});
    }));
}

// Attributes read in a helper held up by the disk are no answer: the file is
// not taken as read, so it is never cached as having none. Through the index,
// its folder is listed again after a back-off, and the attributes arrive once
// the disk answers, with nothing else changing.
TEST_F(SlowDiskTest, AMediaFilesAttributesArriveOnceTheDiskAnswers)
{
    const UserFile::AllowOnThisThread directReads;
    Gate gate(m_home.path(QStringLiteral("disk")));
    ASSERT_TRUE(gate.isShut());
    const QString song = m_home.writeFile(QStringLiteral("Music/song.wav"), test::wavBytes(2.5));
    const StallingHelpers stalling("song.wav", gate);
    ExtractHelper::Options helperOptions;
    helperOptions.program = QStringLiteral(OVRA_EXTRACT_PROGRAM);
    helperOptions.deadline = std::chrono::milliseconds(300);
    HelperPool helpers(helperOptions);
    const auto read = md::ContentReader::readInHelper(
        {{song, UniformType::forFileName(QStringLiteral("song.wav"))}}, helpers, nullptr);
    ASSERT_EQ(read.size(), 1u);
    ASSERT_TRUE(read.front().has_value());
    EXPECT_TRUE(read.front()->isHeldByDisk);
    EXPECT_EQ(read.front()->attributes, md::ContentAttributes{});

    md::MetadataIndex::Options options;
    options.helpers = &helpers;
    options.stallRetry = std::chrono::milliseconds(500);
    md::MetadataIndex index(options);
    const QStringList music = {m_home.path(QStringLiteral("Music"))};
    index.ensureScopes(music);
    const auto longSongs = [&] {
        return index.query(md::Query::parse(u"kMDItemDurationSeconds > 2"), music, md::Attr::FSName)
            .count();
    };
    EXPECT_EQ(longSongs(), 0u);
    gate.open();
    EXPECT_TRUE(test::eventually([&] { return longSongs() == 1u; }));
}

// For real: a file on a FUSE file system whose read does not answer past the
// helper's deadline (a network home, a disk waking up) is not recorded, and
// its words are found once the file system answers.
TEST_F(SlowDiskTest, AFileOnAFileSystemThatStopsAnsweringIsReadOnceItAnswers)
{
    const UserFile::AllowOnThisThread directReads;
    Gate gate(m_home.path(QStringLiteral("disk")));
    ASSERT_TRUE(gate.isShut());
    m_home.writeFile(QStringLiteral("store/stall-notes.txt"), "persimmon on a network home");
    m_home.writeFile(QStringLiteral("store/plain.txt"), "persimmon nearby");
    const QString mountPoint = m_home.makeFolder(QStringLiteral("mnt"));
    const StallingFileSystem fileSystem(m_home.path(QStringLiteral("store")), mountPoint, gate);
    if (const std::optional<QString> why = fileSystem.whyNot()) GTEST_SKIP() << why->toStdString();
    const QStringList files = {mountPoint + QStringLiteral("/stall-notes.txt"),
                               mountPoint + QStringLiteral("/plain.txt")};
    ContentIndex index(options(std::chrono::milliseconds(50)));
    const ContentIndex::UpdateResult first = index.update(stampsOf(files));
    EXPECT_EQ(first.stalled, 1u);
    EXPECT_EQ(first.rejected, 0u);
    EXPECT_EQ(index.matchingPaths(u"persimmon", false), QSet<QString>({files[1]}));
    ASSERT_TRUE(first.retryIn.has_value());

    gate.open();
    const auto due = std::chrono::steady_clock::now() + *first.retryIn;
    ASSERT_TRUE(test::eventually([&] { return std::chrono::steady_clock::now() >= due; }));
    const ContentIndex::UpdateResult retried = index.update(stampsOf(files));
    EXPECT_EQ(retried.read, 1u);
    EXPECT_EQ(retried.stalled, 0u);
    EXPECT_EQ(index.matchingPaths(u"persimmon", false), QSet<QString>({files[0], files[1]}));
}

namespace {

std::atomic<std::int64_t> signalledClock{0};
ExtractHelper::Clock::time_point signalledNow()
{
    return ExtractHelper::Clock::time_point(std::chrono::nanoseconds(signalledClock.load()));
}

std::atomic_bool signalled{false};
void noteSignal(int)
{
    signalled = true;
}

// Whether a thread of this process waits in poll.
bool isPolling(pid_t thread)
{
    QFile syscall(QStringLiteral("/proc/self/task/%1/syscall").arg(thread));
    if (!syscall.open(QIODevice::ReadOnly)) return false;
    const long call = syscall.readAll().split(' ').front().toLong();
    return call == SYS_poll || call == SYS_ppoll;
}

} // namespace

// A signal that cuts the wait for a reply short is no failure of the helper,
// even when the look at the helper that follows sets errno on its way (here
// its output is a descriptor that is not open).
TEST(ExtractHelperReadTest, ASignalDuringTheWaitIsNotTakenForAFailure)
{
    struct sigaction handler {};
    handler.sa_handler = &noteSignal;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &handler, &previous), 0);
    const Program asleep({"sleep", "1000"});
    ASSERT_GT(asleep.pid(), 0);
    ASSERT_TRUE(test::eventually([&] { return test::processState(asleep.pid()) == 'S'; }));
    int reply[2];
    ASSERT_EQ(::pipe2(reply, O_CLOEXEC), 0);
    constexpr int kNotOpen = 1 << 20;
    const ExtractHelper::Deadline deadline(asleep.pid(), std::chrono::hours(1), kNotOpen,
                                           &signalledNow);
    std::atomic<pid_t> reader{0};
    std::atomic<ExtractHelper::ReadResult> result{ExtractHelper::ReadResult::Cancelled};
    std::thread reading([&] {
        reader = pid_t(::syscall(SYS_gettid));
        HelperReply answer;
        result = ExtractHelper::readReply(reply[0], protocol::RequestKind::Text,
                                          ExtractHelper::file(1, QStringLiteral("a.txt")), 64,
                                          deadline, {}, answer);
    });
    ASSERT_TRUE(test::eventually([&] { return reader != 0 && isPolling(reader); }));
    // Past a poll slice, so the deadline looks at the helper once the poll ends.
    signalledClock += std::chrono::nanoseconds(std::chrono::seconds(1)).count();
    ::syscall(SYS_tgkill, ::getpid(), pid_t(reader), SIGUSR1);
    // The reply comes after the signal was taken, so the poll was cut short.
    ASSERT_TRUE(test::eventually([] { return signalled.load(); }));
    const char header[protocol::kResponseHeaderBytes] = {char(ExtractedText::Outcome::Text), 0};
    EXPECT_EQ(::write(reply[1], header, sizeof header), ssize_t(sizeof header));
    reading.join();
    EXPECT_EQ(result, ExtractHelper::ReadResult::Done);
    ::close(reply[0]);
    ::close(reply[1]);
    ::sigaction(SIGUSR1, &previous, nullptr);
}
