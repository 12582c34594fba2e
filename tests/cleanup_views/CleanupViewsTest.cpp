/*
 * Exercises the cleanup hub, review, home sections and download-source screens, mostly against
 * stores fed from fixed tables instead of a real index. The CleanupViews fixture wires one
 * AppContext from an AppState, a Trash whose single-file move refuses any path in refused, a fake
 * duplicates summary, and a CleanupStore whose search blocks on a semaphore before answering from
 * answers. A test fills answers, releases the gate, then reads cards, labels and toasts. Other
 * tests build their own context around a real MetadataIndex or a lambda-backed SourceStore to
 * check totals, tints, limits and live updates. Answers must be set before the gate opens, because
 * each search reads the table as it passes.
 */
#include "browser/BrowserFixtures.h"
#include "cleanup/CleanupFixtures.h"

#include "browser/FileBrowser.h"
#include "browser/HomeView.h"
#include "cleanup/CleanupStore.h"
#include "cleanup/SourceStore.h"
#include "cleanup_views/CardGrid.h"
#include "cleanup_views/CleanupHubView.h"
#include "cleanup_views/CleanupReviewView.h"
#include "cleanup_views/CleanupScreens.h"
#include "cleanup_views/CleanupSection.h"
#include "cleanup_views/SourceViews.h"
#include "duplicates/DuplicateFinder.h"
#include "library/AppState.h"
#include "library/Fmt.h"
#include "library/Trash.h"
#include "platform/UserFile.h"
#include "platform/metadata/MetadataIndex.h"
#include "support/QtApp.h"
#include "support/Wait.h"
#include "ui/EmptyStateView.h"
#include "ui/SectionTitle.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>

using namespace ovra;
using namespace ovra::test;

namespace {

// Totals cover the listed items plus unlisted extras; e.g. items of 1000 and 500 with extraCount
// 1232 give totalCount 1234 and totalSize 1500, which the hub shows as "1,234 items".
SpotlightResult resultOf(QList<FileItem> items, qsizetype extraCount = 0, qint64 extraSize = 0)
{
    SpotlightResult result;
    for (const FileItem& item : items)
        result.totalSize += item.size;
    result.totalCount = items.size() + extraCount;
    result.totalSize += extraSize;
    result.items = std::move(items);
    return result;
}

// Plain public fields the test flips between calls. A scan completes at once, and extraCopies is
// just the size of extras, so the card reads whatever the test last set.
class FakeDuplicates : public DuplicateSummary {
public:
    bool idle = true;
    bool scanning = false;
    QSet<QString> extras;
    qint64 bytes = 0;

    bool isIdle() const override { return idle; }
    QFuture<void> scan(const QStringList&) override { return QtFuture::makeReadyFuture(); }
    qint64 exactReclaimable() const override { return bytes; }
    bool isScanning() const override { return scanning; }
    QSet<QString> exactExtras() const override { return extras; }
    int extraCopies() const override { return int(extras.size()); }
};

// A store whose searches answer at once from a table, or wait at a gate.
class CleanupViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every move succeeds except for paths in refused, which fail with the reason the toasts
        // quote.
        trash.setMoveOne([this](const QString& path, const EntryIdentity&) {
            FreedesktopTrash::Result result;
            result.moved = !refused.contains(path);
            if (!result.moved) result.reason = QStringLiteral("it is locked");
            return result;
        });
        context.state = &state;
        context.trash = &trash;
        context.cleanup = &cleanup;
        context.duplicates = &duplicates;
    }

    void loadStore()
    {
        // Lets five searches through the gate, the same 1 + 4 the hub sentence test releases for
        // one load, then waits for a load under a fresh, larger token.
        gate.release(5);
        ASSERT_TRUE(waitFor(cleanup.load({}, ++token)));
    }

    TestHome home;
    AppState state;
    Trash trash;
    QSet<QString> refused;
    QHash<CleanupKind, SpotlightResult> answers;
    // Starts with no permits, so every search blocks until a test releases one; this is what lets
    // a test see the loading state.
    QSemaphore gate;
    // A search takes one permit, then answers from the table; a kind missing from answers gets an
    // empty default result, which the hub leaves without a card.
    CleanupStore cleanup{[this](CleanupKind kind, const QStringList&) {
                             gate.acquire();
                             return answers.value(kind);
                         },
                         &trash};
    FakeDuplicates duplicates;
    AppContext context;
    qint64 token = 0;
};

