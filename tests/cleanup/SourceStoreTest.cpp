/*
 * Checks how downloads are grouped by where they came from. SourceStore::grouped is called
 * directly on hand-built lists, each pairing a FileItem with its origin addresses, with a
 * Classifications cache shared between calls. Stores are then loaded through a fake reader or
 * through a real metadata index over a temporary home. Groups go most files first and then by
 * name; trashing files shrinks or removes groups, and a newer load token arriving during a load
 * causes exactly one more load.
 */
#include "CleanupFixtures.h"

#include "cleanup/SourceStore.h"
#include "library/LibraryStore.h"
#include "library/Trash.h"
#include "platform/metadata/MetadataIndex.h"
#include "support/QtApp.h"

#include <QSemaphore>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <utility>

using namespace ovra;
using namespace ovra::test;

namespace {

SourceStore::Download download(const QString& path, QStringList whereFroms,
                               FileCategory category = FileCategory::documents)
{
    // Every download is a 100-byte item, so a group's size is 100 times its file count.
    return {fileItem(path, 100, category), std::move(whereFroms)};
}

QStringList groupNames(const QList<SourceStore::Group>& groups)
{
    QStringList names;
    for (const SourceStore::Group& group : groups)
        names << group.source.name;
    return names;
}

// Five files from one catalog site, three each on two other domains, one each on two more, plus a
// folder and a file with no origin, neither of which joins any group.
QList<SourceStore::Download> sampleDownloads()
{
    QList<SourceStore::Download> downloads;
    for (int i = 0; i < 5; ++i)
        downloads << download(QString("/h/gh%1").arg(i),
                              {QString("https://github.com/x/%1").arg(i)});
    for (int i = 0; i < 3; ++i) {
        // files.b.example groups under its registrable domain, b.example.
        downloads << download(QString("/h/b%1").arg(i),
                              {QString("https://files.b.example/%1").arg(i)});
        downloads << download(QString("/h/a%1").arg(i), {QString("https://a.example/%1").arg(i)});
    }
    downloads << download("/h/zoom", {"https://zoom.us/rec/1"});
    downloads << download("/h/lower", {"https://zz.example/1"});
    downloads << download("/h/folder", {"https://github.com/f"}, FileCategory::folders);
    downloads << download("/h/nowhere", {});
    return downloads;
}

} // namespace

TEST(SourceGrouping, MostFilesFirstThenNamesInPlainOrder)
{
    SourceStore::Classifications classifications;
    const auto groups = SourceStore::grouped(sampleDownloads(), classifications);
    // "Zoom" sorts before "a…" (upper case first); folders and files without
    // an origin belong nowhere.
    EXPECT_EQ(groupNames(groups),
              (QStringList{"GitHub", "a.example", "b.example", "Zoom", "zz.example"}));
    // The five files from one site lead; the two groups of three tie on count and go by name.
    EXPECT_EQ(groups[0].items.size(), 5);
    EXPECT_EQ(groups[0].totalSize, 500);
}

TEST(SourceGrouping, AGroupKeepsTheLinkOfItsFirstFile)
{
    SourceStore::Classifications classifications;
    const auto groups = SourceStore::grouped({download("/h/1", {"https://files.slack.com/one"}),
                                              download("/h/2", {"https://slack.com/two"})},
                                             classifications);
    // Two hosts of one catalog site make a single group.
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].source.name, "Slack");
    // The link comes from the first file, not the second.
    EXPECT_EQ(groups[0].source.link, "https://files.slack.com/one");
}

TEST(SourceGrouping, AnAddressOrAnEmptyDomainNeverMakesANamelessSource)
{
    SourceStore::Classifications classifications;
    const auto groups = SourceStore::grouped(
        {download("/h/1", {"http://192.168.1.20/file"}), download("/h/2", {"http://www/file"})},
        classifications);
    // An address and a single-label host each get a name of their own.
    for (const SourceStore::Group& group : groups)
        EXPECT_FALSE(group.source.name.isEmpty());
}

TEST(SourceStore, TrashedFilesLeaveTheirGroupsAtOnceAndAnEmptyGroupGoes)
{
    Trash trash;
    trash.setMoveOne([](const QString&, const EntryIdentity&) {
        return FreedesktopTrash::Result{true, {}, {}};
    });
    SourceStore store([](const QStringList&) { return sampleDownloads(); }, &trash);
    ASSERT_TRUE(waitFor(store.load({}, 1)));
    // Five groups from the sample: the folder and the originless file add none.
    ASSERT_EQ(store.groupCount(), 5);
    QSignalSpy changed(&store, &SourceSummary::changed);

    // The mover succeeds, and the store learns of the move through the Trash it was given.
    ASSERT_TRUE(waitFor(trash.moveToTrash({"/h/gh0", "/h/gh1", "/h/gh2", "/h/zoom"})));
    // GitHub, down to two files, falls below the two groups of three, and the group that lost its
    // only file is gone.
    EXPECT_EQ(groupNames(store.groups()),
              (QStringList{"a.example", "b.example", "GitHub", "zz.example"}));
    EXPECT_EQ(store.group("GitHub")->items.size(), 2);
    // 2 × 100.
    EXPECT_EQ(store.group("GitHub")->totalSize, 200);
    EXPECT_FALSE(store.group("Zoom"));
    EXPECT_GE(changed.size(), 1);
}

