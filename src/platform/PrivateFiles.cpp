/*
 * Takes the group's and others' permission bits away from the app's files and folders, and creates
 * folder chains with mode 0700. mendAt does the work: it looks at an entry without following
 * links, and stops early when the entry is already closed to others. It refuses anything that is
 * not a regular file or folder owned by the effective user. Otherwise it opens the entry without
 * following links, checks that the device, inode and owner match the first look, and changes the
 * mode through that descriptor. mend applies it to one path, makeFolder to the folder it creates,
 * and mendFolder to a folder and each of its direct entries.
 */
#include "PrivateFiles.h"

#include "UserFile.h"

#include <QByteArray>
#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace ovra::PrivateFiles {
namespace {

Q_LOGGING_CATEGORY(lcPrivate, "ovra.save")

constexpr mode_t kFolderMode = 0700;
// Any one of these bits set counts as open to others.
constexpr mode_t kOpenToOthers = S_IRWXG | S_IRWXO;

// Through a descriptor of the very entry looked at, so a file put there
// meanwhile (a link to someone else's) is never the one changed.
bool mendAt(int folder, const char* name, const char* shownAs)
{
    struct stat st {};
    // A missing entry counts as success; any other lookup failure does not.
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if ((st.st_mode & kOpenToOthers) == 0) return true;
    if (st.st_uid != ::geteuid() || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return false;
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                      (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0);
    const int fd = ::openat(folder, name, flags);
    if (fd < 0) return false;
    struct stat opened {};
    // If the entry was replaced between the look and the open, the inode differs and nothing is
    // changed.
    const bool isSame = ::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev &&
                        opened.st_ino == st.st_ino && opened.st_uid == ::geteuid();
    // The owner bits and the setuid, setgid and sticky bits are kept: 0755 becomes 0700, and 0664
    // becomes 0600.
    const bool mended = isSame && ::fchmod(fd, opened.st_mode & 07777 & ~kOpenToOthers) == 0;
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (mended)
        qCInfo(lcPrivate, "%s was open to other users (mode %o); now only its owner may read it",
               shownAs, unsigned(opened.st_mode & 0777));
    else if (isSame)
        qCWarning(lcPrivate, "%s is open to other users and could not be closed to them (%s)",
                  shownAs, std::strerror(error));
    return mended;
}

} // namespace

bool mend(const QString& path)
{
    const QByteArray local = QFile::encodeName(path);
    UserFile::checkThread(local.constData());
    return mendAt(AT_FDCWD, local.constData(), local.constData());
}

bool makeFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    UserFile::checkThread(path.constData());
    if (path.isEmpty()) return false;
    // Creates each prefix that ends before a slash, then the whole path: "/a/b" tries "/a" and
    // then "/a/b", and "a/b" tries "a" and then "a/b".
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        const QByteArray prefix = path.left(i);
        // Prefixes that already exist are left with their own modes; any failure other than EEXIST
        // stops the walk.
        if (::mkdir(prefix.constData(), kFolderMode) == 0) {
            // The umask takes rights away, never gives: one that took the
            // owner's would leave a folder the app cannot write in.
            ::chmod(prefix.constData(), kFolderMode);
        } else if (errno != EEXIST) {
            return false;
        }
    }
    mendAt(AT_FDCWD, path.constData(), path.constData());
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder here.
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

void mendFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    UserFile::checkThread(path.constData());
    // When the folder itself cannot be closed to others, or is missing, its entries are left
    // untouched.
    if (!mendAt(AT_FDCWD, path.constData(), path.constData())) return;
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..") continue;
        // Each name is resolved relative to the open directory's descriptor rather than through
        // the path; the joined path is used only in messages.
        mendAt(::dirfd(dir), entry->d_name, (path + '/' + name).constData());
    }
    ::closedir(dir);
}

} // namespace ovra::PrivateFiles
