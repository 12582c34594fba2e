/*
 * Tests the folder view, folder cards, the home view and the menus on folder cards by driving real
 * widgets through an AppFixture's state and context. Most tests change the state with its setters,
 * or touch files on disk, and then wait for the widgets with test::eventually or waitFor before
 * checking what they show. ManualLister replaces the disk lister with promises the test finishes
 * by hand, so listings can arrive in any order. menuFromButton and menuFromRightClick open a
 * card's menu, read its titles and can trigger one entry. setOrigin gives a file a download
 * address through an extended attribute.
 */
#include "BrowserFixtures.h"
#include "browser/AppFileInteractions.h"
#include "browser/BrowserHeader.h"
#include "browser/FileBrowser.h"
#include "browser/FolderCard.h"
#include "browser/FolderItemCard.h"
#include "browser/FolderView.h"
#include "browser/GalleryCard.h"
#include "browser/HomeView.h"
#include "library/Fmt.h"
#include "support/QtApp.h"
#include "support/Wait.h"
#include "ui/DotsButton.h"
#include "ui/SectionTitle.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPromise>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include <sys/xattr.h>

using namespace ovra;
using namespace ovra::test;

namespace {

// Listings the test finishes by hand, in any order.
struct ManualLister {
    // Keyed by folder path, so a second request for the same folder replaces the earlier promise,
    // and finish only reaches the latest one for that path.
    std::map<QString, std::shared_ptr<QPromise<FolderListing>>> pending;

    FolderView::Lister lister()
    {
        // The lambda captures this, so the ManualLister must outlive every FolderView given its
        // lister.
        return [this](const QString& folder) {
            auto promise = std::make_shared<QPromise<FolderListing>>();
            // Started before its future is handed out, so the view sees a listing still running
            // until finish is called.
            promise->start();
            pending[folder] = promise;
            return promise->future();
        };
    }
    void finish(const QString& folder, FolderListing listing)
    {
        // at() throws when no listing of that folder was asked for, which fails the test instead
        // of quietly adding an empty entry.
        auto promise = pending.at(folder);
        promise->addResult(std::move(listing));
        promise->finish();
        // Lets the view's handling of the finished future run before the test's next expectation
        // reads the view.
        QCoreApplication::processEvents();
    }
};

FolderListing listing(QList<FileItem> items)
{
    // FolderError::none marks the listing as successful, as opposed to the error cases tested
    // further down.
    return {std::move(items), FolderError::none};
}

QStringList names(const QList<FileItem>& items)
{
    QStringList out;
    for (const FileItem& item : items)
        out << item.name;
    return out;
}

// The shown count and the reported total are independent: result(50, 5000) carries 50 items but
// claims 5000, which lets shelves be checked against a total they do not hold.
SpotlightResult result(int shown, qint64 total, qint64 size = 0)
{
    SpotlightResult r;
    r.items = files(shown);
    r.totalCount = total;
    r.totalSize = size;
    return r;
}

QStringList titlesOf(const QMenu& menu)
{
    QStringList titles;
    for (const QAction* action : menu.actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return titles;
}

// The titles of the menu the card's menu button opens, after `act` ran on
// it; none when no menu opens. The button runs its menu in a loop of its own
// as it is pressed, so the menu is met from a timer inside that loop.
using MenuAction = std::function<void(QMenu&)>;

QStringList menuFromButton(FolderCard& card, const MenuAction& act = {})
{
    QStringList titles;
    QTimer poll;
    // The timer is the context object, so the connection ends with the timer when the function
    // returns.
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        // Stopped first, so the menu is read and `act` runs only once even if later ticks still
        // find the popup.
        poll.stop();
        titles = titlesOf(*menu);
        if (act) act(*menu);
        // Closing the menu ends the button's own loop, which lets mouseClick below return.
        menu->close();
    });
    // Polls every 10 ms, and must start before the click, because the click does not return while
    // the menu is open. When no popup ever appears, titles stays empty.
    poll.start(10);
    QTest::mouseClick(card.menuButton(), Qt::LeftButton);
    return titles;
}

