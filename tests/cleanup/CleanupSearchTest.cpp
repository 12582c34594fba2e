/*
 * Runs CleanupSearch::run over a real metadata index and a temporary home, one test per cleanup
 * kind, and checks which files come back along with the result's count and total size. writeSized
 * creates files sparse and TestHome::setTimes back-dates them, so sizes of hundreds of megabytes
 * and ages of months cost neither disk space nor waiting. Recent use is shown either through the
 * recently-used list or through a file's times. Each search gets a fresh index over the library's
 * default scopes. The last test calls acceptCleanupItem directly on a hand-made item.
 */
#include "CleanupFixtures.h"
#include "platform/UserFile.h"

#include "cleanup/CleanupSearch.h"
#include "library/LibraryStore.h"
#include "platform/metadata/MetadataIndex.h"
#include "support/FixtureFiles.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <optional>
#include <unistd.h>

using namespace ovra;
using namespace ovra::test;

namespace {

class CleanupSearchTest : public ::testing::Test {
protected:
    SpotlightResult search(CleanupKind kind)
    {
        md::MetadataIndex index;
        return CleanupSearch::run(index, kind, LibraryStore::defaultScopes());
    }

    TestHome home;
    // The search blocks on the files: called here as a pool thread would call it.
    UserFile::AllowOnThisThread allow;
};

// Builds a minimal desktop entry from the given Name and Exec; Type defaults to Application, and a
// Link type is used below for an entry that is no app.
QString desktopEntry(const QString& name, const QString& exec, const QString& type = "Application")
{
    return QStringLiteral("[Desktop Entry]\nType=%1\nName=%2\nExec=%3 %U\n").arg(type, name, exec);
}

} // namespace

TEST_F(CleanupSearchTest, OldInstallersAreTheLinuxOnesOlderThanAWeek)
{
    const double old = daysAgo(10);
    // An upper-case extension still counts, and an installer in Documents is found too, so the
    // search is not limited to Downloads.
    for (const char* name :
         {"Downloads/debian.iso", "Downloads/raspios.img", "Downloads/tool.deb",
          "Downloads/tool.rpm", "Documents/Editor.AppImage", "Downloads/app.flatpakref",
          "Downloads/driver.run", "Downloads/UPPER.ISO"})
        writeSized(home, name, 1000, old);
    // Only two days old, inside the one-week bound.
    writeSized(home, "Downloads/fresh.iso", 1000, daysAgo(2));
    // Old, but a zip is not an installer type.
    writeSized(home, "Downloads/archive.zip", 1000, old);
    // A folder named like a package stays out even when old, since acceptCleanupItem turns folders
    // away.
    home.makeFolder("Downloads/folder.deb");
    TestHome::setTimes(home.path("Downloads/folder.deb"), old, old);

    const SpotlightResult found = search(CleanupKind::installers);
    QStringList names = namesOf(found.items);
    names.sort();
    EXPECT_EQ(names, (QStringList{"Editor.AppImage", "UPPER.ISO", "app.flatpakref", "debian.iso",
                                  "driver.run", "raspios.img", "tool.deb", "tool.rpm"}));
    EXPECT_EQ(found.totalCount, 8);
    // Eight files of 1000 bytes each: 8000.
    EXPECT_EQ(found.totalSize, 8000);
}

TEST_F(CleanupSearchTest, OldScreenshotsAreThoseOlderThanThirtyDays)
{
    // Real PNG bytes, so the index can read the files as images.
    const QByteArray png = pngBytes(8, 8);
    writeAged(home, "Pictures/Screenshot from 2024-01-01 10-00-00.png", png, daysAgo(40));
    writeAged(home, "Pictures/Screenshot from 2024-06-01 10-00-00.png", png, daysAgo(10));
    // As old as the first capture, but not taken as a screenshot.
    writeAged(home, "Pictures/holiday.png", png, daysAgo(40));

    const SpotlightResult found = search(CleanupKind::oldScreenshots);
    EXPECT_EQ(namesOf(found.items), QStringList{"Screenshot from 2024-01-01 10-00-00.png"});
}

