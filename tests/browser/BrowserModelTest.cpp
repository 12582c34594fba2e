/*
 * Tests the browser model: browserContent turns a BrowserInput and the state's list options into
 * sections, counts and a cap note; BrowserLayout places that content in columns and rows and
 * reports which items a vertical band shows; sourceCounts ranks download sources and arrowTarget
 * moves the keyboard focus. The fixture builds inputs with fixed empty-screen texts and runs them
 * against the AppFixture's state, so a test sets filters or sort on app.state before it calls
 * contentOf.
 */
#include "browser/BrowserModel.h"
#include "BrowserFixtures.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <utility>

using namespace ovra;
using namespace ovra::test;

namespace {

class BrowserModelTest : public ::testing::Test {
protected:
    // Reads the fixture state's current list options on each call, so filters and sort set on
    // app.state apply to the next result.
    BrowserContent contentOf(const BrowserInput& input, const SourceLookup& lookup = {})
    {
        return browserContent(input, app.state.listOptions(), lookup);
    }

    // loading and total go to isLoading and totalCount; the empty texts set here are what an empty
    // result without filters must show.
    static BrowserInput input(QList<FileItem> items, bool loading = false,
                              std::optional<qint64> total = std::nullopt)
    {
        BrowserInput in;
        in.items = std::move(items);
        in.isLoading = loading;
        in.totalCount = total;
        in.emptyTitle = QStringLiteral("Nothing Here");
        in.emptySymbol = QStringLiteral("clock");
        in.emptyMessage = QStringLiteral("Ovra couldn't find any recents in your home folders.");
        return in;
    }

    static QStringList names(const QList<FileItem>& items)
    {
        QStringList out;
        for (const FileItem& item : items)
            out << item.name;
        return out;
    }

    AppFixture app;
};

// Looks sources up by item name; a name missing from the table yields nullopt, that is, no source.
SourceLookup sourcesByName(std::map<QString, QString> table)
{
    return [table](const FileItem& item) -> std::optional<QString> {
        const auto it = table.find(item.name);
        if (it == table.end()) return std::nullopt;
        return it->second;
    };
}

} // namespace

// States and sections

TEST_F(BrowserModelTest, LoadingShowsOnlyWhileNothingHasArrived)
{
    EXPECT_EQ(contentOf(input({}, true)).state, BrowserContent::State::loading);
    // Items that arrive while the load still runs show at once.
    EXPECT_EQ(contentOf(input({file("a")}, true)).state, BrowserContent::State::sections);

    // A finished load with no items shows the input's own empty texts.
    const BrowserContent done = contentOf(input({}, false));
    EXPECT_EQ(done.state, BrowserContent::State::empty);
    EXPECT_EQ(done.emptyTitle, "Nothing Here");
    EXPECT_EQ(done.emptySymbol, "clock");
}

TEST_F(BrowserModelTest, FiltersThatHideEverythingSayNoMatchesButAnEmptyScreenKeepsItsOwnTexts)
{
    // The images filter matches none of the items, so the empty state takes the filter texts
    // rather than the input's.
    app.state.setKindFilter(FileCategory::images);
    const BrowserContent hidden = contentOf(input({file("a.pdf")}));
    EXPECT_EQ(hidden.state, BrowserContent::State::empty);
    EXPECT_EQ(hidden.emptyTitle, "No Matches");
    EXPECT_EQ(hidden.emptySymbol, "line.3.horizontal.decrease.circle");
    EXPECT_EQ(hidden.emptyMessage, "Try loosening the filters.");

    const BrowserContent nothing = contentOf(input({}));
    EXPECT_EQ(nothing.emptyTitle, "Nothing Here");
}