// Flattens each card to "title | headline | detail" so a whole hub compares as one list.
QStringList titles(const QList<CleanupSection::Card>& cards)
{
    QStringList out;
    for (const auto& card : cards)
        out << card.content.title + " | " + card.content.headline + " | " + card.content.detail;
    return out;
}

} // namespace

TEST_F(CleanupViews, TheHubListsDuplicatesFirstThenKindsWithItemsInOrder)
{
    // The empty screenshots result gets no card, and the installers card lists ahead of unused
    // apps although it holds fewer bytes.
    answers[CleanupKind::unusedApps] = resultOf({fileItem("/h/a.AppImage", 4000)});
    answers[CleanupKind::installers] =
        resultOf({fileItem("/h/a.iso", 1000), fileItem("/h/b.iso", 500)}, 1232, 0);
    answers[CleanupKind::oldScreenshots] = resultOf({});
    loadStore();

    EXPECT_EQ(titles(CleanupSection::cards(context)),
              (QStringList{"Duplicates | Scan | Find identical files",
                           "Old Installers | " + Fmt::bytes(1500) + " | " +
                               QLocale().toString(1234) + " items",
                           "Unused Apps | " + Fmt::bytes(4000) + " | 1 item"}));

    // Busy while not idle and scanning; once scanning stops with no extras, the headline reads
    // "All clear".
    duplicates.idle = false;
    duplicates.scanning = true;
    EXPECT_TRUE(CleanupSection::cards(context)[0].content.busy);
    duplicates.scanning = false;
    EXPECT_EQ(CleanupSection::cards(context)[0].content.headline, "All clear");
    // The detail counts extras and switches between plural and singular wording.
    duplicates.extras = {"/h/copy-1", "/h/copy-2"};
    duplicates.bytes = 300;
    EXPECT_EQ(CleanupSection::cards(context)[0].content.detail, "2 extra copies");
    duplicates.extras = {"/h/copy-1"};
    EXPECT_EQ(CleanupSection::cards(context)[0].content.detail, "1 extra copy");
}

TEST_F(CleanupViews, TheHubSentenceCountsAFileListedByBothToolsOnce)
{
    CleanupHubView hub(context);
    // Before any load, the sentence reports a tidy computer.
    EXPECT_EQ(hub.subtitleLabel()->text(), "Your computer looks tidy.");

    const FileItem iso = fileItem("/h/Downloads/copy.iso", 1000);
    answers[CleanupKind::installers] = resultOf({iso, fileItem("/h/Downloads/other.iso", 200)});
    // The gate holds no permits, so this load stays in progress and the loading sentence shows.
    QFuture<void> load = cleanup.load({}, 1);
    EXPECT_EQ(hub.subtitleLabel()->text(), "Looking for space you can get back…");
    // One permit lets a single search through; the test waits until the installers result is in.
    gate.release(1);
    ASSERT_TRUE(
        test::eventually([&] { return cleanup.result(CleanupKind::installers).has_value(); }));
    // Bytes found so far win over the loading sentence.
    EXPECT_EQ(hub.subtitleLabel()->text(), "You could free up to " + Fmt::bytes(1200));
    // The remaining four permits let the load finish.
    gate.release(4);
    ASSERT_TRUE(waitFor(load));

    // The iso is also an extra copy of an exact duplicate: counted once.
    duplicates.extras = {iso.path, "/h/Pictures/copy.png"};
    // 1000 for the iso plus 50 for the picture copy.
    duplicates.bytes = 1000 + 50;
    emit duplicates.changed();
    // 1200 from installers plus 1050 from duplicates, minus the 1000 of the iso that both list,
    // gives 1250.
    EXPECT_EQ(reclaimableTotal(context), 1250);
    EXPECT_EQ(hub.subtitleLabel()->text(), "You could free up to " + Fmt::bytes(1250));
    // Two cards: duplicates and installers.
    EXPECT_EQ(hub.section()->grid()->cards().size(), 2);
}

