/*
 * Tests FileBrowser as a whole: how many tile widgets it makes and where it places them, and how
 * it computes its model and drops stale results. It also covers mouse and key handling, the back
 * button, and filter counts. The fixture builds one browser from AppFixture's context, with an
 * empty source lookup and recording interactions. It sizes the browser to 1000×800, shows it and
 * makes it the active window. Each test hands in a list through show(), which waits until the
 * browser settles. It then drives the browser with QTest and checks AppState's selection, focus
 * and preview, or what the interactions recorded.
 */
#include "browser/FileBrowser.h"
#include "BrowserFixtures.h"
#include "browser/BrowserHeader.h"
#include "browser/FileInteractions.h"
#include "browser/FileRow.h"
#include "browser/GalleryCard.h"
#include "platform/Background.h"
#include "support/Wait.h"
#include "ui/SectionTitle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScrollBar>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

using namespace ovra;
using namespace ovra::test;

namespace {

// Records the name of each file opened, given a context menu or dragged, and keeps the whole list
// that came with the last open.
class RecordingInteractions : public FileInteractions {
public:
    void open(const FileItem& item, const QList<FileItem>& list) override
    {
        opened << item.name;
        lastList = list;
    }
    void showContextMenu(const FileItem& item, const QList<FileItem>&, const QPoint&) override
    {
        menus << item.name;
    }
    void startDrag(const FileItem& item, const QList<FileItem>&, QWidget*) override
    {
        drags << item.name;
    }

    QStringList opened, menus, drags;
    QList<FileItem> lastList;
};

class FileBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        browser = std::make_unique<FileBrowser>(app.context);
        browser->setSourceLookup({});
        browser->setInteractions(&interactions);
        browser->resize(1000, 800);
        browser->show();
        // Focus goes only to a widget of the active window.
        QApplication::setActiveWindow(browser.get());
    }

    // refreshNow follows setInput, and settled waits for the result, so checks after show() see
    // this list's tiles. A failed wait is recorded as a fatal failure.
    void show(QList<FileItem> items)
    {
        BrowserInput input;
        input.items = std::move(items);
        browser->setInput(std::move(input));
        browser->refreshNow();
        ASSERT_TRUE(settled(*browser));
    }

    void press(int key) { QTest::keyClick(browser.get(), Qt::Key(key)); }

    // Returns an empty string when nothing has focus, so a test can compare against a name either
    // way.
    QString focusedName() const
    {
        return app.state.focusedItem() ? app.state.focusedItem()->name : QString();
    }

    AppFixture app;
    RecordingInteractions interactions;
    std::unique_ptr<FileBrowser> browser;
};

} // namespace

// Large lists

TEST_F(FileBrowserTest, FiftyThousandFilesMakeOnlyTheTilesInSightAndReuseThemWhileScrolling)
{
    // 50000 image files. At most 24 tiles may be placed in the 1000×800 view, and the first file
    // has a tile before any scrolling.
    show(files(50000, FileCategory::images));
    const int placed = browser->placedTileCount();
    EXPECT_GT(placed, 0);
    EXPECT_LE(placed, 24);
    EXPECT_NE(browser->tileWidget(QStringLiteral("/t/f0")), nullptr);

    QScrollBar* bar = browser->verticalScrollBar();
    // Steps through the range in fiftieths and then jumps to the end. After that, f0 has no tile
    // and the last file has one.
    for (int value = 0; value <= bar->maximum(); value += bar->maximum() / 50)
        bar->setValue(value);
    bar->setValue(bar->maximum());
    EXPECT_EQ(browser->tileWidget(QStringLiteral("/t/f0")), nullptr);
    EXPECT_NE(browser->tileWidget(QStringLiteral("/t/f49999")), nullptr);
    // Jumping through the whole list made no more tiles than two screens hold.
    EXPECT_LE(browser->madeTileCount(), 2 * 24);

    // List mode places at most 20 rows. The tiles made across both modes must stay within 2 × 24 +
    // 2 × 20 = 88.
    app.state.setViewMode(ViewMode::list);
    browser->refreshNow();
    for (int value = 0; value <= bar->maximum(); value += bar->maximum() / 50)
        bar->setValue(value);
    EXPECT_LE(browser->placedTileCount(), 20);
    EXPECT_LE(browser->madeTileCount(), 2 * 24 + 2 * 20);
}

