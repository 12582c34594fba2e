#pragma once

#include <QByteArray>
#include <QStringList>

#include <sys/types.h>

namespace ovra::test {

// The process ids of this program's children whose command name is `name`.
QStringList childProcesses(const QByteArray& name);
// The same for the children of another process.
QStringList childProcesses(const QByteArray& name, pid_t parent);
// The id of a process that has ended (a child made and waited for), as a
// temporary left by a save cut short names it; -1 when none could be made.
pid_t endedProcess();
// The scheduler's state of a process (R, S, D, T, Z…); 0 once it is gone.
char processState(pid_t pid);

// Starts this test program afresh to run the one test `test` (its full name)
// in the part `role`, with `argument`: a fresh process, not a fork of this
// one, whose threads and Qt a forked child would find half-way through what
// they were doing. The test asks `roleOfThisProcess()` and plays that part
// (an app to be killed, say) instead of its own. Its temporary folders (its
// own test home) go in `temporaryFolder`, so a child that is killed leaves
// nothing behind the test's. `pipeEnd`, when given, is the child's descriptor
// 3. Answers the child's id, or -1.
pid_t startThisProgramAs(const char* test, const QByteArray& role, const QByteArray& argument,
                         const QByteArray& temporaryFolder, int pipeEnd = -1);
// The same as `user` (and its group), when this process may become it (as
// root); -1 when it cannot. For a test of a limit that root is above (the
// number of the user's processes).
pid_t startThisProgramAs(const char* test, const QByteArray& role,
                         const QByteArray& temporaryFolder, uid_t user, gid_t group,
                         int pipeEnd = -1);
// The part startThisProgramAs gave this process, and its argument; empty in a
// test run.
QByteArray roleOfThisProcess();
QByteArray argumentOfThisProcess();
// The descriptor startThisProgramAs handed over.
constexpr int kHandedPipe = 3;

} // namespace ovra::test
