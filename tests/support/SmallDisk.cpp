/*
 * Mounts small tmpfs disks in a private mount namespace and fills them; canMountSmallDisk tries
 * the same mount in a forked child, whose namespace and mount vanish when it exits, so the caller
 * is left as it was.
 */
#include "SmallDisk.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstddef>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ovra::test {
namespace {

// System calls alone: it also runs in a forked copy of a process with threads.
bool mountAt(const char* at, const char* options)
{
    // Root is made recursively private before the mount, so the new tmpfs does not propagate back
    // to the namespace unshare copied from.
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", at, "tmpfs", 0, options) == 0;
}

QByteArray optionsFor(int megabytes)
{
    // 1 megabyte gives "size=1m,mode=0700": a folder only its owner may enter.
    return "size=" + QByteArray::number(megabytes) + "m,mode=0700";
}

} // namespace

bool canMountSmallDisk(const QString& at)
{
    const QByteArray local = QFile::encodeName(at);
    const QByteArray options = optionsFor(1);
    const pid_t child = ::fork();
    // _exit leaves the child without running the parent's exit handlers or flushing its buffers.
    if (child == 0) ::_exit(mountAt(local.constData(), options.constData()) ? 0 : 1);
    int status = 0;
    // A failed fork (child below 0), or a child that did not exit normally, counts as unable.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

bool mountSmallDisk(const QString& at, int megabytes)
{
    return mountAt(QFile::encodeName(at).constData(), optionsFor(megabytes).constData());
}

bool fillDisk(const QString& filler)
{
    const int fd =
        ::open(QFile::encodeName(filler).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const QByteArray block(4096, 'x');
    ssize_t written = 0;
    do {
        written = ::write(fd, block.constData(), std::size_t(block.size()));
    } while (written > 0 || (written < 0 && errno == EINTR));
    const bool isFull = errno == ENOSPC;
    ::close(fd);
    return isFull;
}

} // namespace ovra::test
