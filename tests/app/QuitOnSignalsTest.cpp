#include "app/QuitOnSignals.h"
#include "app/OvraApplication.h"
#include "platform/Background.h"
#include "platform/UserFile.h"
#include "platform/content/ContentIndex.h"
#include "services/TextIndexFile.h"
#include "support/ChildProcesses.h"
#include "support/FixtureFiles.h"
#include "support/TestHome.h"
#include "support/Wait.h"

#include <QApplication>
#include <QByteArray>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ovra;

namespace {

constexpr int kScreenshots = 1000;
constexpr int kWaitMs = int(test::kPatience.count());

// Entries in the saved text index; -1 while there is no file.
int savedTexts(const QString& path)
{
    if (!QFile::exists(path)) return -1;
    const UserFile::AllowOnThisThread
        directReads; // the app's file, read here as a pool thread would
    return int(TextIndexFile::readJson(path).entries.size());
}

QProcessEnvironment offscreen()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

// Waits, with the app running, until `isBusy` holds; false when the app ended
// or the guard ran out first.
bool waitUntil(const QProcess& app, const std::function<bool()>& isBusy)
{
    return test::eventually([&] { return isBusy() || app.state() != QProcess::Running; }) &&
           isBusy() && app.state() == QProcess::Running;
}

} // namespace

// A quit must not wait for the work it interrupts: the first indexing of the
// home, the reading of documents' words, the recognition of screenshots.
TEST(QuitOnSignals, SigtermEndsTheAppWhateverItIsDoing)
{
    // The files of ours below are read and saved here, as a pool thread would.
    const UserFile::AllowOnThisThread directReads;
    test::TestHome home;
    const QByteArray blank = test::pngBytes(400, 300);
    for (int i = 0; i < 300; ++i)
        home.writeFile(QStringLiteral("Pictures/Screenshot from 2024-03-02 %1.png").arg(i), blank);
    for (int folder = 0; folder < 60; ++folder) {
        for (int i = 0; i < 100; ++i)
            home.writeFile(QStringLiteral("Documents/f%1/note %2.txt").arg(folder).arg(i),
                           QByteArray("minutes of meeting ") +
                               QByteArray::number(folder * 100 + i));
    }
    const QString contents = home.path(QStringLiteral(".cache/Ovra/content-index.sqlite"));
    const QString texts = home.path(QStringLiteral(".local/share/Ovra/text-index.json"));
    struct Moment {
        const char* what;
        std::function<bool()> isBusy;
    };
    // "Starting" is the moment the process runs at all: a signal that comes
    // before the app has set its handler ends it the system's way, which is
    // as much a quit as the app's own.
    const Moment moments[] = {
        {"starting", [] { return true; }},
        {"reading documents", [&] { return QFile::exists(contents); }},
        {"recognising text", [&] { return QFile::exists(texts); }},
    };
    for (const Moment& moment : moments) {
        QProcess app;
        app.setProcessEnvironment(offscreen());
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(OVRA_APP_BINARY), {});
        ASSERT_TRUE(app.waitForStarted());
        ASSERT_TRUE(waitUntil(app, moment.isBusy)) << moment.what;

        QElapsedTimer quitting;
        quitting.start();
        ::kill(pid_t(app.processId()), SIGTERM);
        ASSERT_TRUE(app.waitForFinished(kWaitMs)) << moment.what;
        std::printf("quit while %s: %lld ms\n", moment.what,
                    static_cast<long long>(quitting.elapsed()));
        const bool quitByItself = app.exitStatus() == QProcess::NormalExit && app.exitCode() == 0;
        const bool endedBySignal =
            app.exitStatus() == QProcess::CrashExit && app.exitCode() == SIGTERM;
        EXPECT_TRUE(quitByItself || (std::strcmp(moment.what, "starting") == 0 && endedBySignal))
            << moment.what << ": status " << app.exitStatus() << ", code " << app.exitCode();
    }
    // What the quits cut short left every file whole.
    EXPECT_GE(savedTexts(texts), 0);
    content::ContentIndex::Options options;
    options.databasePath = contents;
    const content::ContentIndex index(options);
    EXPECT_TRUE(index.isOpen());
}

// A desktop's logout sends SIGTERM: the app quits as when its window closes,
// and the recognised text not yet saved reaches the disk.
TEST(QuitOnSignals, SigtermQuitsCleanlyAndSavesWhatIsPending)
{
    test::TestHome home;
    const QByteArray blank = test::pngBytes(400, 300);
    for (int i = 0; i < kScreenshots; ++i)
        home.writeFile(QStringLiteral("Pictures/Screenshot from 2024-03-01 %1.png").arg(i), blank);
    const QString textIndex = home.path(QStringLiteral(".local/share/Ovra/text-index.json"));

    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(OVRA_APP_BINARY), {});
    ASSERT_TRUE(app.waitForStarted());

    // The first save comes after a fixed number of results; the recognition
    // goes on, and what it finds next is pending when the signal comes.
    QElapsedTimer waited;
    waited.start();
    int firstSave = -1;
    test::eventually([&] {
        return (firstSave = savedTexts(textIndex)) >= 0 || app.state() != QProcess::Running;
    });
    ASSERT_GT(firstSave, 0);
    // Half the time the first save took (a slow build takes longer for each
    // result) lets more results in without waiting for the run to end.
    QThread::msleep(std::max<qint64>(300, waited.elapsed() / 2));

    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(kWaitMs));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_GT(savedTexts(textIndex), firstSave);
}

