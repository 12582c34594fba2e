/*
 * Checks, without touching the disk, that the query string CleanupSearch builds for each cleanup
 * kind matches the right index items. Each test builds an md::Item with `file`, whose type comes
 * from its name and whose dates are counted back from the fixed kNow. `suggests` then parses the
 * kind's query at that same instant and matches the item against it. Ages on either side of a
 * threshold, such as 6 and 8 days for installers, pin where each limit lies. The
 * forgotten-downloads kind builds no query and is only checked for that.
 */
#include "cleanup/CleanupSearch.h"
#include "platform/metadata/Item.h"
#include "platform/metadata/ItemView.h"
#include "platform/metadata/Query.h"

#include <gtest/gtest.h>

#include <optional>

using namespace ovra;

namespace {

// A fixed instant, also passed to Query::parse, so relative ages in the queries resolve the same
// way on every run.
const QDateTime kNow(QDate(2024, 6, 1), QTime(12, 0));

// Counts whole days back from kNow and returns epoch seconds: 8 gives 24 May 2024 at 12:00.
double daysAgo(int days)
{
    return double(kNow.addDays(-days).toSecsSinceEpoch());
}

// A file as the index holds it: its type from its name, and its dates.
md::Item file(const QString& name, int changedDaysAgo, std::optional<int> usedDaysAgo = {})
{
    md::Item item;
    item.path = QStringLiteral("/home/ann/Downloads/") + name;
    item.fsName = name;
    // The name's extension alone decides the type, and through it the content type and its tree.
    item.uniformType = UniformType::forFileName(name);
    item.contentType = item.uniformType.identifier();
    item.contentTypeTree = item.uniformType.tree();
    // A small fixed size; the video tests raise it to cross the size bound.
    item.fsSize = 1000;
    item.contentChangeDate = daysAgo(changedDaysAgo);
    // Without usedDaysAgo the item has no last-use date, which the queries treat as never used.
    if (usedDaysAgo) item.lastUsedDate = daysAgo(*usedDaysAgo);
    return item;
}

bool suggests(CleanupKind kind, const md::Item& item)
{
    const md::Query query = md::Query::parse(CleanupSearch::queryString(kind), kNow);
    // A failure here names the kind's raw value, and matching still goes ahead.
    EXPECT_TRUE(query.isValid()) << rawValue(kind).toStdString();
    return query.matches(md::ItemView(item));
}

} // namespace

TEST(CleanupQuery, InstallersOlderThanAWeek)
{
    for (const char* name : {"setup.deb", "tool.AppImage", "installer.run"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(suggests(CleanupKind::installers, file(QString::fromLatin1(name), 8)));
        EXPECT_FALSE(suggests(CleanupKind::installers, file(QString::fromLatin1(name), 6)));
    }
    EXPECT_FALSE(suggests(CleanupKind::installers, file(QStringLiteral("report.pdf"), 400)));
    EXPECT_FALSE(suggests(CleanupKind::installers, file(QStringLiteral("photos.zip"), 400)));
    // The forgotten downloads list their folder instead of asking the index.
    EXPECT_TRUE(CleanupSearch::queryString(CleanupKind::oldDownloads).isEmpty());
}

TEST(CleanupQuery, ScreenshotsOlderThanAMonth)
{
    md::Item shot = file(QStringLiteral("Screenshot.png"), 31);
    EXPECT_FALSE(suggests(CleanupKind::oldScreenshots, shot)); // a picture, not a capture
    // The capture flag, not the name, is what makes the match.
    shot.isScreenCapture = true;
    EXPECT_TRUE(suggests(CleanupKind::oldScreenshots, shot));
    shot.contentChangeDate = daysAgo(29);
    // 29 days is under the month.
    EXPECT_FALSE(suggests(CleanupKind::oldScreenshots, shot));
}

TEST(CleanupQuery, BigVideosNeitherChangedNorWatchedForHalfAYear)
{
    md::Item film = file(QStringLiteral("Wedding.mp4"), 200);
    film.fsSize = 300'000'000;
    EXPECT_TRUE(suggests(CleanupKind::bigOldVideos, film)); // never watched
    film.lastUsedDate = daysAgo(190);
    EXPECT_TRUE(suggests(CleanupKind::bigOldVideos, film));
    film.lastUsedDate = daysAgo(10);
    EXPECT_FALSE(suggests(CleanupKind::bigOldVideos, film)); // watched lately

    md::Item small = file(QStringLiteral("Clip.mp4"), 200);
    small.fsSize = 150'000'000;
    // 150,000,000 bytes is below the size bound even at 200 days old.
    EXPECT_FALSE(suggests(CleanupKind::bigOldVideos, small));
    md::Item fresh = file(QStringLiteral("Trip.mp4"), 20);
    fresh.fsSize = 300'000'000;
    // Big, but changed only 20 days ago.
    EXPECT_FALSE(suggests(CleanupKind::bigOldVideos, fresh));
    md::Item song = file(QStringLiteral("Album.flac"), 400);
    song.fsSize = 300'000'000;
    // Same size and age, but audio, so not a video.
    EXPECT_FALSE(suggests(CleanupKind::bigOldVideos, song));
}

TEST(CleanupQuery, AppsNotOpenedForHalfAYear)
{
    // Apps go by last use: changed 10 days ago and never used matches, while changed 400 days ago
    // but used 3 days ago does not.
    EXPECT_TRUE(suggests(CleanupKind::unusedApps, file(QStringLiteral("Tool.AppImage"), 10)));
    EXPECT_TRUE(suggests(CleanupKind::unusedApps, file(QStringLiteral("Tool.AppImage"), 10, 200)));
    EXPECT_FALSE(suggests(CleanupKind::unusedApps, file(QStringLiteral("Tool.AppImage"), 400, 3)));
    // A desktop entry counts as an app; a shell script does not.
    EXPECT_TRUE(suggests(CleanupKind::unusedApps, file(QStringLiteral("org.ex.App.desktop"), 10)));
    EXPECT_FALSE(suggests(CleanupKind::unusedApps, file(QStringLiteral("tool.sh"), 400)));
}