TEST_F(CleanupSearchTest, BigOldVideosAreOverTwoHundredMegabytesAndUnopenedForHalfAYear)
{
    const double old = daysAgo(200);
    // One byte over 200,000,000 is enough, while exactly 200,000,000 is not: the size bound is
    // strict.
    writeSized(home, "Videos/never-opened.mp4", 200000001, old);
    writeSized(home, "Videos/exactly-the-limit.mp4", 200000000, old);
    // Far larger and just as old, yet not among the results.
    writeSized(home, "Videos/recording.ts", 900000000, old);
    const QString opened = writeSized(home, "Videos/opened-lately.mp4", 300000000, old);
    // Only the first of the two times moves to 20 days ago; that recent time alone keeps the video
    // out.
    TestHome::setTimes(opened, daysAgo(20), std::nullopt);
    const QString listedAsUsed = writeSized(home, "Videos/in-recent-list.mp4", 300000000, old);
    writeSized(home, "Videos/changed-lately.mp4", 300000000, daysAgo(20));
    // A use five days ago in the recently-used list also keeps a video out, though its file times
    // are old.
    writeRecentlyUsed(home, {{listedAsUsed, daysAgo(5)}});

    const SpotlightResult found = search(CleanupKind::bigOldVideos);
    EXPECT_EQ(namesOf(found.items), QStringList{"never-opened.mp4"});
}