TEST_F(FileBrowserTest, TilesStandWhereTheLayoutPutsThem)
{
    show(files(10));
    // The layout's rect for item 4 is in content coordinates. The card's drawn rect is its
    // cardRect moved by the card's position.
    const QRect cell = browser->layout().itemRect(4).toRect();
    auto* card = qobject_cast<GalleryCard*>(browser->tileWidget(QStringLiteral("/t/f4")));
    ASSERT_NE(card, nullptr);
    // A card keeps its width and stands centred at the top of its cell.
    // A card fills its cell: the column's width, from the top.
    const QRect drawn = card->cardRect().translated(card->pos());
    EXPECT_EQ(drawn.top(), cell.top());
    EXPECT_EQ(drawn.left(), cell.left());
    EXPECT_EQ(drawn.width(), cell.width());
    // The card is wider than the size's fixed width, so it was stretched to fill its column.
    EXPECT_GT(drawn.width(), GalleryCard::cardWidth(app.state.cardSize()));
    browser->verticalScrollBar()->setValue(100);
    // Scrolling by 100 moves the card up by exactly 100.
    EXPECT_EQ(card->cardRect().translated(card->pos()).top(), cell.top() - 100);

    app.state.setViewMode(ViewMode::list);
    browser->refreshNow();
    QWidget* row = browser->tileWidget(QStringLiteral("/t/f4"));
    ASSERT_NE(qobject_cast<FileRow*>(row), nullptr);
    // A row's whole geometry equals its layout rect moved up by the scroll offset.
    EXPECT_EQ(row->geometry(), browser->layout().itemRect(4).toRect().translated(
                                   0, -browser->verticalScrollBar()->value()));
}

// The model off the GUI thread

TEST_F(FileBrowserTest, TheModelIsComputedOffTheGuiThreadAndAStaleOneNeverShows)
{
    // The lookup stands for the read of each file's download origin.
    QThread* const gui = QThread::currentThread();
    // Counts the calls made on the GUI thread, which must stay zero, and all calls.
    std::atomic<int> onGuiThread{0};
    std::atomic<int> calls{0};
    QSemaphore gate;
    browser->setSourceLookup([&](const FileItem& item) -> std::optional<QString> {
        if (QThread::currentThread() == gui) ++onGuiThread;
        // The first list's reading is held until a newer list has been given.
        if (++calls == 1) gate.acquire();
        return item.name.startsWith(u'a') ? QStringLiteral("Mail") : QStringLiteral("Slack");
    });
    BrowserInput old;
    old.items = {file("old-1"), file("old-2")};
    browser->setInput(old);
    browser->refreshNow();
    ASSERT_TRUE(test::eventually([&] { return calls.load() >= 1; }));
    // While that read is held, the content is not current.
    EXPECT_FALSE(browser->isContentCurrent());

    BrowserInput fresh;
    fresh.items = {file("a1"), file("a2"), file("b1")};
    browser->setInput(fresh);
    browser->refreshNow();
    // Only the first call acquires, so 100 permits is more than enough to free it.
    gate.release(100);
    ASSERT_TRUE(settled(*browser));
    // The held computation ends now and must be dropped: once the pool that
    // computes lists is idle, its answer is posted, and applied on the next turn.
    background::pool(background::Pool::files).waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(browser->content().shown.size(), 3);
    // a1 and a2 begin with 'a' and map to Mail, and b1 maps to Slack, giving Mail 2 and Slack 1.
    // This confirms the shown content is the fresh list's.
    EXPECT_EQ(browser->content().sourceCounts,
              (QList<SourceCount>{{QStringLiteral("Mail"), 2}, {QStringLiteral("Slack"), 1}}));
    EXPECT_EQ(onGuiThread.load(), 0);

    // A filter change reads no origin again: the list's sources are kept.
    const int read = calls.load();
    // Mail keeps a1 and a2, so two files are shown, and the call count stays the same.
    app.state.setSourceFilter(QStringLiteral("Mail"));
    EXPECT_EQ(settledContent(*browser).shown.size(), 2);
    EXPECT_EQ(calls.load(), read);
    app.state.setSourceFilter(std::nullopt);
    // The lambda refers to this test's locals, so it is cleared before they go out of scope while
    // the fixture's browser lives on.
    browser->setSourceLookup({});
}

// Clicks