// The same for the menu a right click opens.
QStringList menuFromRightClick(QWidget& card, const MenuAction& act = {})
{
    const QPoint at = card.rect().center();
    // A mouse-reason context menu event at the card's centre, carrying both the local and the
    // global position.
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, card.mapToGlobal(at));
    // sendEvent delivers the event at once, so the menu is only found below when the card opens it
    // without blocking in a loop of its own.
    QApplication::sendEvent(&card, &rightClick);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return {};
    const QStringList titles = titlesOf(*menu);
    // An action may take the card away, and with it the menu it owns.
    const QPointer<QMenu> stays(menu);
    if (act) act(*menu);
    // The QPointer turns null when the menu is deleted, so close is skipped for a menu the action
    // took away.
    if (stays) stays->close();
    return titles;
}

void trigger(QMenu& menu, const QString& title)
{
    // Triggers the first action whose text matches exactly; a title that matches nothing does
    // nothing at all.
    for (QAction* action : menu.actions()) {
        if (action->text() == title) {
            action->trigger();
            return;
        }
    }
}

// Gives a file the address a browser records for a download; false when the
// file system keeps no user attributes.
bool setOrigin(const QString& path, const QByteArray& url)
{
    // setxattr returns 0 on success; flags of 0 create the attribute or replace an existing one.
    // The path goes through QFile::encodeName to match the file system's encoding.
    return ::setxattr(QFile::encodeName(path).constData(), "user.xdg.origin.url", url.constData(),
                      std::size_t(url.size()), 0) == 0;
}

} // namespace

// Folder view

TEST(FolderView, ALateListingNeverReplacesTheNewerFolders)
{
    // The view asks for the root listing when it is built, and again for each folder path set
    // afterwards.
    AppFixture app;
    const Location location{QStringLiteral("/t"), QStringLiteral("Stuff"),
                            QStringLiteral("folder")};
    app.state.setSelection(SidebarItem::location(location));
    ManualLister lists;
    // With the manual lister, the request for "/t" stays pending until the test finishes it on
    // purpose.
    FolderView view(app.context, location, nullptr, lists.lister());

    // Two quick navigations leave requests for "/t/a" and "/t/b" open at the same time.
    app.state.setFolderPath({QStringLiteral("/t/a")});
    app.state.setFolderPath({QStringLiteral("/t/b")});
    // Finished newest first: only "/t/b" matches the current path, so the later answers for "/t/a"
    // and "/t" must be dropped.
    lists.finish(QStringLiteral("/t/b"), listing({file("in-b")}));
    lists.finish(QStringLiteral("/t/a"), listing({file("in-a")}));
    lists.finish(QStringLiteral("/t"), listing({file("in-root")}));
    EXPECT_EQ(names(view.items()), QStringList{"in-b"});
    EXPECT_FALSE(view.isLoading());

    // A raised token lists the same folder again.
    app.state.setRefreshToken(RefreshToken(1));
    EXPECT_TRUE(view.isLoading());
    // The key joins the path and the refresh token, so token 1 on "/t/b" reads "/t/b#1".
    EXPECT_EQ(view.listKey(), QStringLiteral("/t/b#1"));
    // The new request replaced the pending "/t/b" promise, so this finishes the fresh listing.
    lists.finish(QStringLiteral("/t/b"), listing({file("in-b"), file("new")}));
    EXPECT_EQ(names(view.items()), (QStringList{"in-b", "new"}));
}

