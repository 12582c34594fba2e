/*
 * Tests the top bar and its search field inside a real shown, active window. The Bar fixture wires
 * a metadata index, library store, app state and, optionally, a text index or a content indexer
 * into an AppContext. Tests drive the field with keystrokes, pastes and clicks, then check the
 * state's search text, focus tokens, button states, the library size text, recognition progress,
 * the disk-fault line, the layout at narrow widths and the line shown while helper processes
 * cannot start. One free test checks lineBreaksAsSpaces directly.
 */
#include "app/TopBar.h"
#include "app/SearchField.h"
#include "app/SymbolButton.h"
#include "library/AppState.h"
#include "library/Fmt.h"
#include "library/LibraryStore.h"
#include "library/SearchText.h"
#include "platform/Threads.h"
#include "platform/UserFile.h"
#include "platform/content/ContentIndex.h"
#include "platform/content/ContentIndexer.h"
#include "platform/content/ExtractHelper.h"
#include "platform/content/ExtractProtocol.h"
#include "platform/content/TextExtractor.h"
#include "platform/metadata/MetadataIndex.h"
#include "services/TextIndex.h"
#include "support/QtApp.h"
#include "support/RunAlone.h"
#include "support/TestHome.h"
#include "support/Wait.h"
#include "ui/AppContext.h"

#include <QAction>
#include <QByteArray>
#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QSemaphore>
#include <QSignalSpy>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

using namespace ovra;
using ovra::test::TestHome;

namespace {

// A top bar in a shown, active window over a fixture home.
struct Bar {
    // Members are built in declaration order: the home before the index and library, and the
    // window before the bar that becomes its child.
    TestHome home;
    md::MetadataIndex index;
    LibraryStore library{index};
    AppState state;
    AppContext context;
    QWidget window;
    // Owned by `window` through Qt parenting and deleted along with it.
    TopBar* bar = nullptr;

    // Shared with `indexer`, which gets the same pointer. The test keeps it to check whether the
    // database is open.
    std::shared_ptr<content::ContentIndex> contents;
    std::unique_ptr<content::ContentIndexer> indexer;

    // `contentDatabase`, a path in the home, gives the bar a content indexer.
    explicit Bar(TextIndex* textIndex = nullptr, const QString& contentDatabase = {})
    {
        context.index = &index;
        context.state = &state;
        context.library = &library;
        context.textIndex = textIndex;
        // An empty path leaves context.contentIndexer unset, so the bar has no indexer to watch.
        if (!contentDatabase.isEmpty()) {
            content::ContentIndex::Options options;
            options.databasePath = home.path(contentDatabase);
            contents = std::make_shared<content::ContentIndex>(options);
            indexer = std::make_unique<content::ContentIndexer>(index, contents);
            context.contentIndexer = indexer.get();
        }
        bar = new TopBar(context, &window);
        window.resize(1000, 200);
        window.show();
        window.activateWindow();
        // Waits up to the test patience for activation. Focus checks mean nothing in an inactive
        // window.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, int(test::kPatience.count())));
    }

    SearchField* field() const { return bar->searchField(); }
    QLineEdit* edit() const { return field()->lineEdit(); }
};

} // namespace

TEST(SearchText, LineBreaksBecomeOneSpaceEach)
{
    // "\r\n" counts as one break. Lone "\r", U+2028, U+2029, U+0085, "\v" and "\f" each become one
    // space. Leading and trailing breaks turn into spaces and are not trimmed. A tab is not a
    // break, and a null string stays null.
    const struct {
        QString typed;
        QString shown;
    } cases[] = {
        {QStringLiteral("invoice\nmarch"), QStringLiteral("invoice march")},
        {QStringLiteral("invoice\r\nmarch"), QStringLiteral("invoice march")}, // one break
        {QStringLiteral("a\rb\u2028c\u2029d\u0085e\vf\fg"), QStringLiteral("a b c d e f g")},
        {QStringLiteral("\n\ninvoice\n"), QStringLiteral("  invoice ")},
        {QStringLiteral("tab\tstays"), QStringLiteral("tab\tstays")},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lineBreaksAsSpaces(c.typed), c.shown) << c.typed.toStdString();
}

