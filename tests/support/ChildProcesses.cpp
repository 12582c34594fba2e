#include "ChildProcesses.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>

#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ovra::test {

namespace {

constexpr char kRoleVariable[] = "OVRA_TEST_ROLE";
constexpr char kArgumentVariable[] = "OVRA_TEST_ROLE_ARGUMENT";

} // namespace

pid_t startThisProgramAs(const char* test, const QByteArray& role, const QByteArray& argument,
                         const QByteArray& temporaryFolder, int pipeEnd)
{
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable)
        if (!QByteArrayView(*variable).startsWith("TMPDIR=")) environment.emplace_back(*variable);
    environment.push_back("TMPDIR=" + temporaryFolder.toStdString());
    environment.push_back(std::string(kRoleVariable) + '=' + role.toStdString());
    environment.push_back(std::string(kArgumentVariable) + '=' + argument.toStdString());
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string filter = std::string("--gtest_filter=") + test;
    std::string brief = "--gtest_brief=1";
    char* argv[] = {program.data(), filter.data(), brief.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipeEnd >= 0) posix_spawn_file_actions_adddup2(&actions, pipeEnd, kHandedPipe);
    pid_t child = -1;
    const int error = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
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
    const QByteArray self = QByteArray::number(parent);
    const QByteArray command = '(' + name + ')';
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        // pid (comm) state ppid …
        const QByteArray line = stat.readAll();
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
    const qsizetype state = line.lastIndexOf(')') + 2;
    return state > 1 && state < line.size() ? line[state] : 0;
}

} // namespace ovra::test