// Files other programs write, rename, give an origin or delete while the
// folder is shown come and go without a refresh; the selection and the scroll
// stay where their files do.
TEST(FolderView, FollowsWhatOtherProgramsDoInTheFolderWithoutARefresh)
{
    AppFixture app;
    // Sixty notes, zero-padded to note-00 … note-59, are enough to make the list scroll.
    for (int i = 0; i < 60; ++i)
        app.home.writeFile(QStringLiteral("Documents/note-%1.txt").arg(i, 2, 10, QLatin1Char('0')),
                           "n");
    // False when the file system keeps no user attributes; the origin checks below are then
    // skipped.
    const bool hasOrigins =
        setOrigin(app.home.path("Documents/note-59.txt"), "https://first.example/note");
    app.makeLibrary();
    app.state.setViewMode(ViewMode::list);
    const Location documents{app.home.path("Documents"), QStringLiteral("Documents"),
                             QStringLiteral("folder")};
    app.state.setSelection(SidebarItem::location(documents));
    FolderView view(app.context, documents);
    view.resize(900, 500);
    view.show();
    // The index follows the disk once it has walked the scopes, which the
    // first collection loaded makes it do, as at the app's start.
    ASSERT_TRUE(waitFor(app.library->load(SidebarItem::category(FileCategory::documents), 0)));
    FileBrowser& browser = *view.browser();
    ASSERT_TRUE(test::eventually([&] { return !view.isLoading(); }));
    ASSERT_EQ(settledContent(browser).shown.size(), 60);
    browser.refreshNow();
    const QString kept = app.home.path("Documents/note-30.txt");
    app.state.setSelectedFiles({kept});
    QScrollBar* bar = browser.verticalScrollBar();
    // The maximum must exceed 200, or setValue(200) would be clamped and the final check would
    // prove nothing.
    ASSERT_GT(bar->maximum(), 200);
    bar->setValue(200);
    // Captured so the end of the test can show that no new listing was requested.
    const QString key = view.listKey();
    // Both helpers wait until the shown content is current, so a stale listing cannot pass the
    // check early.
    const auto shows = [&](const QString& name) {
        return test::eventually([&] {
            return browser.isContentCurrent() && names(browser.content().shown).contains(name);
        });
    };
    const auto lacks = [&](const QString& name) {
        return test::eventually([&] {
            return browser.isContentCurrent() && !names(browser.content().shown).contains(name);
        });
    };

    const QString zebra = app.home.writeFile("Documents/zebra-live.txt", "z");
    EXPECT_TRUE(shows("zebra-live.txt"));
    ASSERT_TRUE(QFile::rename(zebra, app.home.path("Documents/zebra-renamed.txt")));
    EXPECT_TRUE(shows("zebra-renamed.txt"));
    EXPECT_TRUE(lacks("zebra-live.txt"));
    ASSERT_TRUE(QFile::remove(app.home.path("Documents/note-00.txt")));
    EXPECT_TRUE(lacks("note-00.txt"));
    // 60 notes, plus zebra-renamed.txt, minus note-00.txt, is again 60 shown.
    EXPECT_EQ(browser.content().shown.size(), 60);

    // Given an origin the way wget does it (the file written first), a file
    // is counted under its source by the From filter, which offers itself
    // once there are two sources to tell apart.
    const QString fetched = app.home.writeFile("Documents/fetched.zip", "zip");
    EXPECT_TRUE(shows("fetched.zip"));
    if (hasOrigins) {
        // The attribute is set after the file already exists, so the view must notice a change to
        // a file it already shows.
        ASSERT_TRUE(setOrigin(fetched, "https://downloads.example/fetched.zip"));
        EXPECT_TRUE(test::eventually([&] {
            // Together with the origin given to note-59 earlier, this second address makes two
            // sources to tell apart.
            return browser.isContentCurrent() && browser.content().sourceCounts.size() == 2;
        }));
    }

    EXPECT_FALSE(view.isLoading());
    EXPECT_EQ(view.listKey(), key) << "no refresh was asked for";
    EXPECT_EQ(app.state.selectedFiles(), QSet<QString>{kept});
    // The scroll stays at 200 and the selection stays on note-30, which did not move while files
    // came and went.
    EXPECT_EQ(bar->value(), 200);
}

TEST(FolderView, AMissingFolderAndAnUnreadableOneAreToldApart)
{
    // The messages name only the last component of the path, "Old" and "Secret".
    const QString missing = FolderView::errorMessage(FolderError::notFound, "/t/Old");
    const QString locked = FolderView::errorMessage(FolderError::noPermission, "/t/Secret");
    EXPECT_EQ(missing,
              "The folder “Old” no longer exists. It may have been moved, renamed or deleted.");
    EXPECT_TRUE(locked.startsWith("Ovra doesn't have permission to read “Secret”."));
    EXPECT_FALSE(locked.contains("System Settings"));

    // A real missing folder, listed from the disk.
    AppFixture app;
    // "Gone" is never created, so the disk lister reports it as not found.
    const Location gone{app.home.path("Gone"), QStringLiteral("Gone"), QStringLiteral("folder")};
    FolderView view(app.context, gone);
    ASSERT_TRUE(test::eventually([&] { return !view.isLoading(); }));
    EXPECT_EQ(view.error(), FolderView::errorMessage(FolderError::notFound, gone.path));
    EXPECT_EQ(settledContent(*view.browser()).emptyTitle, "Can't Open Folder");

    // An empty folder is not an error.
    const Location empty{app.home.makeFolder("Empty"), QStringLiteral("Empty"),
                         QStringLiteral("folder")};
    // A hidden file alone still leaves the folder shown as empty, not as an error.
    app.home.writeFile("Empty/.hidden");
    FolderView emptyView(app.context, empty);
    ASSERT_TRUE(test::eventually([&] { return !emptyView.isLoading(); }));
    EXPECT_EQ(settledContent(*emptyView.browser()).emptyTitle, "Empty Folder");
    EXPECT_EQ(emptyView.browser()->content().emptyMessage, "There's nothing in this folder yet.");
}