TEST_F(BrowserModelTest, FoldersComeFirstInTheirOwnSectionEachInSortOrder)
{
    app.state.setSort(SortKey::name);
    // Sorted by name, shown mixes folders and files in one order, while navigation puts the folder
    // section first; navigationIndex follows navigation, so a.txt is 2, after Alpha and Zeta.
    const BrowserContent content = contentOf(
        input({file("c.txt"), folder("Zeta"), file("a.txt"), folder("Alpha"), file("b.txt")}));
    EXPECT_EQ(names(content.shown), (QStringList{"a.txt", "Alpha", "b.txt", "c.txt", "Zeta"}));
    EXPECT_EQ(names(content.folders), (QStringList{"Alpha", "Zeta"}));
    EXPECT_EQ(names(content.files), (QStringList{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(names(content.navigation), (QStringList{"Alpha", "Zeta", "a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(content.navigationIndex(QStringLiteral("/t/a.txt")), 2);
    EXPECT_EQ(content.navigationIndex(QStringLiteral("/t/gone")), std::nullopt);

    const BrowserContent onlyFolders = contentOf(input({folder("A"), folder("B")}));
    // A section with no items gets no title rect: two folders give only the folder title, one file
    // only the file title.
    const BrowserLayout layout(onlyFolders, ViewMode::grid, CardSize::medium, 1000, 800, {});
    EXPECT_TRUE(layout.folderTitleRect().has_value());
    EXPECT_FALSE(layout.fileTitleRect().has_value());

    const BrowserLayout noFolders(contentOf(input({file("a")})), ViewMode::grid, CardSize::medium,
                                  1000, 800, {});
    EXPECT_FALSE(noFolders.folderTitleRect().has_value());
    EXPECT_TRUE(noFolders.fileTitleRect().has_value());
}

TEST_F(BrowserModelTest, KindCountsCoverEveryItemOnlyWhenTheKindFilterIsOffered)
{
    BrowserInput in = input({file("a.png", FileCategory::images),
                             file("b.png", FileCategory::images), folder("F"), file("c.pdf")});
    app.state.setKindFilter(FileCategory::images); // counts are taken before filtering
    EXPECT_TRUE(contentOf(in).kindCounts.isEmpty());
    // Counts appear only once the input offers the kind filter, and they cover all four items
    // despite the images filter: 2 images, 1 folder and 1 document.
    in.showsKindFilter = true;
    const QMap<FileCategory, int> kinds = contentOf(in).kindCounts;
    EXPECT_EQ(kinds.value(FileCategory::images), 2);
    EXPECT_EQ(kinds.value(FileCategory::folders), 1);
    EXPECT_EQ(kinds.value(FileCategory::documents), 1);
}

// The Files count and the cap note

TEST_F(BrowserModelTest, AnUnfilteredCappedListAnnouncesItsMatchesAndSaysItWasCapped)
{
    // 2998 files and 2 folders make 3000 listed items; with a total of 12000 the files count is
    // 12000 − 2 = 11998, and the note quotes 3000 of 12000.
    QList<FileItem> items = files(2998);
    items << folder("A") << folder("B");
    const BrowserContent content = contentOf(input(items, false, 12000));
    EXPECT_EQ(content.filesCount, 12000 - 2);
    // The default locale, so the expected numbers are formatted as the note formats them.
    const QLocale locale;
    ASSERT_TRUE(content.capNote.has_value());
    EXPECT_EQ(*content.capNote, QStringLiteral("Showing the ") + locale.toString(3000) +
                                    QStringLiteral(" most recent of ") + locale.toString(12000) +
                                    QStringLiteral(". Use search to find older files."));

    // Any filter: the count is what shows, and the note goes.
    app.state.setSizeFilter(SizeFilter::mb1);
    // Only the first 10 of 3000 files exceed the 1 MB size filter, so the count is 10 and the
    // filtered list has no cap note.
    QList<FileItem> sized = files(3000);
    for (int i = 0; i < 10; ++i)
        sized[i].size = 5'000'000;
    const BrowserContent filtered = contentOf(input(sized, false, 12000));
    EXPECT_EQ(filtered.filesCount, 10);
    EXPECT_FALSE(filtered.capNote.has_value());
}

TEST_F(BrowserModelTest, WithoutATotalOrUnderItTheCountIsTheFilesAndThereIsNoNote)
{
    // Without a total the count is just the 5 listed files.
    const BrowserContent noTotal = contentOf(input(files(5)));
    EXPECT_EQ(noTotal.filesCount, 5);
    EXPECT_FALSE(noTotal.capNote.has_value());

    const BrowserContent complete = contentOf(input(files(5), false, 5));
    EXPECT_FALSE(complete.capNote.has_value());
    // A total below what was listed never lowers the count.
    EXPECT_EQ(contentOf(input(files(5), false, 2)).filesCount, 5);
}

// Columns

TEST(BrowserColumns, FollowTheCardWidthBetweenTheInsets)
{
    EXPECT_EQ(columnCount(1000, 36, 22, CardSize::small), 4);
    EXPECT_EQ(columnCount(1000, 36, 22, CardSize::medium), 3);
    EXPECT_EQ(columnCount(1000, 36, 22, CardSize::large), 2);
    // (950 + 22) / 272 is exactly 3.57; 1038 - 72 + 22 = 988 = 3.63 × 272.
    EXPECT_EQ(columnCount(72 + 4 * 250 + 3 * 22, 36, 22, CardSize::medium), 4);
    EXPECT_EQ(columnCount(72 + 4 * 250 + 3 * 22 - 1, 36, 22, CardSize::medium), 3);
    // Too narrow for one card, or no width at all: still one column.
    EXPECT_EQ(columnCount(150, 36, 22, CardSize::large), 1);
    // A zero width still gives one column.
    EXPECT_EQ(columnCount(0, 36, 22, CardSize::small), 1);
}

TEST_F(BrowserModelTest, CardsShareTheWidthAndRowsSpanIt)
{
    // Seven files in three columns: the first card starts at the inset and is (1000 − 72 − 44) / 3
    // ≈ 294.67 wide, and the third ends at the right inset.
    const BrowserContent content = contentOf(input(files(7)));
    BrowserMetrics metrics;
    metrics.cardHeight = 300;
    const BrowserLayout grid(content, ViewMode::grid, CardSize::medium, 1000, 800, metrics);
    ASSERT_EQ(grid.columns(), 3);
    const QRectF first = grid.itemRect(0), second = grid.itemRect(1), fourth = grid.itemRect(3);
    EXPECT_DOUBLE_EQ(first.left(), 36);
    EXPECT_DOUBLE_EQ(first.width(), (1000 - 72 - 2 * 22) / 3.0);
    EXPECT_DOUBLE_EQ(second.left() - first.right(), 22);
    EXPECT_DOUBLE_EQ(grid.itemRect(2).right(), 1000 - 36);
    EXPECT_DOUBLE_EQ(fourth.top() - first.bottom(),
                     22 + 4); // card rows stand 4 points further apart

    // In list mode one column spans the insets, rows stand 2 apart, and the vertical step is 1.
    const BrowserLayout list(content, ViewMode::list, CardSize::medium, 1000, 800, metrics);
    EXPECT_EQ(list.verticalStep(), 1);
    EXPECT_DOUBLE_EQ(list.itemRect(1).left(), 36);
    EXPECT_DOUBLE_EQ(list.itemRect(1).width(), 1000 - 72);
    EXPECT_DOUBLE_EQ(list.itemRect(1).top() - list.itemRect(0).bottom(), 2);
}

TEST_F(BrowserModelTest, OnlyTheItemsInTheBandAreVisibleHoweverLongTheList)
{
    // 50000 files at a card height of 288 in three columns: a band of 800 from the top holds at
    // most 12 items, however long the list.
    const BrowserContent content = contentOf(input(files(50000)));
    BrowserMetrics metrics;
    metrics.cardHeight = 288;
    const BrowserLayout layout(content, ViewMode::grid, CardSize::medium, 1000, 800, metrics);
    const auto [first, end] = layout.visibleRange(0, 800);
    EXPECT_EQ(first, 0);
    EXPECT_LE(end, 12);
    // Far down, the band holds whole rows of the middle of the list.
    const double y = layout.itemRect(30000).top();
    const auto [midFirst, midEnd] = layout.visibleRange(y, y + 800);
    // Item 30000 is a multiple of 3, so it starts a row and the band from its top begins exactly
    // at it.
    EXPECT_EQ(midFirst, 30000);
    EXPECT_LE(midEnd - midFirst, 12);
    // 50000 / 3 is 16666 rows in integer division, and the content must be taller than 16666 rows
    // of 288.
    EXPECT_GT(layout.contentHeight(), 50000 / 3 * 288.0);
    // Bands between items or below the list hold none.
    EXPECT_EQ(layout.visibleRange(0, 10).second - layout.visibleRange(0, 10).first, 0);
    // A band starting at the content's end holds no item, so first equals end.
    const auto [afterFirst, afterEnd] =
        layout.visibleRange(layout.contentHeight(), layout.contentHeight() + 500);
    EXPECT_EQ(afterFirst, afterEnd);
}

TEST_F(BrowserModelTest, TheVisibleRunCrossesFromFoldersIntoFiles)
{
    QList<FileItem> items = files(6);
    items << folder("A") << folder("B");
    const BrowserContent content = contentOf(input(items));
    const BrowserLayout layout(content, ViewMode::list, CardSize::medium, 1000, 800, {});
    // Indices 0 and 1 are the two folders and 2 and 3 are files, so this band crosses from one
    // section into the other; the range is half-open, first to one past the last.
    const double top = layout.itemRect(1).top();
    const double bottom = layout.itemRect(3).bottom();
    EXPECT_EQ(layout.visibleRange(top, bottom),
              std::make_pair(0, 4)); // the folder row holds both folders
    EXPECT_TRUE(layout.isFolder(1));
    EXPECT_FALSE(layout.isFolder(2));
}

// Download sources

TEST(BrowserSourceCounts, LargestFirstThenByPlainTextAndOnlyWithAChoice)
{
    // Pairs each file name with its source in the table that sourcesByName reads; files missing
    // from it have no source.
    QList<FileItem> items;
    std::map<QString, QString> table;
    const auto add = [&](const QString& name, const QString& source) {
        items << file(name);
        table[name] = source;
    };
    add("1", "Slack");
    add("2", "Slack");
    add("3", "github.com");
    add("4", "GitHub");
    add("5", "GitHub");
    items << file("no-source");
    FileItem downloadedFolder = folder("dir");
    items << downloadedFolder;
    table["dir"] = "Slack"; // folders never count

    // Counts go by exact source text, so GitHub and github.com stay separate.
    const QList<SourceCount> counts = sourceCounts(items, false, sourcesByName(table));
    // Equal counts: "GitHub" before "Slack" by plain comparison (capitals first).
    EXPECT_EQ(counts, (QList<SourceCount>{{"GitHub", 2}, {"Slack", 2}, {"github.com", 1}}));

    // One source alone is nothing to choose from, unless a source filter is set.
    const QList<FileItem> one{file("1"), file("2")};
    // The second argument says whether a source filter is set; without it a single source gives an
    // empty list.
    EXPECT_TRUE(sourceCounts(one, false, sourcesByName(table)).isEmpty());
    EXPECT_EQ(sourceCounts(one, true, sourcesByName(table)), (QList<SourceCount>{{"Slack", 2}}));
    // With the filter set, items without any source still give nothing.
    EXPECT_TRUE(sourceCounts({file("no-source")}, true, sourcesByName(table)).isEmpty());
}

// Arrow keys

TEST(BrowserArrows, WithoutAFocusAnyArrowLandsOnTheFirstItem)
{
    for (ArrowKey key : {ArrowKey::left, ArrowKey::right, ArrowKey::up, ArrowKey::down}) {
        // The arguments are the key, the item count, the focused index and the vertical step.
        EXPECT_EQ(arrowTarget(key, 10, std::nullopt, 3), 0);
        // A focused item that is no longer shown counts as none.
        EXPECT_EQ(arrowTarget(key, 10, 42, 3), 0);
        // With no items there is no target, focused or not.
        EXPECT_EQ(arrowTarget(key, 0, std::nullopt, 3), std::nullopt);
        EXPECT_EQ(arrowTarget(key, 0, 0, 3), std::nullopt);
    }
}

TEST(BrowserArrows, StepAndStopAtTheEnds)
{
    // With a step of 3 from index 4: right gives 5, left 3, down 7 and up 1.
    EXPECT_EQ(arrowTarget(ArrowKey::right, 10, 4, 3), 5);
    EXPECT_EQ(arrowTarget(ArrowKey::left, 10, 4, 3), 3);
    EXPECT_EQ(arrowTarget(ArrowKey::down, 10, 4, 3), 7);
    EXPECT_EQ(arrowTarget(ArrowKey::up, 10, 4, 3), 1);
    // Ends: Right on the last stays, Up from the first row goes to the first,
    // Down from the last row to the last, Left on the first stays.
    EXPECT_EQ(arrowTarget(ArrowKey::right, 10, 9, 3), 9);
    EXPECT_EQ(arrowTarget(ArrowKey::up, 10, 2, 3), 0);
    EXPECT_EQ(arrowTarget(ArrowKey::down, 10, 8, 3), 9);
    EXPECT_EQ(arrowTarget(ArrowKey::left, 10, 0, 3), 0);
    // A list steps by one row up and down.
    EXPECT_EQ(arrowTarget(ArrowKey::down, 10, 4, 1), 5);
    EXPECT_EQ(arrowTarget(ArrowKey::up, 10, 4, 1), 3);
    // Home and End go to either end, the page keys a page at a time up to them.
    EXPECT_EQ(arrowTarget(ArrowKey::home, 10, 4, 3), 0);
    EXPECT_EQ(arrowTarget(ArrowKey::end, 10, std::nullopt, 3), 9);
    // The last argument is the page size: a page of 6 from 1 lands on 7, from 7 it stops at the
    // last index, 9, and a page up from 4 stops at 0.
    EXPECT_EQ(arrowTarget(ArrowKey::pageDown, 10, 1, 3, 6), 7);
    EXPECT_EQ(arrowTarget(ArrowKey::pageDown, 10, 7, 3, 6), 9);
    EXPECT_EQ(arrowTarget(ArrowKey::pageUp, 10, 4, 3, 6), 0);
}

TEST_F(BrowserModelTest, DownFromAFolderFollowsTheNavigationOrderNotTheScreen)
{
    QList<FileItem> items = files(5);
    items << folder("A") << folder("B");
    const BrowserContent content = contentOf(input(items));
    const BrowserLayout layout(content, ViewMode::grid, CardSize::medium, 1000, 800, {});
    ASSERT_EQ(layout.columns(), 3);
    // Down from the second folder moves three places: to the third file.
    const std::optional<int> target =
        arrowTarget(ArrowKey::down, int(content.navigation.size()), 1, layout.verticalStep());
    ASSERT_EQ(target, 4);
    EXPECT_EQ(content.navigation[*target].name, "f2");
}