namespace {

constexpr char kNoThreadsRole[] = "an app the system gives no threads";

// The app's own start, after which the system gives it no thread: Qt's
// drawing threads are made, as the app's main makes them, and every pool,
// helper and thread of ours gets none.
[[noreturn]] void runAppTheSystemGivesNoThreads()
{
    const test::TestHome home;
    // Qt's own threads come first, as in the app's main: on a desktop the
    // accessibility bridge makes the session bus's there, which Qt waits for
    // and cannot do without.
    (void)QDBusConnection::sessionBus();
    QThreadPool& drawing = *QThreadPool::globalInstance();
    background::keepThreads(drawing, drawing.maxThreadCount(), "drawing");
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) ::_exit(3);
    // Ended as the app's main ends it, with what it holds left to the kernel.
    auto* app = new OvraApplication;
    {
        const QuitOnSignals quitOnSignals;
        app->showWindow();
        const char ready = 'r';
        if (::write(test::kHandedPipe, &ready, 1) != 1) ::_exit(4);
        QApplication::exec();
    }
    app->finishForExit();
    ::_exit(0);
}

// Whom the app runs as: root is above any limit on processes, so then the
// user nobody; none when there is none.
std::optional<std::pair<uid_t, gid_t>> limitedUser()
{
    if (::geteuid() != 0) return std::pair{::getuid(), ::getgid()};
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) return std::nullopt;
    return std::pair{nobody->pw_uid, nobody->pw_gid};
}

// The wait status of a child once it ended; none when it had not within the
// patience, and it is killed.
std::optional<int> endOf(pid_t child)
{
    int status = 0;
    if (test::eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; }))
        return status;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return std::nullopt;
}

// Whether `fd` has something to read (or was closed) within the patience.
bool readable(int fd)
{
    pollfd wait{fd, POLLIN, 0};
    return ::poll(&wait, 1, kWaitMs) == 1;
}

// The app's program started as `user` with no process to be had at all, its
// standard error on `errorEnd`.
pid_t startAppWithNoProcesses(std::pair<uid_t, gid_t> user, const QString& home, int errorEnd)
{
    const std::string folder = QFile::encodeName(home).toStdString();
    std::vector<std::string> environment{"QT_QPA_PLATFORM=offscreen",
                                         "HOME=" + folder,
                                         "XDG_CONFIG_HOME=" + folder + "/config",
                                         "XDG_DATA_HOME=" + folder + "/data",
                                         "XDG_CACHE_HOME=" + folder + "/cache",
                                         "XDG_RUNTIME_DIR=" + folder};
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = OVRA_APP_BINARY;
    char* argv[] = {program.data(), nullptr};
    const rlimit none{0, 0};
    const pid_t child = ::fork();
    if (child != 0) return child;
    // Only what a forked child of a program with threads may call, up to the exec.
    if (::dup2(errorEnd, STDERR_FILENO) < 0) ::_exit(127);
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(user.second) != 0 || ::setuid(user.first) != 0))
        ::_exit(127);
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) ::_exit(127);
    ::execve(program.c_str(), argv, envp.data());
    ::_exit(127);
}

} // namespace

// Under a limit on the user's processes the app runs with what it got, and a
// desktop's logout still ends it: no wait on the way out waits for work that no
// thread will run. Where not even Qt gets the threads it waits for (its session
// bus's, its drawing's), the app says so in a line and ends instead of waiting.
TEST(QuitOnSignals, SigtermEndsAnAppTheSystemGivesNoThreads)
{
    if (test::roleOfThisProcess() == kNoThreadsRole) runAppTheSystemGivesNoThreads();
    const std::optional<std::pair<uid_t, gid_t>> user = limitedUser();
    if (!user)
        GTEST_SKIP() << "no user without privileges to run the app as: root is above "
                        "every limit on processes";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray path = QFile::encodeName(folder.path());
    ASSERT_EQ(::chown(path.constData(), user->first, user->second), 0);

    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t app =
        test::startThisProgramAs("QuitOnSignals.SigtermEndsAnAppTheSystemGivesNoThreads",
                                 kNoThreadsRole, path, user->first, user->second, ready[1]);
    ::close(ready[1]);
    ASSERT_GT(app, 0);
    char byte = 0;
    const bool isReady = readable(ready[0]) && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!isReady) {
        const std::optional<int> status = endOf(app);
        if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 127)
            GTEST_SKIP() << "this process cannot become another user";
        FAIL() << "the app never showed its window";
    }
    ::kill(app, SIGTERM);
    const std::optional<int> status = endOf(app);
    ASSERT_TRUE(status) << "SIGTERM did not end the app";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;

    int error[2];
    ASSERT_EQ(::pipe2(error, O_CLOEXEC), 0);
    const pid_t drawless = startAppWithNoProcesses(*user, folder.path(), error[1]);
    ::close(error[1]);
    ASSERT_GT(drawless, 0);
    QByteArray said;
    char chunk[512];
    for (ssize_t n = 1; n > 0 && readable(error[0]);)
        if ((n = ::read(error[0], chunk, sizeof chunk)) > 0) said.append(chunk, n);
    ::close(error[0]);
    const std::optional<int> drawlessStatus = endOf(drawless);
    ASSERT_TRUE(drawlessStatus) << "an app that cannot draw did not end: " << said.toStdString();
    EXPECT_TRUE(WIFEXITED(*drawlessStatus) && WEXITSTATUS(*drawlessStatus) == 2)
        << "status " << *drawlessStatus << ": " << said.toStdString();
    EXPECT_EQ(said.count('\n'), 1) << said.toStdString();
    EXPECT_TRUE(said.contains("too many processes")) << said.toStdString();
}