TEST(FolderView, TitlesPathsAndTheBackButton)
{
    AppFixture app;
    const Location location{app.home.makeFolder("Desktop"), QStringLiteral("Desktop"),
                            QStringLiteral("folder")};
    app.state.setSelection(SidebarItem::location(location));
    FolderView view(app.context, location);
    EXPECT_EQ(view.title(), "Desktop");
    // The home folder is shortened to "~" in the subtitle.
    EXPECT_EQ(view.subtitle(), "~/Desktop");
    EXPECT_FALSE(view.browser()->canGoBack());
    // No accessory at the location's root; one appears once a sub-folder is open.
    EXPECT_EQ(view.browser()->accessory(), nullptr);

    // Opening the sub-folder adds it to the folder path; the title follows the deepest folder.
    app.state.openFolder(app.home.makeFolder("Desktop/Project"));
    EXPECT_EQ(view.title(), "Project");
    EXPECT_TRUE(view.browser()->canGoBack());
    EXPECT_NE(view.browser()->accessory(), nullptr);
    // The header's back button goes up one level, as Go › Back does.
    view.browser()->header()->backButton()->click();
    // Going back empties the folder path, which returns the view to the location's root.
    EXPECT_TRUE(app.state.folderPath().isEmpty());
    EXPECT_EQ(view.title(), "Desktop");
}

// Folder cards

TEST(FolderCard, DetailTextAndBadge)
{
    // No count yields "…", and a given detail string wins over any count.
    EXPECT_EQ(FolderCard::detailText(std::nullopt, std::nullopt), "…");
    EXPECT_EQ(FolderCard::detailText(1, std::nullopt), "1 item");
    EXPECT_EQ(FolderCard::detailText(0, std::nullopt), "0 items");
    // Counts use the current locale's digit grouping.
    EXPECT_EQ(FolderCard::detailText(1234, std::nullopt), QLocale().toString(1234) + " items");
    EXPECT_EQ(FolderCard::detailText(10, QStringLiteral("detail")), "detail");

    // Count minus the previews shown, never below zero: 10 − 3 = 7, while 2 − 3 gives 0.
    EXPECT_EQ(FolderCard::extraCount(10, 3), 7);
    EXPECT_EQ(FolderCard::extraCount(2, 3), 0);
    EXPECT_EQ(FolderCard::extraCount(std::nullopt, 0), 0);
    EXPECT_EQ(PreviewStack::badgeText(7), "+7");
    // The badge is capped at "+99"; zero and negative counts show no badge.
    EXPECT_EQ(PreviewStack::badgeText(247), "+99");
    EXPECT_EQ(PreviewStack::badgeText(0), "");
    EXPECT_EQ(PreviewStack::badgeText(-3), "");
    EXPECT_TRUE(PreviewStack::showsFolderSymbol(0, 0));
    EXPECT_FALSE(PreviewStack::showsFolderSymbol(0, -1));

    FolderCard card;
    card.setCount(10);
    card.setPreviews(files(5, FileCategory::images));
    // Five previews are given but three shown; the badge comes from the count of 10, so 10 − 3 =
    // 7.
    EXPECT_EQ(card.previewStack()->shownItems().size(), 3);
    EXPECT_EQ(card.previewStack()->shownBadge(), "+7");
}