TEST_F(CleanupViews, ACardSelectsItsScreen)
{
    answers[CleanupKind::oldDownloads] = resultOf({fileItem("/h/Downloads/x.pdf", 10)});
    loadStore();
    CleanupSection section(context, true);
    auto cards = section.grid()->cards();
    ASSERT_EQ(cards.size(), 2);
    // Card 0 is duplicates and card 1 is old downloads, the only kind with items.
    qobject_cast<QAbstractButton*>(cards[1])->click();
    EXPECT_EQ(state.selection(), SidebarItem::cleanup(CleanupKind::oldDownloads));
    qobject_cast<QAbstractButton*>(cards[0])->click();
    EXPECT_EQ(state.selection(), SidebarItem::duplicates());
    EXPECT_EQ(section.capsule()->text(), "Free up to " + Fmt::bytes(10));
}

TEST_F(CleanupViews, TheReviewTrashesOnlyItsSelectedFilesAndSaysWhatMoved)
{
    const QString a = writeSized(home, "Downloads/a.pdf", 3000, daysAgo(100));
    const QString b = writeSized(home, "Downloads/b.pdf", 2000, daysAgo(100));
    const QString c = writeSized(home, "Downloads/c.pdf", 1000, daysAgo(100));
    CleanupReviewView review(context, CleanupKind::oldDownloads);
    // Before the store loads, the review's browser reports loading.
    EXPECT_EQ(settledContent(*review.browser()).state, BrowserContent::State::loading);

    answers[CleanupKind::oldDownloads] =
        resultOf({fileItem(a, 3000), fileItem(b, 2000), fileItem(c, 1000)});
    loadStore();
    EXPECT_EQ(review.freedLabel()->text(), Fmt::bytes(6000) + " can be freed");
    // With nothing selected, the trash-selected button stays hidden.
    EXPECT_TRUE(review.trashSelectedButton()->isHidden());

    // A file selected on another page is not this kind's, and is never trashed here.
    state.setSelectedFiles({a, c, "/h/Pictures/elsewhere.png"});
    EXPECT_FALSE(review.trashSelectedButton()->isHidden());
    EXPECT_EQ(review.trashSelectedButton()->text(), "Trash Selected (2)");
    // The click only raises the confirmation; the trashing below is called directly with the
    // selection.
    review.trashSelectedButton()->click();
    ASSERT_TRUE(review.confirmation());
    EXPECT_EQ(review.confirmation()->text(), "Move 2 items to the Trash?");

    // One of the two will not move: the toast says which and why.
    refused = {c};
    // c is refused, so the toast names it with the trash's reason and uses the warning symbol.
    ASSERT_TRUE(waitFor(review.trash(review.selected())));
    EXPECT_EQ(state.toast()->message,
              "Moved 1 of 2 items to the Trash; “c.pdf” stayed: it is locked");
    EXPECT_EQ(state.toast()->symbol, "exclamationmark.triangle");
    // a has left; b, which was never selected, and c stay.
    EXPECT_EQ(review.items().size(), 2);
    // The moved file leaves the selection; c and the path from another page stay.
    EXPECT_EQ(state.selectedFiles(), (QSet<QString>{c, "/h/Pictures/elsewhere.png"}));

    // A lone failure gets its own sentence instead of "1 of 1".
    ASSERT_TRUE(waitFor(review.trash({fileItem(c, 1000)})));
    EXPECT_EQ(state.toast()->message, "Couldn't move “c.pdf” to the Trash: it is locked");

    refused.clear();
    // b's 2000 plus c's 1000 gives the 3000 freed.
    ASSERT_TRUE(waitFor(review.trash(review.items())));
    EXPECT_EQ(state.toast()->message, "Moved 2 items to Trash · " + Fmt::bytes(3000) + " freed");
    // Nothing left: the bar goes and the browser says all is clean.
    EXPECT_EQ(review.browser()->accessory(), nullptr);
    EXPECT_EQ(settledContent(*review.browser()).emptyTitle, "All Clean");
    // One item gets the singular wording.
    EXPECT_EQ(CleanupReviewView::outcomeMessage(1, 1, 5),
              "Moved 1 item to Trash · " + Fmt::bytes(5) + " freed");
}