TEST_F(FileBrowserTest, AClickSelectsCtrlTogglesAndTheBackgroundClears)
{
    show(files(5));
    QWidget* first = browser->tileWidget(QStringLiteral("/t/f0"));
    QWidget* third = browser->tileWidget(QStringLiteral("/t/f2"));
    ASSERT_TRUE(first && third);

    // A plain click selects only that file, focuses it, and gives the browser keyboard focus.
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_EQ(app.state.selectedFiles(), QSet<QString>{"/t/f0"});
    EXPECT_EQ(focusedName(), "f0");
    EXPECT_TRUE(browser->hasFocus());

    QTest::mouseClick(third, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(app.state.selectedFiles(), (QSet<QString>{"/t/f0", "/t/f2"}));
    // A second Ctrl-click on the same file removes it from the selection again.
    QTest::mouseClick(third, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(app.state.selectedFiles(), QSet<QString>{"/t/f0"});

    const QRect lastTile = browser->tileWidget(QStringLiteral("/t/f4"))->geometry();
    // 30 pixels below the last tile is empty viewport. A click there clears the selection and the
    // focused item but leaves keyboard focus on the browser.
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {},
                      QPoint(lastTile.center().x(), lastTile.bottom() + 30));
    EXPECT_TRUE(app.state.selectedFiles().isEmpty());
    EXPECT_EQ(app.state.focusedItem(), std::nullopt);
    EXPECT_TRUE(browser->hasFocus());
}

TEST_F(FileBrowserTest, DoubleClickOpensFoldersHereAndHandsEverythingElseOn)
{
    show({folder("Projects"), file("song.mp3", FileCategory::music)});
    QTest::mouseDClick(browser->tileWidget(QStringLiteral("/t/song.mp3")), Qt::LeftButton);
    EXPECT_EQ(interactions.opened, QStringList{"song.mp3"});
    EXPECT_EQ(interactions.lastList.size(), 2);

    // A folder is not handed on. It becomes the sidebar selection as a Location with its path, so
    // opened keeps its single entry.
    QTest::mouseDClick(browser->tileWidget(QStringLiteral("/t/Projects")), Qt::LeftButton);
    const std::optional<SidebarItem> selection = app.state.selection();
    ASSERT_TRUE(selection.has_value());
    const Location* location = selection->as<Location>();
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->path, QStringLiteral("/t/Projects"));
    EXPECT_EQ(interactions.opened.size(), 1);
}

TEST_F(FileBrowserTest, MusicPlaysFromItsListAndThePlayingFileIsMarked)
{
    // Records what it was asked to play, along with the list it came from, and emits changed so
    // listeners see the new current file.
    struct RecordingPlayer : PlayerSummary {
        bool hasCurrent() const override { return !current.isEmpty(); }
        QString currentPath() const override { return current; }
        void play(const FileItem& item, const QList<FileItem>& list) override
        {
            current = item.path;
            queuedFrom = list;
            emit changed();
        }
        QString current;
        QList<FileItem> queuedFrom;
    } player;
    // The player is put into the context first, and then the fixture's browser is replaced by a
    // new one set up the same way.
    app.context.player = &player;
    browser = std::make_unique<FileBrowser>(app.context);
    browser->setSourceLookup({});
    browser->setInteractions(&interactions);
    browser->resize(1000, 800);
    browser->show();
    const QList<FileItem> items{file("a.mp3", FileCategory::music), file("notes.pdf"),
                                file("b.mp3", FileCategory::music)};
    show(items);

    QTest::mouseDClick(browser->tileWidget(QStringLiteral("/t/b.mp3")), Qt::LeftButton);
    EXPECT_EQ(player.current, QStringLiteral("/t/b.mp3"));
    // The whole shown list of three, including the PDF, is passed as the queue, and nothing
    // reaches the interactions.
    EXPECT_EQ(player.queuedFrom.size(), 3);
    EXPECT_TRUE(interactions.opened.isEmpty());
    auto* playing = qobject_cast<GalleryCard*>(browser->tileWidget(QStringLiteral("/t/b.mp3")));
    auto* other = qobject_cast<GalleryCard*>(browser->tileWidget(QStringLiteral("/t/a.mp3")));
    ASSERT_TRUE(playing && other);
    EXPECT_TRUE(playing->isPlaying());
    EXPECT_FALSE(other->isPlaying());
    // The browser is destroyed here, before player, a local it was given a pointer to, goes out of
    // scope.
    browser.reset();
}

// Keys