TEST(FolderItemCard, CountsEveryEntryAndPreviewsTheNewestFiles)
{
    AppFixture app;
    // The third argument orders the files in time, so new.png (3000) comes before old.png (1000)
    // in the previews.
    app.home.writeFile("Mixed/old.png", QByteArray(), 1000);
    app.home.writeFile("Mixed/new.png", QByteArray(), 3000);
    app.home.writeFile("Mixed/notes.unknownkind", QByteArray(), 5000);
    app.home.makeFolder("Mixed/Sub");
    FolderItemCard card(app.context);
    card.setFolder(app.home.path("Mixed"));
    // A listing that ends before its answer is awaited is applied at once.
    if (!card.hasListed()) {
        EXPECT_EQ(card.shownDetail(), "…");
    }
    ASSERT_TRUE(test::eventually([&] { return card.hasListed(); }));
    // 4 entries: both images, the file of unknown kind and the sub-folder; only the two images are
    // previewed, so the badge reads 4 − 2 = "+2".
    EXPECT_EQ(card.count(), 4);
    EXPECT_EQ(names(card.previews()), (QStringList{"new.png", "old.png"}));
    EXPECT_EQ(card.previewStack()->shownBadge(), "+2");
    EXPECT_EQ(card.title(), "Mixed");
    // The tint is derived from the folder's title.
    EXPECT_EQ(card.tint(), Theme::pastel(u"Mixed"));

    // Pointed at a missing folder: the other folder's figures go at once, and
    // it reads 0 items.
    card.setFolder(app.home.path("Nowhere"));
    // The old folder's count and previews are cleared as soon as the folder changes, before the
    // new listing ends.
    EXPECT_NE(card.count(), 4);
    EXPECT_TRUE(card.previews().isEmpty());
    ASSERT_TRUE(test::eventually([&] { return card.hasListed(); }));
    EXPECT_EQ(card.shownDetail(), "0 items");
}

// A file another program adds inside a sub-folder changes the count on the
// sub-folder's card while its parent's page is open, without a refresh; a
// card out of sight as the disk changed catches up once it shows.
TEST(FolderItemCard, ASubFoldersCountFollowsTheFilesAddedInsideIt)
{
    AppFixture app;
    app.home.writeFile("Documents/Sub/a.txt", "a");
    app.home.writeFile("Documents/Sub/b.txt", "b");
    app.home.writeFile("Documents/Other/c.txt", "c");
    app.makeLibrary();
    const Location documents{app.home.path("Documents"), QStringLiteral("Documents"),
                             QStringLiteral("folder")};
    app.state.setSelection(SidebarItem::location(documents));
    FolderView view(app.context, documents);
    view.resize(900, 600);
    view.show();
    // The index follows the disk once a first load has walked the scopes.
    ASSERT_TRUE(waitFor(app.library->load(SidebarItem::category(FileCategory::documents), 0)));
    const QString sub = app.home.path("Documents/Sub");
    // Looked up afresh on every poll, and only a visible card that has finished listing counts, so
    // a card that was replaced is never read.
    const auto subCard = [&]() -> FolderItemCard* {
        for (FolderItemCard* card : view.browser()->findChildren<FolderItemCard*>())
            if (card->isVisible() && card->path() == sub && card->hasListed()) return card;
        return nullptr;
    };
    ASSERT_TRUE(test::eventually([&] { return subCard() != nullptr; }));
    EXPECT_EQ(subCard()->count(), 2);
    const QString key = view.listKey();

    // A third file in Sub should take the card from 2 to 3 without the page being listed again.
    app.home.writeFile("Documents/Sub/added.txt", "n");
    EXPECT_TRUE(test::eventually([&] {
        FolderItemCard* card = subCard();
        return card && card->count() == 3;
    }));
    EXPECT_EQ(view.listKey(), key) << "no refresh was asked for";

    // A standalone card, outside the view, to check a card that is hidden while the disk changes.
    FolderItemCard aside(app.context);
    aside.setFolder(app.home.path("Documents/Other"));
    aside.show();
    ASSERT_TRUE(test::eventually([&] { return aside.hasListed(); }));
    EXPECT_EQ(aside.count(), 1);
    aside.hide();
    // The spy shows the store noticed the new file while the card was hidden.
    QSignalSpy changed(app.library.get(), &LibraryStore::diskChanged);
    app.home.writeFile("Documents/Other/d.txt", "d");
    ASSERT_TRUE(test::eventually([&] { return !changed.isEmpty(); }));
    // Shown again, the card catches up: Other now holds c.txt and d.txt, so 2.
    aside.show();
    EXPECT_TRUE(test::eventually([&] { return aside.count() == 2; }));
}

// Home view