// An old desktop entry whose program is large and shared: the card, the
// review, its button, the toast and the totals all promise the entry alone,
// which is all the Trash takes.
TEST(CleanupFiguresTest, AnEntryPointingAtALargeProgramPromisesTheEntryAlone)
{
    TestHome home;
    // A 5 MB program that the desktop entry below points at.
    const QString program = writeSized(home, "bin/large-tool", 5'000'000, daysAgo(400));
    const QString entry =
        writeAged(home, ".local/share/applications/oldtool.desktop",
                  QStringLiteral("[Desktop Entry]\nType=Application\nName=Old Tool\nExec=%1\n")
                      .arg(program)
                      .toUtf8(),
                  daysAgo(400));
    const qint64 entrySize = QFileInfo(entry).size();
    // Keeping the entry under 200 bytes keeps its size far from the program's, so the checks below
    // cannot pass on the wrong figure.
    ASSERT_LT(entrySize, 200);
    md::MetadataIndex index;
    Trash trash;
    // Every move succeeds, so the toast reports the full outcome.
    trash.setMoveOne([](const QString&, const EntryIdentity&) {
        FreedesktopTrash::Result result;
        result.moved = true;
        return result;
    });
    // A store backed by a real metadata index, not a table.
    CleanupStore cleanup(index, &trash);
    AppState state;
    AppContext context;
    context.state = &state;
    context.trash = &trash;
    context.cleanup = &cleanup;
    ASSERT_TRUE(waitFor(cleanup.load(LibraryStore::defaultScopes(), 1)));

    // The total counts the entry's bytes alone, not the program it launches.
    EXPECT_EQ(cleanup.totalReclaimable(), entrySize);
    bool carded = false;
    for (const CleanupSection::Card& card : CleanupSection::cards(context)) {
        if (card.content.title != "Unused Apps") continue;
        carded = true;
        EXPECT_EQ(card.content.headline, Fmt::bytes(entrySize));
    }
    EXPECT_TRUE(carded);
    CleanupReviewView review(context, CleanupKind::unusedApps);
    ASSERT_TRUE(test::eventually([&] { return review.items().size() == 1; }));
    ASSERT_NE(review.freedLabel(), nullptr);
    EXPECT_EQ(review.freedLabel()->text(), Fmt::bytes(entrySize) + " can be freed");
    // Trash-all raises a confirmation whose button states the entry's size.
    review.trashAllButton()->click();
    ASSERT_TRUE(review.confirmation());
    QStringList buttons;
    for (QAbstractButton* button : review.confirmation()->buttons())
        buttons << button->text();
    EXPECT_TRUE(buttons.contains("Move to Trash (" + Fmt::bytes(entrySize) + ")"))
        << buttons.join(", ").toStdString();
    ASSERT_TRUE(waitFor(review.trash(review.items())));
    EXPECT_EQ(state.toast()->message,
              "Moved 1 item to Trash · " + Fmt::bytes(entrySize) + " freed");
}

