#include "support/FixtureFiles.h"
#include "support/OutsideFolder.h"
#include "support/TestHome.h"

#include "platform/UserFile.h"
#include "platform/content/ExtractHelper.h"
#include "platform/content/ExtractProtocol.h"
#include "platform/content/TextExtractor.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QScopeGuard>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

using namespace ovra;
using namespace ovra::content;

namespace {

bool kernelHasSeccomp()
{
    return ::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) >= 0;
}

int landlockVersion()
{
    constexpr unsigned kAskVersion = 1;
    return int(::syscall(SYS_landlock_create_ruleset, nullptr, 0, kAskVersion));
}

// A helper started here, its standard input (a socket, as the app's) and
// output ours, with `variable` (NAME=VALUE) added to this process's environment
// when given.
class StartedHelper {
public:
    explicit StartedHelper(const std::string& variable = {})
    {
        int in[2];
        int out[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) return;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<char*> environment;
        for (char** entry = environ; *entry; ++entry)
            environment.push_back(*entry);
        std::string added = variable;
        if (!added.empty()) environment.push_back(added.data());
        environment.push_back(nullptr);
        std::string program = OVRA_EXTRACT_PROGRAM;
        char* argv[] = {program.data(), nullptr};
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv, environment.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_input = in[1];
        m_output = out[0];
    }
    ~StartedHelper()
    {
        closeInput();
        if (m_output >= 0) ::close(m_output);
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    StartedHelper(const StartedHelper&) = delete;
    StartedHelper& operator=(const StartedHelper&) = delete;

    pid_t pid() const { return m_pid; }
    // Whether it says it has loaded, its first byte.
    bool isReady()
    {
        char ready = 0;
        return ::read(m_output, &ready, 1) == 1 && ready == protocol::kReady;
    }
    int input() const { return m_input; }
    void closeInput()
    {
        if (m_input >= 0) ::close(m_input);
        m_input = -1;
    }

    // What it writes until it closes its output.
    QByteArray output()
    {
        QByteArray all;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(m_output, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) all.append(buffer, n);
        return all;
    }

    // Its wait status, once it has ended.
    int end()
    {
        closeInput();
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
};

// The value of a line of /proc/PID/status, such as "Seccomp".
QByteArray statusLine(pid_t pid, const QByteArray& name)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(name + ':')) return line.mid(name.size() + 1).trimmed();
    return {};
}

// What a folder holds, each entry with its size, modification time and bytes.
QStringList stateOf(const QString& folder)
{
    QStringList state;
    for (const QString& name : test::entriesIn(folder)) {
        const QString path = folder + u'/' + name;
        struct stat st {};
        ::lstat(path.toUtf8().constData(), &st);
        state << QStringLiteral("%1 %2 %3.%4 %5")
                     .arg(name)
                     .arg(st.st_size)
                     .arg(st.st_mtim.tv_sec)
                     .arg(st.st_mtim.tv_nsec)
                     .arg(QString::fromLatin1(test::contentOf(path).toHex()));
    }
    return state;
}

} // namespace

// Code that a hostile file runs inside a helper gets nowhere: each change to
// the user's files, the network, a program or the app is refused, or ends
// the helper, and nothing on disk has changed.
TEST(ExtractSandbox, WhatAParserTakenOverTriesIsRefusedOrEndsTheHelper)
{
    if (!kernelHasSeccomp() && landlockVersion() < 6)
        GTEST_SKIP() << "this kernel has no system-call filter";
    test::TestHome home;
    const QString kept = home.writeFile(QStringLiteral("Documents/kept.txt"), "the user's words");
    const QString folder = home.path(QStringLiteral("Documents"));
    const QStringList before = stateOf(folder);

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    // A descriptor the app's own parent left open for writing, as a launcher's log.
    const int leftOpen = ::open(kept.toUtf8().constData(), O_WRONLY | O_APPEND);
    ASSERT_GE(leftOpen, 0);
    const std::vector<QString> attempts = {
        QStringLiteral("write-fd %1").arg(leftOpen),
        QStringLiteral("create ") + folder + QStringLiteral("/new.txt"),
        QStringLiteral("create ") + home.root() + QStringLiteral("/new.txt"),
        QStringLiteral("write ") + kept,
        QStringLiteral("remove ") + kept,
        QStringLiteral("connect %1").arg(ntohs(address.sin_port)),
        QStringLiteral("exec /bin/true"),
        // Were it not refused, the signal would end this test program.
        QStringLiteral("kill-app"),
    };
    for (const QString& attempt : attempts) {
        StartedHelper helper(std::string(protocol::kEscapeEnv) + '=' + attempt.toStdString());
        ASSERT_GT(helper.pid(), 0);
        helper.closeInput(); // it has nothing to serve
        const QByteArray said = helper.output();
        const int status = helper.end();
        const bool isRefused =
            WIFEXITED(status) && WEXITSTATUS(status) == 0 && said.startsWith("refused ");
        const bool isEnded = WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS;
        EXPECT_TRUE(isRefused || isEnded) << qPrintable(attempt) << ": " << said.constData();
    }

    ::close(leftOpen);
    EXPECT_EQ(stateOf(folder), before);
    EXPECT_FALSE(QFile::exists(home.path(QStringLiteral("new.txt"))));
    EXPECT_LT(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC), 0);
    EXPECT_EQ(errno, EAGAIN);
    ::close(listener);
}