TEST(HomeView, GreetingByHour)
{
    // 5 to 11 is morning, 12 to 16 afternoon, and 17 through midnight to 4 evening.
    EXPECT_EQ(homeGreeting(11), "Good morning");
    EXPECT_EQ(homeGreeting(12), "Good afternoon");
    EXPECT_EQ(homeGreeting(16), "Good afternoon");
    EXPECT_EQ(homeGreeting(17), "Good evening");
    EXPECT_EQ(homeGreeting(4), "Good evening");
    EXPECT_EQ(homeGreeting(5), "Good morning");
}

TEST(HomeView, SummaryCountsTheLoadedCategoriesOnly)
{
    QHash<SidebarItem, SpotlightResult> collections;
    EXPECT_EQ(homeSummaryLine(collections), "Taking stock of everything on your computer…");
    // Recents alone still leaves the line as "taking stock", since only categories are counted.
    collections.insert(SidebarItem::smart(SmartCollection::recents), result(1, 40, 10));
    EXPECT_EQ(homeSummaryLine(collections), "Taking stock of everything on your computer…");
    collections.insert(SidebarItem::category(FileCategory::images), result(1, 1, 2000));
    EXPECT_EQ(homeSummaryLine(collections),
              "1 file · " + Fmt::bytes(2000) + " across your computer");
    collections.insert(SidebarItem::category(FileCategory::apps), result(1, 2233, 1000));
    // Images and Apps add up: 1 + 2233 = 2234 files and 2000 + 1000 = 3000 bytes; with a single
    // file the line reads "1 file".
    EXPECT_EQ(homeSummaryLine(collections),
              QLocale().toString(2234) + " files · " + Fmt::bytes(3000) + " across your computer");
}

TEST(HomeView, PinnedFoldersComeFirstAndTintsStartAtTheSecondPastel)
{
    const QList<Location> standard{{"/h/Desktop", "Desktop", "d"}, {"/h/Videos", "Videos", "v"}};
    // Pinned folders come first, in the order given, titled by their last path component, followed
    // by the standard ones.
    const QList<Location> folders = homeFolders({"/x/Pinned One", "/y/Two"}, standard);
    QStringList titles;
    for (const Location& l : folders)
        titles << l.title;
    EXPECT_EQ(titles, (QStringList{"Pinned One", "Two", "Desktop", "Videos"}));
    const auto& pastels = Theme::pastels();
    // Index i takes the pastel after it, wrapping around, so index 5 takes the first and index 6
    // the second again.
    EXPECT_EQ(homeFolderTint(0), pastels[1]);
    EXPECT_EQ(homeFolderTint(1), pastels[2]);
    EXPECT_EQ(homeFolderTint(5), pastels[0]);
    EXPECT_EQ(homeFolderTint(6), pastels[1]);
}

TEST(HomeView, ShelvesShowTwentyCardsAndTheWholeCount)
{
    AppFixture app;
    app.makeLibrary();
    HomeView home(app.context);
    Shelf* recents = home.shelves().first();
    EXPECT_TRUE(recents->isHidden());

    recents->show(result(50, 5000));
    EXPECT_FALSE(recents->isHidden());
    // Fifty items are given, but the shelf holds only kShownItems cards while its title shows the
    // whole total of 5000.
    EXPECT_EQ(recents->items().size(), Shelf::kShownItems);
    EXPECT_EQ(recents->sectionTitle()->countText(), QLocale().toString(5000));
    // An empty result hides the shelf again.
    recents->show(result(0, 0));
    EXPECT_TRUE(recents->isHidden());

    recents->show(result(3, 3));
    app.state.setCardSize(CardSize::large);
    // The cards follow a card size changed in the state after they were built.
    EXPECT_EQ(recents->cards().first()->cardSize(), CardSize::large);

    // The folder grid: the six standard folders by role, pinned ones ahead.
    app.state.setPinned({app.home.makeFolder("Elsewhere")});
    // Six standard folders plus the one pinned folder make 7 cards, with the pinned one first.
    ASSERT_TRUE(test::eventually([&] { return home.folderCards().size() == 7; }));
    EXPECT_EQ(home.folderCards().first()->title(), "Elsewhere");
    EXPECT_EQ(home.foldersTitle()->countText(), "7");
    // Adding a folder that is already pinned leaves a single pin.
    home.addFolder(app.home.path("Elsewhere"));
    EXPECT_EQ(app.state.pinned().size(), 1);
}

