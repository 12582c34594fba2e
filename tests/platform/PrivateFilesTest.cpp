#include "platform/PrivateFiles.h"
#include "platform/UserFile.h"
#include "platform/metadata/AttributeCache.h"
#include "platform/metadata/TableFile.h"
#include "support/TestHome.h"
#include "support/Umask.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace ovra;
using ovra::test::TestHome;
using ovra::test::Umask;

namespace {

mode_t permissionsOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 07777;
    return st.st_mode & 07777;
}

void setPermissions(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

} // namespace

// The folders the app makes for what it learns are its user's alone under the
// usual umask; a folder of its own found open to others is closed to them,
// and the folders above it, the user's to set, are left as they are.
TEST(PrivateFiles, FoldersAreMadeForTheirUserAloneAndClosedWhenFoundOpen)
{
    const UserFile::AllowOnThisThread directReads;
    TestHome home;
    const Umask usual(022);
    ASSERT_TRUE(PrivateFiles::makeFolder(home.path(QStringLiteral("new/cache/Ovra"))));
    EXPECT_EQ(permissionsOf(home.path(QStringLiteral("new"))), 0700u);
    EXPECT_EQ(permissionsOf(home.path(QStringLiteral("new/cache/Ovra"))), 0700u);

    const QString shared = home.makeFolder(QStringLiteral("shared/Ovra"));
    setPermissions(home.path(QStringLiteral("shared")), 0755);
    setPermissions(shared, 0755);
    ASSERT_TRUE(PrivateFiles::makeFolder(shared));
    EXPECT_EQ(permissionsOf(shared), 0700u);
    EXPECT_EQ(permissionsOf(home.path(QStringLiteral("shared"))), 0755u);

    const QString file = home.writeFile(QStringLiteral("a-file"));
    EXPECT_FALSE(PrivateFiles::makeFolder(file));
}

// An earlier version's files, written under an open umask, are closed to other
// users at the next start; a link in the folder and what it names are left
// alone, and so is what another user owns.
TEST(PrivateFiles, AFolderOfOursFoundOpenIsClosedWithEverythingInIt)
{
    const UserFile::AllowOnThisThread directReads;
    TestHome home;
    const QString folder = home.makeFolder(QStringLiteral(".cache/Ovra"));
    setPermissions(folder, 0755);
    const QString database = home.writeFile(QStringLiteral(".cache/Ovra/content-index.sqlite"));
    const QString log = home.writeFile(QStringLiteral(".cache/Ovra/content-index.sqlite-wal"));
    const QString closed = home.writeFile(QStringLiteral(".cache/Ovra/closed.cache"));
    const QString inside = home.makeFolder(QStringLiteral(".cache/Ovra/inside"));
    const QString below = home.writeFile(QStringLiteral(".cache/Ovra/inside/below"));
    const QString elsewhere = home.writeFile(QStringLiteral("Documents/notes.txt"));
    const QString link = home.path(QStringLiteral(".cache/Ovra/link"));
    ASSERT_TRUE(QFile::link(elsewhere, link));
    setPermissions(database, 0644);
    setPermissions(log, 0664);
    setPermissions(closed, 0400);
    setPermissions(inside, 0755);
    setPermissions(below, 0644);
    setPermissions(elsewhere, 0644);
    QString theirs;
    if (::geteuid() == 0) {
        constexpr uid_t kNobody = 65534;
        theirs = home.writeFile(QStringLiteral(".cache/Ovra/theirs"));
        setPermissions(theirs, 0644);
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), kNobody, gid_t(-1)), 0);
    }

    PrivateFiles::mendFolder(folder);
    EXPECT_EQ(permissionsOf(folder), 0700u);
    EXPECT_EQ(permissionsOf(database), 0600u);
    EXPECT_EQ(permissionsOf(log), 0600u);
    EXPECT_EQ(permissionsOf(closed), 0400u);
    EXPECT_EQ(permissionsOf(inside), 0700u);
    EXPECT_EQ(permissionsOf(below), 0644u);
    EXPECT_EQ(permissionsOf(elsewhere), 0644u);
    if (!theirs.isEmpty()) {
        EXPECT_EQ(permissionsOf(theirs), 0644u);
    }
}

// The metadata index's caches, written for the first time under the usual umask
// and written again over an earlier version's open ones.
TEST(PrivateFiles, TheMetadataIndexsFilesAreItsUsersAlone)
{
    const UserFile::AllowOnThisThread directReads;
    TestHome home;
    const Umask usual(022);
    const QString attributes = home.path(QStringLiteral(".cache/Ovra/metadata-attributes.cache"));
    const QString tables = home.path(QStringLiteral(".cache/Ovra/metadata-index.tables"));
    ASSERT_TRUE(md::AttributeCache::save(attributes, md::AttributeMap{}));
    ASSERT_TRUE(md::TableFile::save(tables, {}));
    EXPECT_EQ(permissionsOf(home.path(QStringLiteral(".cache/Ovra"))), 0700u);
    EXPECT_EQ(permissionsOf(attributes), 0600u);
    EXPECT_EQ(permissionsOf(tables), 0600u);

    setPermissions(attributes, 0644);
    setPermissions(tables, 0644);
    ASSERT_TRUE(md::AttributeCache::save(attributes, md::AttributeMap{}));
    ASSERT_TRUE(md::TableFile::save(tables, {}));
    EXPECT_EQ(permissionsOf(attributes), 0600u);
    EXPECT_EQ(permissionsOf(tables), 0600u);
}