TEST(SearchField, TypedAndPastedTextReachesTheStateOnOneLine)
{
    Bar b;
    b.edit()->setFocus();
    QTest::keyClicks(b.edit(), QStringLiteral("pdfs"));
    EXPECT_EQ(b.state.searchText(), QStringLiteral("pdfs"));

    // The clipboard text starts with a space and mixes "\r\n" with "\n". Appended to "pdfs", it
    // must read "pdfs from last week", with the cursor left at the end.
    QGuiApplication::clipboard()->setText(QStringLiteral(" from\r\nlast\nweek"));
    b.edit()->paste();
    EXPECT_EQ(b.edit()->text(), QStringLiteral("pdfs from last week"));
    EXPECT_EQ(b.state.searchText(), QStringLiteral("pdfs from last week"));
    EXPECT_EQ(b.edit()->cursorPosition(), b.edit()->text().size());

    // Return starts nothing of its own.
    QTest::keyClick(b.edit(), Qt::Key_Return);
    EXPECT_EQ(b.state.searchText(), QStringLiteral("pdfs from last week"));
    // The field also keeps the focus after Return.
    EXPECT_TRUE(b.field()->isSearchFocused());
}

// A pasted page is cut where it enters, so the search never parses more than
// anyone types.
TEST(SearchField, PastedTextIsCutToTheLongestSearch)
{
    Bar b;
    b.edit()->setFocus();
    // 32000 copies of "1 " make 64000 characters. Both the field and the state must end at exactly
    // kLongestSearchText.
    QGuiApplication::clipboard()->setText(QStringLiteral("1 ").repeated(32000));
    b.edit()->paste();
    EXPECT_EQ(b.edit()->text().size(), kLongestSearchText);
    EXPECT_EQ(b.state.searchText().size(), kLongestSearchText);

    // Text set on the state directly is capped too, and the field shows the capped text.
    b.state.setSearchText(QStringLiteral("x").repeated(5000));
    EXPECT_EQ(b.state.searchText().size(), kLongestSearchText);
    EXPECT_EQ(b.edit()->text().size(), kLongestSearchText);
    // Never half a character.
    b.state.setSearchText(QStringLiteral("a") + QStringLiteral("😀").repeated(600));
    // After the "a", each emoji takes two UTF-16 units, so every whole prefix has an odd length.
    // The cut stops one unit short of the limit instead of keeping a lone surrogate.
    EXPECT_EQ(b.state.searchText().size(), kLongestSearchText - 1);
}

TEST(SearchField, ShowsTheStatesTextWithoutWritingItBack)
{
    Bar b;
    QSignalSpy changes(&b.state, &AppState::searchTextChanged);
    b.state.setSearchText(QStringLiteral("two\nlines"));
    // The field shows the break as a space, but the state keeps "two\nlines". The single change
    // signal shows that the field did not write its version back.
    EXPECT_EQ(b.edit()->text(), QStringLiteral("two lines"));
    EXPECT_EQ(b.state.searchText(), QStringLiteral("two\nlines"));
    EXPECT_EQ(changes.size(), 1);
}

TEST(SearchField, KeyCapsWhileEmptyAndAClearButtonForAnyText)
{
    Bar b;
    EXPECT_TRUE(b.field()->showsKeyCaps());
    EXPECT_TRUE(b.field()->clearButton()->isHidden());
    QStringList caps;
    for (const KeyCap* cap : b.field()->findChildren<KeyCap*>())
        caps.append(cap->text());
    // Exactly two caps, in the order Ctrl, then F.
    EXPECT_EQ(caps, (QStringList{QStringLiteral("Ctrl"), QStringLiteral("F")}));

    // Blanks search nothing, but they are text: the clear button takes the caps' place.
    b.state.setSearchText(QStringLiteral("  "));
    EXPECT_FALSE(b.field()->showsKeyCaps());
    EXPECT_FALSE(b.field()->clearButton()->isHidden());

    b.state.setSearchText(QStringLiteral("invoice"));
    b.field()->focusSearch();
    ASSERT_TRUE(b.field()->isSearchFocused());
    // The clear button empties both the state and the field, brings the caps back and leaves the
    // focus in the field.
    QTest::mouseClick(b.field()->clearButton(), Qt::LeftButton);
    EXPECT_EQ(b.state.searchText(), QString());
    EXPECT_TRUE(b.edit()->text().isEmpty());
    EXPECT_TRUE(b.field()->showsKeyCaps());
    EXPECT_TRUE(b.field()->isSearchFocused());
}