TEST(SourceViewsTest, ABadgeAndItsCardShareTheirNamesTint)
{
    // The same source looked up twice tints the same, and the tint is the theme's pastel for its
    // name.
    const DownloadSource slack = *DownloadSources::named("Slack");
    EXPECT_EQ(sourceTint(slack), sourceTint(*DownloadSources::named("Slack")));
    EXPECT_EQ(sourceTint(slack), Theme::pastel(u"Slack"));

    // Starts empty; five images are added, then a PDF is put first.
    SourceStore::Group group{slack, {}, 0};
    for (int i = 0; i < 5; ++i)
        group.items << fileItem(QString("/h/p%1.png").arg(i), 100, FileCategory::images);
    group.items.prepend(fileItem("/h/notes.pdf", 34));
    // Set by hand: 5 × 100 + 34 = 534.
    group.totalSize = 534;
    EXPECT_EQ(SourceCard::detail(group), "6 files · " + Fmt::bytes(534));
    // Here only the first two images appear as previews; the leading PDF is not one of them.
    EXPECT_EQ(namesOf(SourceCard::previews(group)), (QStringList{"p0.png", "p1.png"}));
    // Keeping only the PDF gives the singular wording and no previews.
    group.items = {group.items.first()};
    EXPECT_EQ(SourceCard::detail(group).left(8), "1 file ·");
    EXPECT_TRUE(SourceCard::previews(group).isEmpty());
}

TEST(SourceViewsTest, TheHomeSectionShowsAtMostItsLimitAndNothingWithoutGroups)
{
    // Twelve downloads, each from a different host.
    QList<SourceStore::Download> downloads;
    for (int i = 0; i < 12; ++i)
        downloads << SourceStore::Download{fileItem(QString("/h/f%1").arg(i), 1),
                                           {QString("https://site%1.example/f").arg(i)}};
    bool empty = true;
    // The lambda reads empty at load time, so the same store can answer nothing and then all
    // twelve.
    SourceStore store(
        [&](const QStringList&) { return empty ? QList<SourceStore::Download>() : downloads; },
        nullptr);
    AppState state;
    AppContext context;
    context.state = &state;
    context.sources = &store;
    // A home section limited to eight cards.
    SourcesSection section(context, 8);
    ASSERT_TRUE(waitFor(store.load({}, 1)));
    // With no groups, the section hides and the hub shows its empty state.
    EXPECT_TRUE(section.isHidden());
    SourcesHubView hub(context);
    EXPECT_EQ(hub.subtitleLabel()->text(), "0 downloaded files from 0 sources");
    EXPECT_FALSE(hub.emptyState()->isHidden());

    empty = false;
    ASSERT_TRUE(waitFor(store.load({}, 2)));
    EXPECT_FALSE(section.isHidden());
    // The home section stops at its limit of eight; the hub shows all twelve.
    EXPECT_EQ(section.grid()->cards().size(), 8);
    EXPECT_EQ(hub.section()->grid()->cards().size(), 12);
    EXPECT_TRUE(hub.emptyState()->isHidden());
    qobject_cast<QAbstractButton*>(section.grid()->cards()[0])->click();
    // A card selects its source by host name.
    EXPECT_EQ(state.selection(), SidebarItem::source("site0.example"));
}