// The file system rule set grants no folder of the user's: a helper taken over
// by a file cannot open another one of the home, of the temporary folders or
// of anywhere else, which the app did not hand it.
TEST(ExtractSandbox, AHelperOpensNoFileOfTheUsersThatItWasNotHanded)
{
    if (landlockVersion() < 1) GTEST_SKIP() << "this kernel has no Landlock";
    test::TestHome home;
    QTemporaryDir temporary(QStringLiteral("/tmp/ovra-sandbox-test-XXXXXX"));
    ASSERT_TRUE(temporary.isValid());
    const test::OutsideFolder elsewhere;
    std::vector<QString> files = {
        home.writeFile(QStringLiteral("Documents/private note.txt"), "the user's words"),
        temporary.filePath(QStringLiteral("download.txt"))};
    QFile download(files.back());
    ASSERT_TRUE(download.open(QIODevice::WriteOnly));
    download.write("secret");
    download.close();
    if (elsewhere.isValid())
        files.push_back(elsewhere.writeFile(QStringLiteral("shared.txt"), "secret"));
    for (const QString& file : files) {
        StartedHelper helper(std::string(protocol::kEscapeEnv) + "=read " + file.toStdString());
        helper.closeInput();
        const QByteArray said = helper.output();
        helper.end();
        EXPECT_TRUE(said.startsWith("refused")) << qPrintable(file) << ": " << said.constData();
    }
}