TEST(SearchField, EscapeEmptiesTheTextAndGivesUpTheFocus)
{
    Bar b;
    // A window action on Escape (closing a sheet, say) waits while the field has the focus.
    QAction closeSheet(QStringLiteral("Close"), &b.window);
    closeSheet.setShortcut(Qt::Key_Escape);
    b.window.addAction(&closeSheet);
    QSignalSpy closed(&closeSheet, &QAction::triggered);
    b.field()->focusSearch();
    QTest::keyClicks(b.edit(), QStringLiteral("holiday"));
    ASSERT_EQ(b.state.searchText(), QStringLiteral("holiday"));
    // Escape empties the text and takes the focus away. The window's own Escape action must not
    // fire.
    QTest::keyClick(b.edit(), Qt::Key_Escape);
    EXPECT_EQ(b.state.searchText(), QString());
    EXPECT_FALSE(b.edit()->hasFocus());
    EXPECT_FALSE(b.field()->isSearchFocused());
    EXPECT_EQ(closed.size(), 0);
}

TEST(TopBar, EveryRaiseOfTheFocusTokenFocusesTheField)
{
    Bar b;
    // Each new token value focuses the field, including values raised one after another while it
    // already has the focus.
    b.state.setFocusSearchToken(4);
    EXPECT_TRUE(b.field()->isSearchFocused());

    // Used again after the focus went elsewhere, it brings it back.
    b.edit()->clearFocus();
    ASSERT_FALSE(b.field()->isSearchFocused());
    b.state.setFocusSearchToken(5);
    EXPECT_TRUE(b.field()->isSearchFocused());
    b.state.setFocusSearchToken(6);
    EXPECT_TRUE(b.field()->isSearchFocused());
}

TEST(TopBar, ATokenRaisedBeforeTheBarExistedFocusesNothing)
{
    TestHome home;
    md::MetadataIndex index;
    LibraryStore library(index);
    AppState state;
    // The token is raised before any bar exists, so the bar must treat its current value as
    // already seen.
    state.setFocusSearchToken(3);
    AppContext context;
    context.state = &state;
    context.library = &library;
    QWidget window;
    // Something else to take the focus a window hands out when it is activated.
    auto* other = new QLineEdit(&window);
    auto* bar = new TopBar(context, &window);
    // Puts the bar below the other line edit, so the two widgets do not overlap.
    bar->move(0, 40);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, int(test::kPatience.count())));
    // Activation hands the focus to the other edit, and the bar must not take it for the old
    // token.
    ASSERT_TRUE(other->hasFocus());
    EXPECT_FALSE(bar->searchField()->isSearchFocused());
}