// Downloads other programs make or remove while the screens are open: the hub
// and a site's page follow without a refresh, whether a file comes with its
// origin (a browser: written under a temporary name, given its origin,
// renamed) or is given one later (wget: written, then given its origin).
TEST(SourceViewsTest, TheHubAndASitesPageFollowDownloadsWhileOpen)
{
    TestHome home;
    const QString first = home.writeFile("Downloads/first.pdf", "pdf");
    // Without user attributes no origin can be stored, so the test cannot run.
    if (!setOrigin(first, "https://downloads.example/first.pdf"))
        GTEST_SKIP() << "the file system keeps no user attributes";
    // No origin yet, so it counts toward no source until later.
    const QString plain = home.writeFile("Downloads/plain.zip", "zip");
    md::MetadataIndex index;
    SourceStore store(index, nullptr);
    AppState state;
    AppContext context;
    context.state = &state;
    context.sources = &store;
    SourcesHubView hub(context);
    SourceView site(context, QStringLiteral("downloads.example"));
    // Waits until both the hub's sentence and the site page's sorted file names match. Content
    // that is not yet current counts as an empty list, so stale results never pass.
    const auto reads = [&](const QString& subtitle, const QStringList& files) {
        return test::eventually([&] {
            QStringList shown = site.browser()->isContentCurrent()
                                    ? namesOf(site.browser()->content().shown)
                                    : QStringList();
            shown.sort();
            return hub.subtitleLabel()->text() == subtitle && shown == files;
        });
    };
    EXPECT_TRUE(reads("1 downloaded file from 1 source", {"first.pdf"}));

    // Browser style: temporary name, origin set, then renamed to the final name.
    const QString partial = home.writeFile("Downloads/x.zip.crdownload", "zip");
    ASSERT_TRUE(setOrigin(partial, "https://downloads.example/x.zip"));
    ASSERT_TRUE(QFile::rename(partial, home.path("Downloads/x.zip")));
    EXPECT_TRUE(reads("2 downloaded files from 1 source", {"first.pdf", "x.zip"}));

    // Only the attribute changes: the folder's listing stays as it was.
    ASSERT_TRUE(setOrigin(plain, "https://downloads.example/plain.zip"));
    EXPECT_TRUE(reads("3 downloaded files from 1 source", {"first.pdf", "plain.zip", "x.zip"}));

    // A removed file leaves both the count and the page.
    ASSERT_TRUE(QFile::remove(first));
    EXPECT_TRUE(reads("2 downloaded files from 1 source", {"plain.zip", "x.zip"}));
}

// The home view's sections

namespace {

QStringList pathsOf(const QList<FileItem>& items)
{
    QStringList paths;
    for (const FileItem& item : items)
        paths << item.path;
    return paths;
}

// The first button labelled "See all", or null if the section has none.
QAbstractButton* seeAllIn(const QWidget& section)
{
    for (QAbstractButton* button : section.findChildren<QAbstractButton*>())
        if (button->text() == "See all") return button;
    return nullptr;
}

} // namespace

TEST_F(CleanupViews, HomeShowsTheCleanUpSectionAndTheSourcesOnlyWhenThereAreAny)
{
    QList<SourceStore::Download> downloads;
    for (int i = 0; i < 12; ++i)
        downloads << SourceStore::Download{fileItem(QString("/h/Downloads/f%1").arg(i), 1),
                                           {QString("https://site%1.example/f").arg(i)}};
    bool noDownloads = true;
    SourceStore sources(
        [&](const QStringList&) {
            return noDownloads ? QList<SourceStore::Download>() : downloads;
        },
        nullptr);
    context.sources = &sources;
    // The cleanup screens are installed on the context before the home view is built from it.
    installCleanupScreens(context);
    HomeView home(context);
    home.resize(1200, 900);
    home.show();

    auto* cleanUp = home.findChild<CleanupSection*>();
    ASSERT_NE(cleanUp, nullptr);
    EXPECT_TRUE(cleanUp->isVisibleTo(&home));
    EXPECT_EQ(cleanUp->grid()->cards().size(), 1); // the duplicates card, always
    ASSERT_NE(cleanUp->capsule(), nullptr);
    // The capsule stays hidden while nothing can be freed.
    EXPECT_FALSE(cleanUp->capsule()->isVisibleTo(&home));
    answers[CleanupKind::installers] = resultOf({fileItem("/h/Downloads/a.iso", 1500)});
    loadStore();
    // The installers result adds a second card next to duplicates.
    EXPECT_EQ(cleanUp->grid()->cards().size(), 2);
    EXPECT_TRUE(cleanUp->capsule()->isVisibleTo(&home));
    EXPECT_EQ(cleanUp->capsule()->text(), "Free up to " + Fmt::bytes(1500));
    ASSERT_NE(seeAllIn(*cleanUp), nullptr);
    seeAllIn(*cleanUp)->click();
    EXPECT_EQ(state.selection(), SidebarItem::cleanupHub());

    auto* downloaded = home.findChild<SourcesSection*>();
    ASSERT_NE(downloaded, nullptr);
    ASSERT_TRUE(waitFor(sources.load({}, 1)));
    // An empty load keeps the sources section out of view.
    EXPECT_FALSE(downloaded->isVisibleTo(&home));

    noDownloads = false;
    ASSERT_TRUE(waitFor(sources.load({}, 2)));
    EXPECT_TRUE(downloaded->isVisibleTo(&home));
    // The home section stops at its limit even with twelve hosts.
    EXPECT_EQ(downloaded->grid()->cards().size(), kHomeSourcesLimit);
    auto* title = downloaded->findChild<SectionTitle*>();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->title(), "Downloaded From");
    // The title counts all twelve sources, not just the cards shown.
    EXPECT_EQ(title->countText(), "12");
    EXPECT_FALSE(title->isLoading());
    ASSERT_NE(seeAllIn(*downloaded), nullptr);
    seeAllIn(*downloaded)->click();
    EXPECT_EQ(state.selection(), SidebarItem::sources());
}

