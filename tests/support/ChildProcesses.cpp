/*
 * Starts this same test program again as a child in a named role, running one test through a gtest
 * filter. The role, an argument and TMPDIR are passed in the environment. One overload forks,
 * changes user and group, then execs. The other uses posix_spawn and can pass an argument. Other
 * helpers read /proc to find a parent's children by command name and a process's state letter, and
 * produce the id of a process that has already ended.
 */
#include "ChildProcesses.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <string>
#include <vector>

#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ovra::test {

namespace {

// A child reads these back through roleOfThisProcess and argumentOfThisProcess.
constexpr char kRoleVariable[] = "OVRA_TEST_ROLE";
constexpr char kArgumentVariable[] = "OVRA_TEST_ROLE_ARGUMENT";

// This program's start in a role: its environment and its arguments.
struct Start {
    // Owns the strings that envp and argv point into, so a Start must stay where it was built
    // while those pointers are in use.
    std::vector<std::string> environment;
    std::vector<char*> envp;
    std::string program = "/proc/self/exe";
    std::string filter;
    std::string brief = "--gtest_brief=1";
    std::vector<char*> argv;

    Start(const char* test, const QByteArray& role, const QByteArray& argument,
          const QByteArray& temporaryFolder)
        : filter(std::string("--gtest_filter=") + test)
    {
        // Every inherited TMPDIR is dropped, so the one added below is the only one.
        for (char** variable = environ; *variable; ++variable)
            if (!QByteArrayView(*variable).startsWith("TMPDIR="))
                environment.emplace_back(*variable);
        environment.push_back("TMPDIR=" + temporaryFolder.toStdString());
        environment.push_back(std::string(kRoleVariable) + '=' + role.toStdString());
        environment.push_back(std::string(kArgumentVariable) + '=' + argument.toStdString());
        // Pointers are taken only after the environment has stopped growing; a reallocation would
        // move the strings and leave them dangling.
        for (std::string& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        // The program, the test filter and brief output, then the null that ends argv.
        argv = {program.data(), filter.data(), brief.data(), nullptr};
    }
};

} // namespace

pid_t startThisProgramAs(const char* test, const QByteArray& role,
                         const QByteArray& temporaryFolder, uid_t user, gid_t group, int pipeEnd)
{
    Start start(test, role, QByteArray(), temporaryFolder);
    // The program by its own name: another user may not follow /proc/self of
    // a process whose owner changed.
    const QByteArray self =
        QFile::encodeName(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    start.program = self.toStdString();
    // program was reassigned, so argv's first pointer must be taken again.
    start.argv.front() = start.program.data();
    const pid_t child = ::fork();
    // The parent returns here with the child's id, or -1 if fork failed.
    if (child != 0) return child;
    // Only what a forked child of a program with threads may call, up to the exec.
    if (pipeEnd >= 0 && ::dup2(pipeEnd, kHandedPipe) < 0) ::_exit(127);
    // Supplementary groups and the group are dropped first; after setuid the process may no longer
    // be allowed to change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0) ::_exit(127);
    ::execve(start.program.c_str(), start.argv.data(), start.envp.data());
    ::_exit(127);
}

pid_t startThisProgramAs(const char* test, const QByteArray& role, const QByteArray& argument,
                         const QByteArray& temporaryFolder, int pipeEnd)
{
    Start start(test, role, argument, temporaryFolder);
    char** argv = start.argv.data();
    char** envp = start.envp.data();
    std::string& program = start.program;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipeEnd >= 0) posix_spawn_file_actions_adddup2(&actions, pipeEnd, kHandedPipe);
    pid_t child = -1;
    // posix_spawn returns an error number rather than setting errno, and any failure becomes -1.
    const int error = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? child : -1;
}

QByteArray roleOfThisProcess()
{
    return qgetenv(kRoleVariable);
}

QByteArray argumentOfThisProcess()
{
    return qgetenv(kArgumentVariable);
}

pid_t endedProcess()
{
    // The child exits at once and is reaped, so the id returned belongs to no living process. The
    // result is -1 if fork or waitpid fails.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    if (child < 0 || ::waitpid(child, nullptr, 0) != child) return -1;
    return child;
}

QStringList childProcesses(const QByteArray& name)
{
    return childProcesses(name, ::getpid());
}

QStringList childProcesses(const QByteArray& name, pid_t parent)
{
    QStringList found;
    // The parent id as decimal text, to compare with the ppid field.
    const QByteArray self = QByteArray::number(parent);
    // The command name in parentheses, as it appears in the stat line.
    const QByteArray command = '(' + name + ')';
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // Entries of /proc that are not processes have no stat file and are skipped.
        if (!stat.open(QIODevice::ReadOnly)) continue;
        // pid (comm) state ppid …
        const QByteArray line = stat.readAll();
        // The command name may itself hold spaces or ')', so the split starts two characters after
        // the last ')'. That makes field 0 the state and field 1 the parent id.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self && line.contains(command)) found.append(pid);
    }
    return found;
}

char processState(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    // The state letter follows ") ". With no ')' the position is 1, which is rejected, and an
    // unreadable or short line gives 0.
    const qsizetype state = line.lastIndexOf(')') + 2;
    return state > 1 && state < line.size() ? line[state] : 0;
}

} // namespace ovra::test