TEST(SourceStore, ANewerTokenDuringALoadLoadsOnceMore)
{
    QSemaphore gate;
    std::atomic<int> calls{0};
    SourceStore store(
        [&](const QStringList&) {
            gate.acquire();
            ++calls;
            return sampleDownloads();
        },
        nullptr);
    // A fresh store counts -1 as loaded.
    EXPECT_TRUE(store.load({}, -1).isFinished());
    QSignalSpy loaded(&store, &SourceStore::hasLoadedChanged);
    QFuture<void> first = store.load({}, 1);
    // The same token while running joins that load.
    store.load({}, 1);
    QFuture<void> newer = store.load({}, 2);
    gate.release(10);
    ASSERT_TRUE(waitFor(newer));
    EXPECT_TRUE(first.isFinished());
    // One search for the running load, one more for token 2.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(store.loadedToken(), 2);
    EXPECT_TRUE(store.hasLoaded());
    // hasLoadedChanged fires once, on the first finished load only.
    EXPECT_EQ(loaded.size(), 1);
    // Token 2 is loaded, so asking again searches nothing.
    EXPECT_TRUE(store.load({}, 2).isFinished());
    EXPECT_EQ(calls, 2);
}

TEST(SourceStore, GathersTheOriginsTheIndexRead)
{
    TestHome home;
    // Three files with different change dates, so the order within a group can be checked.
    const QString a = home.writeFile("Downloads/a.pdf", "aaaa", daysAgo(3));
    const QString b = home.writeFile("Downloads/b.pdf", "bb", daysAgo(1));
    const QString c = home.writeFile("Documents/c.pdf", "c", daysAgo(2));
    home.writeFile("Documents/plain.txt", "plain");
    // Only the first attribute's result is checked: if one fails, the file system keeps none.
    if (!setOrigin(a, "https://github.com/o/a.pdf")) GTEST_SKIP() << "no user attributes here";
    setOrigin(b, "https://files.slack.com/b.pdf");
    setOrigin(c, "https://github.com/o/c.pdf");

    md::MetadataIndex index;
    SourceStore store(index, nullptr);
    ASSERT_TRUE(waitFor(store.load(LibraryStore::defaultScopes(), 1)));
    // plain.txt has no origin and forms no group; two files from one site lead the single file
    // from the other.
    EXPECT_EQ(groupNames(store.groups()), (QStringList{"GitHub", "Slack"}));
    // Newest change first within a group.
    EXPECT_EQ(namesOf(store.group("GitHub")->items), (QStringList{"c.pdf", "a.pdf"}));
}

TEST(SourceGrouping, ASitesAnswerIsSharedOnlyWhereItWouldBeTheSame)
{
    const QList<QStringList> lists{
        {"https://files.slack.com/one.pdf"},
        {"https://files.slack.com/two.pdf", "https://app.slack.com/client"},
        {"https://user@files.slack.com:443/three.pdf"},
        {"blob:https://web.whatsapp.com/9a"},
        {"https://cdn.example.co.uk/a?x=1", "https://www.example.org/page"},
        {"https://cdn.example.co.uk/b#frag", "https://www.example.org/other"},
        {"https:///no-host@here"},
        {"https:///no-host"},
        {"someone@example.com", "Re: invoice"},
        {"chrome-extension://fdpohaocaechififmbbbbbknoalclacl/capture.png"},
        {"http://192.168.1.20/share/x"},
    };
    QList<SourceStore::Download> downloads;
    for (qsizetype i = 0; i < lists.size(); ++i)
        downloads << download(QString("/h/f%1").arg(i), lists[i]);
    // One cache for both passes, so the second pass gets its answers from what the first stored;
    // in both, each group must agree with classifying its files directly.
    SourceStore::Classifications classifications;
    for (int pass = 0; pass < 2; ++pass) {
        const auto groups = SourceStore::grouped(downloads, classifications);
        qsizetype grouped = 0;
        for (const SourceStore::Group& group : groups) {
            grouped += group.items.size();
            for (const FileItem& item : group.items) {
                // "/h/f" is four characters, so the rest of the path is the list's index.
                const qsizetype i = item.path.mid(4).toInt();
                const auto direct = DownloadSources::classify(lists[i]);
                ASSERT_TRUE(direct) << item.path.toStdString();
                EXPECT_EQ(direct->name, group.source.name) << item.path.toStdString();
            }
            // The group's link, domains and symbol must equal those of its first file classified
            // alone.
            const qsizetype first = group.items.first().path.mid(4).toInt();
            const auto direct = *DownloadSources::classify(lists[first]);
            EXPECT_EQ(group.source.link, direct.link) << group.source.name.toStdString();
            EXPECT_EQ(group.source.domains, direct.domains);
            EXPECT_EQ(group.source.symbol, direct.symbol);
        }
        // The hostless address with no "@" names no source at all.
        EXPECT_EQ(grouped, lists.size() - 1) << "pass " << pass;
    }
}