TEST(TopBar, SidebarAndInspectorButtonsFollowTheState)
{
    Bar b;
    // While the sidebar is open, the show-sidebar button is hidden or not visible within the bar,
    // and the field starts at the side padding.
    EXPECT_TRUE(b.bar->showSidebarButton()->isHidden() ||
                !b.bar->showSidebarButton()->isVisibleTo(b.bar));
    const int fieldLeft = b.field()->x();
    EXPECT_EQ(fieldLeft, TopBar::kSidePadding);

    b.state.setSidebarCollapsed(true);
    ASSERT_TRUE(b.bar->showSidebarButton()->isVisibleTo(b.bar));
    QCoreApplication::processEvents();
    // Lets the pending show take effect and activates the layout, so the field's x reflects the
    // new button.
    b.bar->layout()->activate();
    // The field moves right by the button's room: its 60-point lead, its width and the spacing.
    EXPECT_EQ(b.field()->x(),
              TopBar::kSidePadding + 60 + b.bar->showSidebarButton()->width() + TopBar::kSpacing);
    QTest::mouseClick(b.bar->showSidebarButton(), Qt::LeftButton);
    EXPECT_FALSE(b.state.sidebarCollapsed());
    EXPECT_FALSE(b.bar->showSidebarButton()->isVisibleTo(b.bar));

    SymbolButton* inspector = b.bar->inspectorButton();
    // Closed, the inspector button has no plate and the secondary tone. Opening it gives it a
    // plate and the primary tone.
    EXPECT_FALSE(inspector->hasPlate());
    EXPECT_EQ(inspector->tone(), Tone::secondary);
    QTest::mouseClick(inspector, Qt::LeftButton);
    EXPECT_TRUE(b.state.showInspector());
    EXPECT_TRUE(inspector->hasPlate());
    EXPECT_EQ(inspector->tone(), Tone::primary);
    // The circle is the hit area: a click in its corner misses.
    QTest::mouseClick(inspector, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_TRUE(b.state.showInspector());
    QTest::mouseClick(inspector, Qt::LeftButton);
    EXPECT_FALSE(b.state.showInspector());
}

TEST(TopBar, LibrarySizeCountsTheSixLibraryCategoriesOnly)
{
    Bar b;
    const QString dash = QStringLiteral("\u2014");
    // Before any collection is loaded the size shows a dash.
    EXPECT_EQ(b.bar->librarySizeText(), dash);

    b.home.writeFile(QStringLiteral("Pictures/trip.png"), QByteArray(3000, 'x'));
    b.home.writeFile(QStringLiteral("Pictures/beach.png"), QByteArray(5000, 'x'));
    // The two pictures add up to 8000 bytes. The 20000-byte blob lands in the other category,
    // which must not count.
    b.home.writeFile(QStringLiteral("Pictures/blob.bin"), QByteArray(20000, '\0'));
    const SidebarItem images = SidebarItem::category(FileCategory::images);
    const SidebarItem videos = SidebarItem::category(FileCategory::videos);
    const SidebarItem other = SidebarItem::category(FileCategory::other);

    // Loaded and empty: still nothing to show.
    ASSERT_TRUE(test::waitFor(b.library.load(videos, 0)));
    EXPECT_EQ(b.bar->librarySizeText(), dash);

    ASSERT_TRUE(test::waitFor(b.library.load(images, 0)));
    ASSERT_TRUE(test::waitFor(b.library.load(other, 0)));
    ASSERT_GT(b.library.collections().value(other).totalSize, 0);
    EXPECT_EQ(b.bar->librarySizeText(),
              Fmt::bytes(b.library.collections().value(images).totalSize));
    // The shown size is the images total alone, 3000 + 5000 = 8000. The other category's nonzero
    // size is left out.
    EXPECT_EQ(b.bar->librarySizeText(), Fmt::bytes(8000));
}

TEST(TopBar, RecognitionProgressShowsOnlyWhileARunGoesOn)
{
    TestHome home;
    QSemaphore gate;
    // Every file read blocks on the semaphore, so the run stays in progress until the test
    // releases permits.
    TextIndex textIndex([&gate](const QString&) -> std::optional<QString> {
        gate.acquire();
        return QString();
    });
    Bar b(&textIndex);
    EXPECT_TRUE(b.bar->indexingText().isEmpty());

    // Saves the default locale and switches to US English, so the count is formatted as "1,200".
    // The saved locale is restored at the end.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QList<FileItem> items;
    for (int i = 0; i < 1200; ++i) {
        FileItem item;
        item.path = QStringLiteral("/pictures/p%1.png").arg(i);
        item.size = 1000;
        item.modified = 1000;
        item.category = FileCategory::images;
        items.append(item);
    }
    textIndex.index(items);
    ASSERT_TRUE(textIndex.isIndexing());
    // Nothing has been read yet, since the first read is still blocked.
    EXPECT_EQ(b.bar->indexingText(), QStringLiteral("Reading text in images 0/1,200"));

    // One permit per item, so every read can finish and the run ends.
    gate.release(1200);
    EXPECT_TRUE(test::eventually([&] { return !textIndex.isIndexing(); }));
    EXPECT_TRUE(b.bar->indexingText().isEmpty());
    QLocale::setDefault(previous);
    // Waits for the text index's save before it and the fixture are destroyed.
    textIndex.waitForSaved();
}

// While the disk refuses the content index's writes the bar says why, in one
// line, and the line goes once a pass writes again.
TEST(TopBar, SaysWhyTheWordsInsideDocumentsAreNotUpdatedUntilTheyAre)
{
    // The database lives under "in-the-way", which the next line creates as a plain file. Its
    // folder therefore cannot be made, and the index's writes fail.
    Bar b(nullptr, QStringLiteral("in-the-way/content-index.sqlite"));
    const QString inTheWay = b.home.writeFile(QStringLiteral("in-the-way"), "not a folder");
    b.bar->resize(1000, b.bar->height());
    EXPECT_TRUE(b.bar->writeFaultText().isEmpty());
    const QString line = QStringLiteral("Disk error: words inside documents are not updated");
    // Counts the visible labels carrying the fault line, so the test can check for exactly one,
    // not merely one or more.
    const auto shown = [&] {
        qsizetype labels = 0;
        for (const QLabel* label : b.bar->findChildren<QLabel*>())
            if (label->isVisible() && label->text() == line) ++labels;
        return labels;
    };
    b.indexer->start();
    ASSERT_TRUE(test::eventually([&] { return b.bar->writeFaultText() == line; }));
    EXPECT_EQ(shown(), 1);
    b.indexer->start(); // the next pass meets the same disk: still one line
    ASSERT_TRUE(test::eventually([&] { return !b.indexer->isRunning(); }));
    EXPECT_EQ(shown(), 1);

    // With the file gone, the next pass can write. The line must disappear and the content index
    // must open.
    ASSERT_TRUE(QFile::remove(inTheWay));
    b.indexer->start();
    ASSERT_TRUE(test::eventually([&] { return b.bar->writeFaultText().isEmpty(); }));
    EXPECT_EQ(shown(), 0);
    EXPECT_TRUE(b.contents->isOpen());
}

TEST(TopBar, AtTheNarrowestCentreColumnItsPartsGiveWayInsteadOfOverlapping)
{
    Bar b;
    QLabel* size = nullptr;
    for (QLabel* label : b.bar->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Library size")) size = label;
    ASSERT_NE(size, nullptr);
    // Lists whichever of the field, the size group and the inspector button are visible, in
    // left-to-right order.
    const auto shownParts = [&] {
        QList<QWidget*> parts;
        for (QWidget* part : {static_cast<QWidget*>(b.field()), size->parentWidget(),
                              static_cast<QWidget*>(b.bar->inspectorButton())})
            if (part->isVisible()) parts << part;
        return parts;
    };
    // The smallest window with the sidebar and the inspector open leaves the
    // bar 428 pixels; with both closed it has the window's whole width.
    for (int width : {428, 560, 1000, 1600}) {
        b.bar->resize(width, b.bar->height());
        // Delivers the posted layout request so the resize takes effect before geometries are
        // read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QList<QWidget*> parts = shownParts();
        // Each visible part must end strictly left of where the next one begins.
        for (qsizetype i = 1; i < parts.size(); ++i)
            EXPECT_LT(parts[i - 1]->geometry().right(), parts[i]->geometry().left())
                << width << ": part " << i << " overlaps the one before it";
        for (QLabel* label : b.bar->findChildren<QLabel*>()) {
            if (!label->isVisible()) continue;
            // A visible label must never be narrower than its size hint. A part gives way by
            // hiding, not by squeezing its text.
            EXPECT_GE(label->width(), label->sizeHint().width())
                << width << ": " << label->text().toStdString();
        }
        // The inspector button always stays inside the right-hand side padding.
        EXPECT_LE(b.bar->inspectorButton()->geometry().right(), width - TopBar::kSidePadding);
    }
    b.bar->resize(1000, b.bar->height());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Back at 1000 pixels, the size part shows again and the field returns to its full width.
    EXPECT_TRUE(size->isVisible());
    EXPECT_EQ(b.field()->width(), SearchField::kWidth);
}

// When the system starts no reader of files (a limit on the user's
// processes), the bar says so in one line beside the recognition's progress,
// and the line goes once a reader starts again.
TEST(TopBar, SaysWhileNoReaderOfFilesCanStart)
{
    // Whether helpers can start is the process's: in one no test refused.
    if (!test::runsAlone()) return test::runAlone();
    Bar bar;
    // The line in sight that says why nothing is read; empty while none is.
    const auto refusal = [&bar] {
        QCoreApplication::processEvents();
        for (const QLabel* label : bar.bar->findChildren<QLabel*>())
            if (label->isVisible() && label->text().contains(u"too many processes"))
                return label->text();
        return QString();
    };
    EXPECT_TRUE(refusal().isEmpty());
    // One plain-text file and one extract request for it, both reused for every ask.
    const QString fine = bar.home.writeFile(QStringLiteral("fine.txt"), "quince");
    const std::vector<QByteArray> asked{
        content::ExtractHelper::file(std::uint8_t(content::TextFormat::Plain), fine)};
    content::HelperPool pool;
    const auto ask = [&] {
        const UserFile::AllowOnThisThread directReads; // a pool thread's work, done here
        return pool.ask(content::protocol::RequestKind::Text, asked).front().status;
    };
    {
        // While this guard lives, no helper can start, and the request comes back as not asked.
        const threads::RefuseForTest noThreads;
        EXPECT_EQ(ask(), content::HelperReply::Status::NotAsked);
    }
    // Once the refusal has been met, the bar shows the "too many processes" line.
    EXPECT_TRUE(test::eventually([&] { return !refusal().isEmpty(); }));
    // Asks until a helper answers, and the line must then leave the bar.
    EXPECT_TRUE(test::eventually(
        [&] { return ask() == content::HelperReply::Status::Answered && refusal().isEmpty(); }));
}