TEST_F(FileBrowserTest, ArrowsMoveTheSelectionInNavigationOrder)
{
    // Seven files and two folders in three columns, with the folders first in navigation order: A
    // B f0 / f1 f2 f3 / f4 f5 f6.
    QList<FileItem> items = files(7);
    items << folder("A") << folder("B");
    show(items);
    ASSERT_EQ(browser->layout().columns(), 3);
    browser->setFocus();

    press(Qt::Key_Up); // no focus yet: the first item, the first folder
    EXPECT_EQ(focusedName(), "A");
    press(Qt::Key_Right);
    EXPECT_EQ(focusedName(), "B");
    press(Qt::Key_Down); // three places on: the third file
    EXPECT_EQ(focusedName(), "f2");
    EXPECT_EQ(app.state.selectedFiles(), QSet<QString>{"/t/f2"});
    // From f2, one press reaches f5. The next would pass the end, so it lands on f6, the last
    // item, and further presses stay there.
    for (int i = 0; i < 5; ++i)
        press(Qt::Key_Down);
    EXPECT_EQ(focusedName(), "f6");
    // Right from the last item stays put.
    press(Qt::Key_Right);
    EXPECT_EQ(focusedName(), "f6");

    app.state.setViewMode(ViewMode::list);
    // List mode has one column, so Up moves back a single item.
    press(Qt::Key_Up);
    EXPECT_EQ(focusedName(), "f5");
}

TEST_F(FileBrowserTest, AnArrowScrollsTheTargetIntoView)
{
    show(files(400));
    browser->setFocus();
    // The first Down focuses item 0. Each of the twenty presses after it moves down one row of
    // three, reaching item 60.
    press(Qt::Key_Down);
    for (int i = 0; i < 20; ++i)
        press(Qt::Key_Down);
    const QRectF target = browser->layout().itemRect(60);
    ASSERT_TRUE(test::eventually([&] {
        const int top = browser->verticalScrollBar()->value();
        return target.top() >= top && target.bottom() <= top + browser->viewport()->height();
    }));
}

TEST_F(FileBrowserTest, SpaceAndReturnActOnTheFocusedItemByCategory)
{
    show({file("a.png", FileCategory::images), file("b.mp3", FileCategory::music),
          file("c.zip", FileCategory::archives), folder("Dir")});
    browser->setFocus();
    // Return with nothing focused leaves the preview empty.
    press(Qt::Key_Return); // nothing focused: ignored
    EXPECT_EQ(app.state.previewItem(), std::nullopt);

    app.state.select(file("a.png", FileCategory::images), {});
    press(Qt::Key_Return);
    ASSERT_TRUE(app.state.previewItem().has_value());
    EXPECT_EQ(app.state.previewItem()->name, "a.png");
    EXPECT_EQ(app.state.previewList().size(), 3); // the shown list without its folders
    app.state.setPreviewItem(std::nullopt);

    app.state.select(file("b.mp3", FileCategory::music), {});
    press(Qt::Key_Return);
    EXPECT_EQ(interactions.opened, QStringList{"b.mp3"}); // plays: the interactions' business
    press(Qt::Key_Space);
    ASSERT_TRUE(app.state.previewItem().has_value()); // Space previews instead
    EXPECT_EQ(app.state.previewItem()->name, "b.mp3");

    app.state.select(file("c.zip", FileCategory::archives), {});
    press(Qt::Key_Return);
    EXPECT_EQ(interactions.opened, (QStringList{"b.mp3", "c.zip"}));

    // Space on a folder opens it in place, making it the selected Location.
    app.state.select(folder("Dir"), {});
    press(Qt::Key_Space);
    ASSERT_TRUE(app.state.selection() && app.state.selection()->as<Location>());
}

// Header

TEST_F(FileBrowserTest, BackIsOfferedOnlyWithAnAction)
{
    // With no back action the button is hidden, and goBack does nothing.
    EXPECT_FALSE(browser->canGoBack());
    EXPECT_TRUE(browser->header()->backButton()->isHidden());
    browser->goBack(); // nothing to call

    int backs = 0;
    // Setting an action shows the button. goBack and a button click each call the action once, so
    // the count reaches 2.
    browser->setOnBack([&] { ++backs; });
    EXPECT_FALSE(browser->header()->backButton()->isHidden());
    browser->goBack();
    browser->header()->backButton()->click();
    EXPECT_EQ(backs, 2);
}

TEST_F(FileBrowserTest, AFilterChangeReachesTheListAndTheFilesTitle)
{
    // Only the first of the four files becomes an image. The kind filter therefore leaves one
    // file, the title counts 1, and a single tile is placed.
    QList<FileItem> items = files(4);
    items[0].category = FileCategory::images;
    show(items);
    EXPECT_EQ(settledContent(*browser).files.size(), 4);
    app.state.setKindFilter(FileCategory::images);
    EXPECT_EQ(settledContent(*browser).files.size(), 1);
    EXPECT_EQ(browser->filesTitle()->countText(), "1");
    EXPECT_EQ(browser->placedTileCount(), 1);
}