// The menus of folder cards: the menu button and a right click

TEST(CardMenus, HomeLibraryCardsOfferOpenAndRefresh)
{
    AppFixture app;
    app.makeLibrary();
    HomeView home(app.context);
    home.resize(1000, 800);
    home.show();
    FolderCard* images = home.categoryCards().first();
    ASSERT_EQ(images->title(), "Images");

    const QStringList expected{"Open Images", "Refresh"};
    // Opening the Images entry selects the Images category in the sidebar.
    EXPECT_EQ(menuFromButton(*images, [](QMenu& m) { trigger(m, "Open Images"); }), expected);
    EXPECT_EQ(app.state.selection(), SidebarItem::category(FileCategory::images));
    const RefreshToken token = app.state.refreshToken();
    // The last category card is Apps; its Refresh entry raises the refresh token by one step.
    EXPECT_EQ(
        menuFromRightClick(*home.categoryCards().last(), [](QMenu& m) { trigger(m, "Refresh"); }),
        (QStringList{"Open Apps", "Refresh"}));
    EXPECT_EQ(app.state.refreshToken(), token.next());
}

TEST(CardMenus, HomeFolderCardsOfferOpenShowAndTheFavouritesEntry)
{
    AppFixture app;
    app.makeLibrary();
    const QString pinned = app.home.makeFolder("Pinned");
    app.state.setPinned({pinned});
    HomeView home(app.context);
    home.resize(1000, 800);
    home.show();
    // The standard folders come from a pool thread. Until they are in, the
    // pinned folder's card is the last, and unpinning it takes the card away.
    ASSERT_TRUE(test::eventually([&] { return home.folderCards().size() > 1; }));
    FolderItemCard* card = home.folderCards().first();
    ASSERT_EQ(card->path(), pinned);

    // Nothing is triggered here; the menu is only read and closed.
    EXPECT_EQ(menuFromButton(*card),
              (QStringList{"Open", "Show in Folder", "Remove from Favourites"}));
    // Unpinning takes the card away together with the menu it owns, which menuFromRightClick
    // allows for.
    EXPECT_EQ(menuFromRightClick(*card, [](QMenu& m) { trigger(m, "Remove from Favourites"); }),
              (QStringList{"Open", "Show in Folder", "Remove from Favourites"}));
    EXPECT_TRUE(app.state.pinned().isEmpty());
    // The entry is read afresh each time the menu opens.
    ASSERT_TRUE(test::eventually([&] { return !home.folderCards().isEmpty(); }));
    FolderItemCard* standard = home.folderCards().first();
    EXPECT_EQ(menuFromButton(*standard).last(), "Add to Favourites");
}

TEST(CardMenus, FolderCardsInAFolderOfferTheFileMenu)
{
    AppFixture app;
    const Location location{app.home.makeFolder("Work"), QStringLiteral("Work"),
                            QStringLiteral("folder")};
    const QString sub = app.home.makeFolder("Work/Plans");
    app.home.writeFile("Work/notes.txt", "notes");
    AppFileInteractions interactions(app.context);
    // Installing the interactions on the context gives the folder's tiles the full file menu.
    app.context.interactions = &interactions;
    app.state.setSelection(SidebarItem::location(location));
    FolderView view(app.context, location);
    view.resize(1000, 800);
    view.show();
    QWidget* tile = nullptr;
    ASSERT_TRUE(test::eventually([&] {
        // The browser's content is settled on each poll, until the tile for the sub-folder exists.
        settled(*view.browser());
        return (tile = view.browser()->tileWidget(sub)) != nullptr;
    }));
    auto* card = qobject_cast<FolderItemCard*>(tile);
    ASSERT_NE(card, nullptr);

    const QStringList folderMenu{"Open",
                                 "Open with Default App",
                                 "-",
                                 "Show in Folder",
                                 "Pin to Sidebar",
                                 "Copy",
                                 "Copy Path",
                                 "-",
                                 "Move to Trash"};
    EXPECT_EQ(menuFromButton(*card), folderMenu);
    EXPECT_EQ(menuFromRightClick(*card, [](QMenu& m) { trigger(m, "Pin to Sidebar"); }),
              folderMenu);
    // The sub-folder pinned through the menu becomes the only pin.
    EXPECT_EQ(app.state.pinned(), QStringList{sub});
}