TEST_F(CleanupSearchTest, UnusedAppsComeOnlyFromTheUsersOwnFoldersMeasuredAsTheTrashTakesThem)
{
    const double old = daysAgo(300);
    // The program is 50,000 bytes, far more than any entry file.
    const QString tool = writeSized(home, "bin/big-tool", 50000, old);
    writeAged(home, ".local/share/applications/org.example.Big.desktop",
              desktopEntry("Big", tool).toUtf8(), old);
    // An entry whose program does not exist is still listed.
    writeAged(home, ".local/share/applications/org.example.Missing.desktop",
              desktopEntry("Missing", "/nowhere/missing").toUtf8(), old);
    // An entry of type Link is no app and is not listed.
    writeAged(home, ".local/share/applications/org.example.Link.desktop",
              desktopEntry("Link", tool, "Link").toUtf8(), old);
    writeSized(home, "Applications/Small.AppImage", 3000, old);
    const QString used = writeSized(home, "Applications/Used.AppImage", 9000, old);
    // Opened three days ago, so not unused.
    TestHome::setTimes(used, daysAgo(3), std::nullopt);
    // An app lying in a searched folder is no installed app, and the system's
    // own entries cannot be moved to the Trash.
    writeSized(home, "Documents/Loose.AppImage", 4000, old);
    // A folder beside the test home stands in the place of the system's entries folder.
    const QString system = QDir(home.root() + "/../share/applications").absolutePath();
    QDir().mkpath(system);
    QFile entry(system + "/org.example.System.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write(desktopEntry("System", tool).toUtf8());
    entry.close();

    const SpotlightResult found = search(CleanupKind::unusedApps);
    // Largest first, by what the Trash takes: an entry is measured alone, its
    // program (here far larger) stays where it is.
    ASSERT_EQ(found.items.size(), 3);
    // Small.AppImage leads with 3000 bytes: each entry is measured as its own small file, not with
    // its 50,000-byte program.
    EXPECT_EQ(found.items[0].name, "Small.AppImage");
    EXPECT_EQ(found.items[0].size, 3000);
    // Entries show under their Name= values; both are small and their mutual order is not pinned,
    // so they are compared sorted.
    QStringList entries{found.items[1].name, found.items[2].name};
    entries.sort();
    EXPECT_EQ(entries, (QStringList{"Big", "Missing"}));
    for (const FileItem& entry : {found.items[1], found.items[2]}) {
        EXPECT_EQ(entry.size, QFileInfo(entry.path).size());
        EXPECT_LT(entry.size, 1000);
    }
    EXPECT_EQ(found.totalCount, 3);
    // The total is what the Trash would take: 3000 plus the two entry files.
    EXPECT_EQ(found.totalSize, 3000 + found.items[1].size + found.items[2].size);
}

TEST_F(CleanupSearchTest, AnAppInAFolderTheUserCannotChangeIsNeverSuggested)
{
    // The files of ours below are read and saved here, as a pool thread would.
    const UserFile::AllowOnThisThread directReads;
    // Root ignores folder permissions, so the lock below would not hold.
    if (::geteuid() == 0) GTEST_SKIP() << "root may change any folder";
    writeSized(home, "Applications/Locked.AppImage", 3000, daysAgo(300));
    // Without write permission on Applications, nothing inside it can be moved to the Trash.
    QFile::setPermissions(home.path("Applications"), QFile::ReadOwner | QFile::ExeOwner);
    const SpotlightResult found = search(CleanupKind::unusedApps);
    // Permissions are restored before the expectation, so the folder is writable again whatever
    // the outcome.
    QFile::setPermissions(home.path("Applications"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(found.items.isEmpty());
}

TEST_F(CleanupSearchTest, ForgottenDownloadsAreLooseFilesNeitherChangedNorUsedForNinetyDays)
{
    // 100 days is past the ninety-day bound.
    const double old = daysAgo(100);
    writeSized(home, "Downloads/forgotten-small.pdf", 100, old);
    writeSized(home, "Downloads/forgotten-big.pdf", 5000, old);
    const QString opened = writeSized(home, "Downloads/opened.pdf", 100, old);
    // Listed as used ten days ago, so remembered.
    writeRecentlyUsed(home, {{opened, daysAgo(10)}});
    const QString touched = writeSized(home, "Downloads/read-lately.pdf", 100, old);
    // A recent first time, as in the video test, marks the file as read lately.
    TestHome::setTimes(touched, daysAgo(10), std::nullopt);
    // 80 days is inside the bound.
    writeSized(home, "Downloads/recent.pdf", 100, daysAgo(80));
    // Hidden files are skipped.
    writeSized(home, "Downloads/.hidden.pdf", 100, old);
    // Only loose files count: neither a file in a subfolder nor the old subfolder itself is
    // listed.
    writeSized(home, "Downloads/inner/deep.pdf", 100, old);
    TestHome::setTimes(home.path("Downloads/inner"), old, old);
    // Old and loose, yet not among the forgotten downloads.
    writeSized(home, "Downloads/Tool.AppImage", 100, old);

    const SpotlightResult found = search(CleanupKind::oldDownloads);
    // Largest first: 5000 bytes before 100.
    EXPECT_EQ(namesOf(found.items), (QStringList{"forgotten-big.pdf", "forgotten-small.pdf"}));
    EXPECT_EQ(found.totalCount, 2);
    // 5000 + 100.
    EXPECT_EQ(found.totalSize, 5100);
}

TEST_F(CleanupSearchTest, WithoutADownloadsFolderNothingIsForgotten)
{
    const SpotlightResult found = search(CleanupKind::oldDownloads);
    // A missing Downloads folder gives an empty result rather than a failure.
    EXPECT_TRUE(found.isEmpty());
}

TEST(CleanupAccept, AFileOfUnknownAgeIsNeverSuggestedAsOld)
{
    FileItem item = fileItem("/h/Downloads/a.iso", 10, FileCategory::archives);
    // A dated archive is accepted as an installer.
    EXPECT_TRUE(CleanupSearch::acceptCleanupItem(item, CleanupKind::installers));
    // With kDistantPast as its date, every age-based kind tried refuses the item.
    item.modified = kDistantPast;
    for (CleanupKind kind : {CleanupKind::installers, CleanupKind::oldScreenshots,
                             CleanupKind::bigOldVideos, CleanupKind::oldDownloads})
        EXPECT_FALSE(CleanupSearch::acceptCleanupItem(item, kind));
    // A folder is refused even with a real date.
    item.category = FileCategory::folders;
    item.modified = 1.7e9;
    EXPECT_FALSE(CleanupSearch::acceptCleanupItem(item, CleanupKind::installers));
}
