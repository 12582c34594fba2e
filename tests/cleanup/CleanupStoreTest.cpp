/*
 * Drives CleanupStore with fake searches in place of the index, so each test decides when every
 * kind's search ends and what it returns. GatedSearches makes each search wait for one semaphore
 * permit and counts the calls, so releasing permits lets searches finish one at a time. The tests
 * check load tokens, that each kind is published as soon as it finishes, that a path found under
 * two kinds counts once, and that trashed or removed paths leave the results. Where a Trash is
 * needed, it gets a mover that reports success without touching any file.
 */
#include "CleanupFixtures.h"

#include "cleanup/CleanupStore.h"
#include "library/Trash.h"
#include "support/QtApp.h"
#include "support/Wait.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

using namespace ovra;
using namespace ovra::test;

namespace {

// Totals are derived from the items: two items of 10 and 50 bytes give count 2 and size 60.
SpotlightResult resultOf(QList<FileItem> items)
{
    SpotlightResult result;
    for (const FileItem& item : items)
        result.totalSize += item.size;
    result.totalCount = items.size();
    result.items = std::move(items);
    return result;
}

// Searches that wait for the test to let each one go, and count how often
// each kind was searched.
struct GatedSearches {
    // One permit per search: releasing n lets exactly n searches return.
    QSemaphore gate;
    // Atomic because searches run on another thread: a search on the test's thread would block on
    // the gate before the test could release it.
    std::atomic<int> calls{0};
    // A kind with no answer gets an empty result from value().
    QHash<CleanupKind, SpotlightResult> answers;

    CleanupStore::Search search()
    {
        // The lambda keeps `this`, so GatedSearches must outlive the store; each test declares it
        // before the store, so it is destroyed last.
        return [this](CleanupKind kind, const QStringList&) {
            gate.acquire();
            ++calls;
            return answers.value(kind);
        };
    }
};

} // namespace

TEST(CleanupStore, ATokenAlreadyLoadedLoadsNothingAndANewerOneDuringALoadLoadsOnceMore)
{
    GatedSearches searches;
    CleanupStore store(searches.search(), nullptr);
    // No search runs for it.
    EXPECT_TRUE(store.load({}, -1).isFinished()) << "a fresh store counts -1 as loaded";

    QFuture<void> first = store.load({}, 1);
    // The first load is stuck on the gate, so it is still running.
    EXPECT_TRUE(store.loading());
    // The same token while that load runs starts nothing new.
    QFuture<void> again = store.load({}, 1);
    QFuture<void> newer = store.load({}, 2);
    // Tokens 2 and 3 both arrive during the load; only the newest is loaded after it.
    QFuture<void> newest = store.load({}, 3);
    searches.gate.release(100);
    ASSERT_TRUE(waitFor(newest));
    EXPECT_TRUE(first.isFinished() && again.isFinished() && newer.isFinished());
    // The running load, then one more for the newest token; 2 is skipped.
    EXPECT_EQ(searches.calls, 10);
    EXPECT_EQ(store.loadedToken(), 3);
    EXPECT_FALSE(store.loading());

    // Token 3 is already loaded, so this returns at once and searches nothing.
    EXPECT_TRUE(store.load({}, 3).isFinished());
    EXPECT_EQ(searches.calls, 10);
}

TEST(CleanupStore, EachKindIsPublishedAsSoonAsItsSearchEnds)
{
    GatedSearches searches;
    searches.answers[CleanupKind::installers] = resultOf({fileItem("/h/a.iso", 10)});
    CleanupStore store(searches.search(), nullptr);
    QSignalSpy published(&store, &CleanupStore::resultsChanged);

    QFuture<void> load = store.load({}, 1);
    // One permit: one kind finishes and is published while the others still wait.
    searches.gate.release(1);
    ASSERT_TRUE(test::eventually([&] { return published.size() == 1; }));
    EXPECT_TRUE(store.loading());
    EXPECT_TRUE(store.result(CleanupKind::installers));
    EXPECT_FALSE(store.result(CleanupKind::oldDownloads));
    // The single installer item's 10 bytes.
    EXPECT_EQ(store.totalReclaimable(), 10);

    searches.gate.release(4);
    ASSERT_TRUE(waitFor(load));
    // Five kinds in all; the signals carry them in kAllCleanupKinds order.
    ASSERT_EQ(published.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(published[i][0].value<CleanupKind>(), kAllCleanupKinds[std::size_t(i)]);
    // A kind that found nothing still has its (empty) answer.
    EXPECT_TRUE(store.result(CleanupKind::unusedApps));
}

TEST(CleanupStore, AFileListedTwiceCountsOnceAndTrashingItDropsItFromBoth)
{
    const FileItem image = fileItem("/h/Downloads/old.iso", 700);
    const FileItem other = fileItem("/h/Downloads/notes.pdf", 50);
    GatedSearches searches;
    searches.answers[CleanupKind::installers] = resultOf({image});
    searches.answers[CleanupKind::oldDownloads] = resultOf({image, other});
    // All five permits are given in advance, so the load runs straight through.
    searches.gate.release(5);
    Trash trash;
    // The mover reports success, so no file needs to exist at these paths.
    trash.setMoveOne([](const QString&, const EntryIdentity&) {
        return FreedesktopTrash::Result{true, {}, {}};
    });
    CleanupStore store(searches.search(), &trash);
    ASSERT_TRUE(waitFor(store.load({}, 1)));
    // 700 + 50: the image found by two kinds is counted once.
    EXPECT_EQ(store.totalReclaimable(), 750);
    // Only listed paths count toward bytesAmong.
    EXPECT_EQ(store.bytesAmong({image.path, "/elsewhere"}), 700);

    QSignalSpy published(&store, &CleanupStore::resultsChanged);
    store.remove({"/h/not-listed"});
    // An unlisted path changes nothing and emits nothing.
    EXPECT_EQ(published.size(), 0);

    ASSERT_TRUE(waitFor(trash.moveToTrash({image.path})));
    // Trashing through the store's own Trash sends one signal per kind that held the image: two.
    EXPECT_EQ(published.size(), 2);
    const SpotlightResult installers = *store.result(CleanupKind::installers);
    EXPECT_TRUE(installers.items.isEmpty());
    EXPECT_EQ(installers.totalCount, 0);
    EXPECT_EQ(installers.totalSize, 0);
    const SpotlightResult downloads = *store.result(CleanupKind::oldDownloads);
    EXPECT_EQ(namesOf(downloads.items), QStringList{"notes.pdf"});
    EXPECT_EQ(downloads.totalCount, 1);
    EXPECT_EQ(downloads.totalSize, 50);
    EXPECT_EQ(store.totalReclaimable(), 50);
}

TEST(CleanupStore, AFileTrashedWhileALoadRunsDoesNotComeBackWithIt)
{
    const FileItem image = fileItem("/h/Downloads/old.iso", 700);
    GatedSearches searches;
    searches.answers[CleanupKind::oldDownloads] = resultOf({image});
    CleanupStore store(searches.search(), nullptr);
    QFuture<void> load = store.load({}, 1);
    // Removed before any search returns; the results that arrive later must not bring it back.
    store.remove({image.path});
    searches.gate.release(5);
    ASSERT_TRUE(waitFor(load));
    EXPECT_TRUE(store.result(CleanupKind::oldDownloads)->items.isEmpty());
    EXPECT_EQ(store.totalReclaimable(), 0);
}