TEST_F(CleanupViews, TheDuplicatesCardPreviewsTheFirstCopyOfTheFirstThreeGroups)
{
    DuplicateFinder finder(nullptr, &trash);
    QStringList paths;
    for (int group = 0; group < 4; ++group) {
        // Each group has its own content and size, so the four groups of two files are all
        // identical within and different between.
        const QByteArray content = QByteArray("copy of ") + QByteArray::number(group) +
                                   QByteArray(1000 * (group + 1), char('a' + group));
        for (int copy = 0; copy < 2; ++copy)
            paths << home.writeFile(QString("Dups/g%1-%2.txt").arg(group).arg(copy), content);
    }
    // The gather hands back every file at once, as a ready future.
    finder.setGather([&](const QString&, const QStringList&, qsizetype, Spotlight::Accept) {
        // Stands for the index's pool thread, which reads the files' facts.
        UserFile::AllowOnThisThread allow;
        SpotlightResult result;
        for (const QString& path : paths)
            if (auto item = FileItem::fromPath(path)) result.items.append(*item);
        result.totalCount = result.items.size();
        return QtFuture::makeReadyFuture(result);
    });
    context.duplicates = &finder;
    CleanupSection section(context, true);
    auto shownPreviews = [&] {
        // The first card is the duplicates card; if the cast fails, the list comes back empty
        // rather than crashing.
        auto* card = qobject_cast<SuggestionCard*>(section.grid()->cards().first());
        return card ? pathsOf(card->content().previews) : QStringList();
    };
    auto firstOfEachGroup = [&] {
        QStringList firsts;
        // The previews follow the first copy of each of the first three exact groups.
        for (const DuplicateGroup& group : finder.exact().mid(0, 3))
            firsts << group.files.first().path;
        return firsts;
    };
    // Before any scan, there is nothing to preview.
    EXPECT_TRUE(shownPreviews().isEmpty());

    ASSERT_TRUE(waitFor(finder.scan({home.path("Dups")})));
    ASSERT_EQ(finder.exact().size(), 4);
    EXPECT_EQ(shownPreviews().size(), 3);
    EXPECT_EQ(shownPreviews(), firstOfEachGroup());

    // A group that goes takes its preview along; the fourth group moves up.
    const QString gone = finder.exact().first().files.first().path;
    finder.remove({gone});
    ASSERT_EQ(finder.exact().size(), 3);
    EXPECT_EQ(shownPreviews(), firstOfEachGroup());
    EXPECT_FALSE(shownPreviews().contains(gone));
}
