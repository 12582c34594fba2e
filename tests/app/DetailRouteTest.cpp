/*
 * Tests that detailRoute maps each sidebar selection, or no selection, to the screen the detail
 * area shows, and that a non-blank search overrides any selection. The fixture builds a DetailView
 * over an AppState alone, changes the state's selection and search text, and reads back the route
 * and the screen widget. Screens are compared by pointer, so a kept screen can be told apart from
 * a new one. A QPointer shows when a replaced screen has been deleted.
 */
#include "browser/DetailRoute.h"
#include "browser/BrowserHeader.h"
#include "browser/CollectionView.h"
#include "browser/DetailView.h"
#include "browser/FileBrowser.h"
#include "browser/FolderView.h"
#include "library/AppState.h"
#include "ui/EmptyStateView.h"

#include "support/TestHome.h"

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <optional>

using namespace ovra;

namespace {

const Location kDownloads{QStringLiteral("/home/u/Downloads"), QStringLiteral("Downloads"),
                          QStringLiteral("arrow.down.circle")};

// Only the state is set and every other member keeps its default, so the view under test reacts to
// state changes alone.
AppContext stateOnly(AppState& state)
{
    AppContext context;
    context.state = &state;
    return context;
}

} // namespace

TEST(DetailRoute, EachSelectionHasItsScreen)
{
    struct Case {
        std::optional<SidebarItem> selection;
        DetailScreen screen;
        bool carriesItem;
    };
    // Each case pairs a selection with its screen and says whether the route keeps that selection
    // as its item. Home, the hubs and duplicates carry none: duplicates() gives the duplicates
    // screen with an empty item.
    const Case cases[] = {
        {std::nullopt, DetailScreen::home, false},
        {SidebarItem::home(), DetailScreen::home, false},
        {SidebarItem::smart(SmartCollection::recents), DetailScreen::collection, true},
        {SidebarItem::category(FileCategory::music), DetailScreen::collection, true},
        {SidebarItem::location(kDownloads), DetailScreen::folder, true},
        {SidebarItem::cleanup(CleanupKind::oldDownloads), DetailScreen::cleanupReview, true},
        {SidebarItem::source(QStringLiteral("Slack")), DetailScreen::source, true},
        {SidebarItem::duplicates(), DetailScreen::duplicates, false},
        {SidebarItem::cleanupHub(), DetailScreen::cleanupHub, false},
        {SidebarItem::sources(), DetailScreen::sourcesHub, false},
    };
    for (const Case& c : cases) {
        // Labels a failure with the selection's title, or "none" when nothing is selected.
        SCOPED_TRACE(c.selection ? c.selection->title().toStdString() : "none");
        // With false as the search flag, only the selection decides the route.
        const DetailRoute route = detailRoute(c.selection, false);
        EXPECT_EQ(route.screen, c.screen);
        if (c.carriesItem)
            EXPECT_EQ(route.item, c.selection);
        else
            EXPECT_FALSE(route.item);
    }
}

TEST(DetailRoute, ASearchWinsOverEverySelection)
{
    for (const auto& selection :
         {std::optional<SidebarItem>(), std::optional(SidebarItem::location(kDownloads)),
          std::optional(SidebarItem::duplicates())}) {
        // With the search flag true, the route is always the search screen with no item, even when
        // nothing is selected.
        EXPECT_EQ(detailRoute(selection, true), (DetailRoute{DetailScreen::search, std::nullopt}));
    }
}

class DetailViewTest : public ::testing::Test {
protected:
    // Finds the title by the screen's type. A collection's title comes from its browser header,
    // and a folder or empty state gives its own. Any other screen gives an empty string.
    QString shownTitle() const
    {
        if (auto* collection = qobject_cast<CollectionView*>(view.screen()))
            return collection->browser()->header()->title();
        if (auto* folder = qobject_cast<FolderView*>(view.screen())) return folder->title();
        auto* empty = qobject_cast<EmptyStateView*>(view.screen());
        return empty ? empty->title() : QString();
    }

    test::TestHome home;
    AppState state;
    // Declared after state, so the state the view points to is built first and destroyed after it.
    DetailView view{stateOnly(state)};
};

TEST_F(DetailViewTest, ASearchCoversTheSelectedFolderUntilItsTextIsCleared)
{
    state.setSelection(SidebarItem::location(kDownloads));
    EXPECT_EQ(view.route().screen, DetailScreen::folder);

    // Spaces and a tab alone count as no search, so the folder stays.
    state.setSearchText(QStringLiteral("  \t"));
    EXPECT_EQ(view.route().screen, DetailScreen::folder) << "blanks are no search";

    state.setSearchText(QStringLiteral("inv"));
    EXPECT_EQ(view.route().screen, DetailScreen::search);
    // Kept so the next check can tell whether the same search widget is still shown.
    const QPointer<QWidget> searchScreen = view.screen();
    state.setSearchText(QStringLiteral("invoice"));
    EXPECT_EQ(view.screen(), searchScreen) << "typing on keeps the search screen";

    // Clearing the text restores the folder route together with its item.
    state.setSearchText(QString());
    EXPECT_EQ(view.route(), (DetailRoute{DetailScreen::folder, SidebarItem::location(kDownloads)}));
    EXPECT_EQ(shownTitle(), QStringLiteral("Downloads"));
}

TEST_F(DetailViewTest, AnotherCollectionIsAFreshScreen)
{
    state.setSelection(SidebarItem::smart(SmartCollection::recents));
    const QPointer<QWidget> recents = view.screen();
    EXPECT_EQ(shownTitle(), QStringLiteral("Recents"));

    state.setSelection(SidebarItem::category(FileCategory::images));
    EXPECT_EQ(view.route().screen, DetailScreen::collection);
    // A different collection gets a new widget instead of reusing the Recents one.
    EXPECT_NE(view.screen(), recents.data());
    EXPECT_EQ(shownTitle(), QStringLiteral("Images"));

    // The old screen goes once control is back in the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // recents turns null only after the DeferredDelete events are sent, so the old screen is
    // deleted later, not when it is replaced.
    EXPECT_TRUE(recents.isNull());
}