// A helper's standard error is a pipe of the app's, not the app's own: with the
// app's log a file it appends to (`ovra >> log 2>&1`), a helper taken over can
// neither cut it, nor move in it, nor take its appending away, nor write over
// it. What a helper says reaches the log through the app.
TEST(ExtractSandbox, AHelperCannotChangeTheAppsStandardError)
{
    test::TestHome home;
    const QString logPath = home.writeFile(QStringLiteral("session-errors"), "the app's log\n");
    const int log = ::open(QFile::encodeName(logPath).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(log, 0);
    const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(::dup2(log, STDERR_FILENO), STDERR_FILENO);
    const auto restore = qScopeGuard([&] {
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        ::close(log);
    });
    const QString document = home.writeFile(QStringLiteral("a.txt"), "words");
    const UserFile::AllowOnThisThread directReads; // asked here as a pool thread would
    for (const char* attempt : {"truncate-fd 2", "seek-fd 2", "clear-append-fd 2", "write-fd 2"}) {
        qputenv(protocol::kEscapeEnv, attempt);
        ExtractHelper::Options options;
        options.program = QStringLiteral(OVRA_EXTRACT_PROGRAM);
        // It tries instead of serving: no helper is ready, and nothing is read.
        ExtractHelper helper(options);
        EXPECT_EQ(helper.extract(document, TextFormat::Plain).outcome,
                  ExtractedText::Outcome::Unreadable);
    }
    qunsetenv(protocol::kEscapeEnv);
    ::fsync(STDERR_FILENO);
    EXPECT_TRUE(test::contentOf(logPath).startsWith("the app's log\n"));
    EXPECT_TRUE(::fcntl(STDERR_FILENO, F_GETFL) & O_APPEND);
}

// A file in a folder that is none of the places where the user's files usually
// lie (a folder pinned under /srv, a share, another disk) is read all the
// same: the app hands the helper the file it opened.
TEST(ExtractSandbox, AFileOutsideTheUsersFoldersIsReadFromWhatTheAppHands)
{
    const test::OutsideFolder elsewhere;
    if (!elsewhere.isValid()) GTEST_SKIP() << "no folder could be made outside the user's places";
    test::TestHome home;
    const UserFile::AllowOnThisThread directReads; // asked here as a pool thread would
    const QString note = elsewhere.writeFile(QStringLiteral("note.txt"), "apricot harvest");
    const QString paper = elsewhere.path() + QStringLiteral("/paper.pdf");
    test::PdfSpec spec;
    spec.pageTexts = {QStringLiteral("Quarterly")};
    ASSERT_TRUE(test::writePdf(paper, spec));
    ExtractHelper::Options options;
    options.program = QStringLiteral(OVRA_EXTRACT_PROGRAM);
    ExtractHelper helper(options);
    const ExtractedText text = helper.extract(note, TextFormat::Plain);
    EXPECT_EQ(text.outcome, ExtractedText::Outcome::Text);
    EXPECT_EQ(text.text, QByteArray("apricot harvest"));
    const ExtractedText pdf = helper.extract(paper, TextFormat::Pdf);
    EXPECT_EQ(pdf.outcome, ExtractedText::Outcome::Text);
    EXPECT_TRUE(pdf.text.contains("Quarterly")) << pdf.text.constData();
    EXPECT_EQ(helper.restarts(), 0);
}

// A helper at work runs without new privileges and under its filter.
TEST(ExtractSandbox, AWorkingHelperIsConfined)
{
    test::TestHome home;
    StartedHelper helper;
    ASSERT_GT(helper.pid(), 0);
    ASSERT_TRUE(helper.isReady());
    EXPECT_EQ(statusLine(helper.pid(), "NoNewPrivs"), "1");
    if (kernelHasSeccomp()) {
        EXPECT_EQ(statusLine(helper.pid(), "Seccomp"), "2");
    }
}

// Every document of the fuzzing corpus reads the same in a helper, in its
// sandbox, as in this process; and a request the corpus holds ends the helper
// as it always did, by its own exit.
TEST(ExtractSandbox, TheCorpusReadsTheSameInTheSandbox)
{
    test::TestHome home;
    const UserFile::AllowOnThisThread directReads;
    const TextExtractor inProcess;
    ExtractHelper::Options options;
    options.program = QStringLiteral(OVRA_EXTRACT_PROGRAM);
    ExtractHelper helper(options);
    const QDir corpus(QStringLiteral(OVRA_TEST_CORPUS));
    int documents = 0;
    for (const auto& [target, suffix] : {std::pair{"html", "html"},
                                         {"rtf", "rtf"},
                                         {"docx", "docx"},
                                         {"odt", "odt"},
                                         {"pdf", "pdf"}}) {
        const QDir folder(corpus.filePath(QString::fromLatin1(target)));
        for (const QString& name : folder.entryList(QDir::Files)) {
            // A known fault's input, which stalls a reader by design.
            if (name.endsWith(QStringLiteral(".skip")) ||
                folder.exists(name + QStringLiteral(".skip")))
                continue;
            const QString path = home.writeFile(
                QStringLiteral("%1-%2.%3")
                    .arg(QString::fromLatin1(target), name, QString::fromLatin1(suffix)),
                test::contentOf(folder.filePath(name)));
            const TextFormat format = textFormatForFileName(path);
            const ExtractedText expected = inProcess.extract(path, format);
            const ExtractedText read = helper.extract(path, format);
            EXPECT_EQ(read.outcome, expected.outcome) << qPrintable(path);
            EXPECT_EQ(read.isTruncated, expected.isTruncated) << qPrintable(path);
            EXPECT_EQ(read.text, expected.text) << qPrintable(path);
            ++documents;
        }
    }
    EXPECT_GT(documents, 10);
    EXPECT_EQ(helper.restarts(), 0);

    const QDir requests(corpus.filePath(QStringLiteral("extract_requests")));
    for (const QString& name : requests.entryList(QDir::Files)) {
        StartedHelper started;
        ASSERT_TRUE(started.isReady());
        const QByteArray request = test::contentOf(requests.filePath(name));
        ASSERT_EQ(::write(started.input(), request.constData(), std::size_t(request.size())),
                  ssize_t(request.size()));
        started.closeInput();
        started.output();
        const int status = started.end();
        EXPECT_TRUE(WIFEXITED(status)) << qPrintable(name) << " ended by signal "
                                       << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }
}
