/*
 * Drives the whole application on a temporary home holding photos, screenshots, a song, two
 * identical files and a download, and checks what a screen reader gets through Qt's accessibility
 * interfaces. The fixture builds that home, starts the application, shows a 1200x800 window and
 * waits for it to settle. Each test then selects screens through AppState, waits for the views to
 * show, and walks or queries the accessible tree. The walk records faults for focusable or
 * interactive nodes lacking a usable name or role, and it collects list items. The remaining tests
 * cover the toast's alert, context menus, checked states, descriptions, the modal sheet and
 * dialogs, the search's chips and a picture's recognised text.
 */
#include "app/AppSettled.h"
#include "app/ContentView.h"
#include "app/OvraApplication.h"
#include "app/SymbolButton.h"
#include "browser/DetailView.h"
#include "browser/FileBrowser.h"
#include "browser/UnderstoodChips.h"
#include "browser/ViewModeToggle.h"
#include "cleanup/CleanupFixtures.h"
#include "cleanup/CleanupStore.h"
#include "cleanup/SourceStore.h"
#include "cleanup_views/CleanupReviewView.h"
#include "cleanup_views/SourceViews.h"
#include "cleanup_views/SuggestionCard.h"
#include "duplicates/DuplicateFinder.h"
#include "duplicates/DuplicateGroupCard.h"
#include "duplicates/DuplicatesView.h"
#include "library/AppState.h"
#include "library/LibraryStore.h"
#include "platform/UserFile.h"
#include "preview/InspectorView.h"
#include "preview/LiveTextImage.h"
#include "preview/MediaControls.h"
#include "preview/PreviewSheet.h"
#include "services/Player.h"
#include "support/AccessibleEvents.h"
#include "support/FixtureFiles.h"
#include "support/TestHome.h"
#include "support/Wait.h"
#include "ui/MiniPlayer.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>

#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

using namespace ovra;
using namespace ovra::test;

namespace {

// Waiting limit for every qWaitFor, in milliseconds, taken from the shared test patience.
constexpr int kWaitMs = int(test::kPatience.count());

// Roles a user acts on: each needs a name that says what it does.
bool isInteractive(QAccessible::Role role)
{
    // A node with any of these roles counts as interactive. walk also counts any focusable node,
    // whatever its role.
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ListItem:
    case QAccessible::Slider:
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::PageTab:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::SpinBox:
    case QAccessible::Link: return true;
    default: return false;
    }
}

// Roles that say nothing of what a control is.
bool isVague(QAccessible::Role role)
{
    // A focusable or interactive node with one of these roles gets a fault, since a reader could
    // only announce it as a generic area.
    return role == QAccessible::NoRole || role == QAccessible::Client ||
           role == QAccessible::Pane || role == QAccessible::Grouping ||
           role == QAccessible::Whitespace;
}

// Fault text gives the class name, the role as a number and the quoted name; it shows '?' when the
// interface has no object.
QString describe(QAccessibleInterface* node)
{
    QObject* object = node->object();
    return QStringLiteral("%1 (role %2) \"%3\"")
        .arg(object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("?"))
        .arg(int(node->role()))
        .arg(node->text(QAccessible::Name));
}

// Result of one walk: one message per fault, every list item in visible branches, and the count of
// nodes checked as controls.
struct Walk {
    QStringList faults;
    QList<QAccessibleInterface*> items; // cards and rows of lists
    int interactive = 0;
};

void walk(QAccessibleInterface* node, Walk& walk, int depth = 0)
{
    // Depth is capped at 60 so that a tree looping back on itself or running very deep still ends.
    if (!node || !node->isValid() || depth > 60) return;
    const QAccessible::State state = node->state();
    // An invisible node and everything under it is skipped, so hidden screens and pages behind a
    // sheet raise no faults.
    if (state.invisible) return;
    const QAccessible::Role role = node->role();
    if (isInteractive(role) || state.focusable) {
        ++walk.interactive;
        const QString name = node->text(QAccessible::Name);
        const QString description = node->text(QAccessible::Description);
        // An empty name and a name with surrounding blanks are separate faults; at most one of the
        // two is recorded.
        if (name.isEmpty())
            walk.faults << describe(node) + QStringLiteral(" has no name");
        else if (name.trimmed() != name)
            walk.faults << describe(node) + QStringLiteral(" has blanks around its name");
        // Markup check: any '<' in the name, or a paragraph tag opening in the description.
        if (name.contains(u'<') || description.contains(QStringLiteral("<p")))
            walk.faults << describe(node) + QStringLiteral(" carries markup: ") + description;
        if (isVague(role)) walk.faults << describe(node) + QStringLiteral(" has no fitting role");
    }
    // List items are collected whether or not they counted as interactive, for the callers'
    // counts.
    if (role == QAccessible::ListItem) walk.items.append(node);
    // Children are read through the accessible interfaces, not the widget children, so the walk
    // sees what a reader sees.
    for (int i = 0; i < node->childCount(); ++i)
        ::walk(node->child(i), walk, depth + 1);
}

// Fills the home with several kinds of file. It writes three photos one to three days old and
// listed as recently used, and three screenshots about two months old carrying a screenshot tool's
// PNG tag. It also writes a tagged one-second song, two identical 400,000-byte files in different
// folders and a small download.
void makeHome(TestHome& home)
{
    QList<std::pair<QString, double>> uses;
    for (int i = 0; i < 3; ++i) {
        const QString path = writeAged(home, QStringLiteral("Pictures/Photo %1.png").arg(i + 1),
                                       pngBytes(640, 400), daysAgo(1 + i));
        uses.append({path, daysAgo(1 + i)});
    }
    writeRecentlyUsed(home, uses);
    for (int i = 0; i < 3; ++i)
        writeAged(home, QString("Pictures/Screenshot from 2024-0%1-02 10-00-00.png").arg(i + 1),
                  pngBytes(1280, 800, {{"Software", "gnome-screenshot"}}), daysAgo(60 + i));
    home.writeFile("Music/Morning song.wav",
                   wavBytes(1.0, {"Morning song", "The Early Birds", "Sunrise", "Pop"}));
    // The same bytes under two names make a single exact-copy group of two, with one keeper and
    // one copy.
    const QByteArray copy(400'000, 'c');
    home.writeFile("Documents/contract-signed.bin", copy);
    home.writeFile("Downloads/contract-signed (1).bin", copy);
    // A download with its address, for the file menu's source and the sites'
    // cards; a file system that keeps no attributes leaves those parts out.
    setOrigin(home.writeFile("Downloads/tools.zip", QByteArray(2'000, 'z')),
              "https://github.com/o/tools.zip");
    // The first photo gets an origin as well, so its file menu has a source to find.
    setOrigin(uses.first().first, "https://github.com/o/photo-1.png");
}

class AccessibilityTree : public ::testing::Test {
protected:
    // The home is written before the application is constructed, so its files exist from the
    // start.
    void SetUp() override
    {
        makeHome(m_home);
        m_app.emplace();
        m_context = m_app->context();
        m_window = m_app->showWindow();
        m_window->resize(1200, 800);
        m_window->activateWindow();
        // A fatal assertion in SetUp stops the test body from running on a window that never
        // became active or settled.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return settled(); }, kWaitMs));
    }

    bool settled() const { return test::appSettled(m_context, m_window); }

    // Returns the file browser only once it is visible, shows current content and has placed at
    // least one tile; otherwise it returns null, which the callers' waits poll on.
    FileBrowser* shownBrowser() const
    {
        // The detail view's current screen, which may be null between screens.
        QWidget* screen = m_window->findChild<ContentView*>()->detailView()->screen();
        auto* browser = screen ? screen->findChild<FileBrowser*>() : nullptr;
        return browser && browser->isVisible() && browser->isContentCurrent() &&
                       browser->placedTileCount() > 0
                   ? browser
                   : nullptr;
    }

    // Walks the window's tree, or a part of it, and holds every fault found.
    Walk check(const QString& screen, QWidget* root = nullptr)
    {
        // Posted events are delivered first, so changes queued by the previous step apply before
        // the tree is read.
        QCoreApplication::sendPostedEvents();
        Walk found;
        // Walks from root when one is given, else from the whole window.
        walk(QAccessible::queryAccessibleInterface(root ? root : m_window), found);
        EXPECT_TRUE(found.faults.isEmpty())
            << screen.toStdString() << ":\n  " << found.faults.join(u'\n').toStdString();
        // A screen with no interactive control means the walk found nothing to check, for example
        // under the wrong root.
        EXPECT_GT(found.interactive, 0) << screen.toStdString();
        return found;
    }

    TestHome m_home;
    std::optional<OvraApplication> m_app;
    AppContext m_context;
    QMainWindow* m_window = nullptr;
};

} // namespace

TEST_F(AccessibilityTree, EveryControlIsNamedAndEveryFileIsAnItem)
{
    AppState& state = *m_context.state;
    // The home screen as shown after start-up.
    check(QStringLiteral("home"));

    // A collection: its files are items of a list, selected and focused as
    // the keys move.
    state.setSelection(SidebarItem::smart(SmartCollection::recents));
    FileBrowser* browser = nullptr;
    // The assignment inside the wait keeps the browser found by the last try.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (browser = shownBrowser()) != nullptr; }, kWaitMs));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(browser);
    // The browser itself is the list, and its files are its direct children.
    ASSERT_EQ(list->role(), QAccessible::List);
    browser->setFocus(Qt::TabFocusReason);
    // A key press moves the current file, so one item is focused and selected when the tree is
    // walked.
    QTest::keyClick(browser, Qt::Key_Right);
    Walk collection = check(QStringLiteral("collection"));
    ASSERT_GE(collection.items.size(), 3);
    // Items directly under the browser are files; list items elsewhere in the window are not.
    const auto isFile = [&](QAccessibleInterface* item) { return item->parent() == list; };
    const qsizetype files = std::count_if(collection.items.begin(), collection.items.end(), isFile);
    // One item per placed tile, so every tile reaches the reader.
    EXPECT_EQ(files, browser->placedTileCount());
    QAccessibleInterface* current = list->focusChild();
    ASSERT_TRUE(current);
    // The focused child is the current file, named by its display title.
    EXPECT_EQ(current->text(QAccessible::Name),
              browser->content().navigation[*browser->currentIndex()].displayTitle());
    EXPECT_TRUE(current->state().focused);
    EXPECT_TRUE(current->state().selected);
    EXPECT_TRUE(current->text(QAccessible::Description).contains(QStringLiteral("PNG")) ||
                !current->text(QAccessible::Description).isEmpty());
    // Every other file is selectable but neither focused nor selected.
    for (QAccessibleInterface* item : collection.items) {
        if (!isFile(item) || item == current) continue;
        EXPECT_FALSE(item->state().focused) << item->text(QAccessible::Name).toStdString();
        EXPECT_FALSE(item->state().selected) << item->text(QAccessible::Name).toStdString();
        EXPECT_TRUE(item->state().selectable);
    }
    // Its default action opens it, as a double click does.
    ASSERT_NE(current->actionInterface(), nullptr);
    EXPECT_TRUE(current->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::pressAction()));

    // The preview sheet.
    current->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    QTest::keyClick(browser, Qt::Key_Space);
    ASSERT_TRUE(state.previewItem());
    QWidget* sheet = m_window->findChild<ContentView*>()->previewSheet();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->isVisible(); }, kWaitMs));
    // Only the sheet's part of the tree is walked.
    check(QStringLiteral("sheet"), sheet);
    // Closes the preview before the next screen.
    state.setPreviewItem(std::nullopt);

    // A review page.
    state.setSelection(SidebarItem::cleanup(CleanupKind::oldScreenshots));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownBrowser() != nullptr; }, kWaitMs));
    check(QStringLiteral("review"));

    // Duplicates: each copy is a choice, the one kept checked.
    state.setSelection(SidebarItem::duplicates());
    // Any visible tile means the duplicates screen has laid out its group.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<DuplicateTile*> tiles = m_window->findChildren<DuplicateTile*>();
            return std::any_of(tiles.begin(), tiles.end(),
                               [](DuplicateTile* tile) { return tile->isVisible(); });
        },
        kWaitMs));
    check(QStringLiteral("duplicates"));
    for (DuplicateTile* tile : m_window->findChildren<DuplicateTile*>()) {
        QAccessibleInterface* copy = QAccessible::queryAccessibleInterface(tile);
        // Each copy reads as a radio button whose checked state matches whether it is the keeper.
        EXPECT_EQ(copy->role(), QAccessible::RadioButton);
        EXPECT_EQ(copy->state().checked, tile->isKeeper());
    }

    // The player: its controls, title, artist and position.
    std::optional<FileItem> song;
    // Takes the last music item across all collections; the home holds one song.
    for (const SpotlightResult& result : m_context.library->collections())
        for (const FileItem& item : result.items)
            if (item.category == FileCategory::music) song = item;
    ASSERT_TRUE(song);
    // Playing the song, with itself as the queue, brings up the mini player.
    m_context.player->play(*song, {*song});
    auto* mini = m_window->findChild<MiniPlayer*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return mini->isVisible(); }, kWaitMs));
    Walk player = check(QStringLiteral("player"), mini);
    QStringList texts;
    // Gathers the name of every node under the player, invisible ones included.
    std::function<void(QAccessibleInterface*)> gather = [&](QAccessibleInterface* node) {
        texts << node->text(QAccessible::Name);
        for (int i = 0; i < node->childCount(); ++i)
            gather(node->child(i));
    };
    gather(QAccessible::queryAccessibleInterface(mini));
    EXPECT_TRUE(texts.contains(QStringLiteral("Morning song"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("The Early Birds")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Position")));
    EXPECT_GE(player.interactive, 6); // five buttons and the bar

    // The inspector on the song: its close button, play button and slider.
    state.setShowInspector(true);
    // The inspector follows the focused item, here the song, so its media controls appear.
    state.setFocusedItem(*song);
    auto* inspector = m_window->findChild<InspectorView*>();
    // Waits for both the inspector and its controls, since the controls may show after the
    // inspector itself.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* controls = inspector->findChild<MediaControls*>();
            return inspector->isVisible() && controls && controls->isVisible();
        },
        kWaitMs));
    check(QStringLiteral("inspector"), inspector);
}

// The alert event itself goes to the platform's bridge, which the offscreen
// platform has none of: what a screen reader reads of the toast is checked.
TEST_F(AccessibilityTree, AToastIsAnAlertWithItsText)
{
    const QString message = QStringLiteral("Moved 2 files to Trash · 975 KB freed");
    // Set through the app state, which the toast view follows.
    m_context.state->setToast(AppState::Toast::make(message, QStringLiteral("sparkles"), true));
    QStringList alerts;
    std::function<void(QAccessibleInterface*)> gather = [&](QAccessibleInterface* node) {
        // Invisible branches are left out, as a reader leaves them out.
        if (!node || node->state().invisible) return;
        if (node->role() == QAccessible::AlertMessage) alerts << node->text(QAccessible::Name);
        for (int i = 0; i < node->childCount(); ++i)
            gather(node->child(i));
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Cleared on each try so that a retry does not count an alert twice.
            alerts.clear();
            gather(QAccessible::queryAccessibleInterface(m_window));
            return !alerts.isEmpty();
        },
        kWaitMs));
    // Exactly one alert, named with the whole message.
    EXPECT_EQ(alerts, QStringList{message});
}

namespace {

// The menu that shows now, once one does.
QMenu* openMenu()
{
    // Polls the active popup until it is a menu. The lambda stores the cast result, so the last
    // try's menu is returned, or null once the wait runs out.
    QMenu* menu = nullptr;
    const bool opened = QTest::qWaitFor(
        [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }, kWaitMs);
    EXPECT_TRUE(opened);
    return menu;
}

void closeMenu(QMenu* menu)
{
    menu->close();
    // Waits until no popup is active, so the next openMenu cannot find this menu again.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, kWaitMs));
}

// The items of a menu a reader finds focused, by name.
QStringList focusedItems(QMenu* menu)
{
    // Only the menu's direct children are checked, one level deep.
    QStringList names;
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(menu);
    for (int i = 0; i < node->childCount(); ++i)
        if (QAccessibleInterface* item = node->child(i); item && item->state().focused)
            names << item->text(QAccessible::Name);
    return names;
}

bool hasOrigin(const QString& path)
{
    // The origin is kept in a user extended attribute. A size above zero means the file system
    // stored one, and the tests skip their origin checks otherwise.
    return ::getxattr(QFile::encodeName(path).constData(), "user.xdg.origin.url", nullptr, 0) > 0;
}

// Every node a reader reaches from `root`, leaving out those it is told are
// not showing.
QList<QAccessibleInterface*> reachable(QAccessibleInterface* root)
{
    QList<QAccessibleInterface*> found;
    std::function<void(QAccessibleInterface*, int)> visit = [&](QAccessibleInterface* node,
                                                                int depth) {
        // Same cut-offs as walk: invalid, too deep or invisible nodes are left out together with
        // their subtrees.
        if (!node || !node->isValid() || depth > 60 || node->state().invisible) return;
        found.append(node);
        for (int i = 0; i < node->childCount(); ++i)
            visit(node->child(i), depth + 1);
    };
    visit(root, 0);
    return found;
}

} // namespace

// Shift+F10 and the menu key open a file's menu on its first item, which a
// reader hears; a right click opens it on none. The file's site, found once the
// menu shows, joins it without taking the reader off its item.
TEST_F(AccessibilityTree, AMenuTheKeysOpenStartsOnItsFirstItem)
{
    AppState& state = *m_context.state;
    state.setSelection(SidebarItem::smart(SmartCollection::recents));
    FileBrowser* browser = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (browser = shownBrowser()) != nullptr; }, kWaitMs));
    const QList<FileItem>& files = browser->content().navigation;
    const auto photo = std::find_if(files.begin(), files.end(), [](const FileItem& item) {
        return item.name == QStringLiteral("Photo 1.png");
    });
    ASSERT_NE(photo, files.end());
    const FileItem file = *photo;
    browser->setFocus(Qt::TabFocusReason);
    // The photo is made current so the keyboard menu opens for it.
    browser->setCurrentIndex(int(photo - files.begin()));

    // Shift+F10 opens the context menu from the keyboard.
    QTest::keyClick(browser, Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menu = openMenu();
    ASSERT_TRUE(menu);
    QAccessibleInterface* popup = QAccessible::queryAccessibleInterface(menu);
    EXPECT_EQ(popup->role(), QAccessible::PopupMenu);
    // More than three entries, the first of them a menu item.
    ASSERT_GT(popup->childCount(), 3);
    EXPECT_EQ(popup->child(0)->role(), QAccessible::MenuItem);
    // QPointer turns null if the first action is deleted while the menu gains its site entry.
    const QPointer<QAction> first = menu->actions().first();
    const QString firstName = first->text();
    EXPECT_EQ(menu->activeAction(), first);
    EXPECT_EQ(focusedItems(menu), QStringList{firstName});
    // Only where the origin was stored: the site's entry is awaited, and the first item must still
    // be active and focused after it joins.
    if (hasOrigin(file.path)) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return menu->findChild<QAction*>(QStringLiteral("Show All from GitHub")); },
            kWaitMs));
        EXPECT_TRUE(first);
        EXPECT_EQ(menu->activeAction(), first.data());
        EXPECT_EQ(focusedItems(menu), QStringList{firstName});
    }
    closeMenu(menu);

    QTest::keyClick(browser, Qt::Key_Menu);
    menu = openMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->activeAction(), menu->actions().first());
    closeMenu(menu);

    // A right click is simulated with a mouse-reason context menu event at the tile's centre, its
    // global position included.
    QWidget* tile = browser->tileWidget(file.path);
    ASSERT_TRUE(tile);
    const QPoint centre = tile->rect().center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, centre, tile->mapToGlobal(centre));
    QApplication::sendEvent(tile, &click);
    menu = openMenu();
    ASSERT_TRUE(menu);
    // Opened by the mouse, the menu has no active action and nothing focused.
    EXPECT_EQ(menu->activeAction(), nullptr);
    EXPECT_TRUE(focusedItems(menu).isEmpty());
    closeMenu(menu);
}

// A reader hears a copy chosen as it is chosen, and reads whether each choice
// of the window is on.
TEST_F(AccessibilityTree, ChoicesSayWhetherTheyAreCheckedAndAReaderHearsThemChange)
{
    AppState& state = *m_context.state;
    // Records accessibility events from here on; clear() drops those of earlier steps.
    test::AccessibleEvents heard;

    state.setSelection(SidebarItem::duplicates());
    QList<DuplicateTile*> tiles;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            tiles = m_window->findChildren<DuplicateTile*>();
            // Exactly two tiles, the pair of identical files, both shown.
            return tiles.size() == 2 && tiles[0]->isVisible() && tiles[1]->isVisible();
        },
        kWaitMs));
    // Whichever tile is the keeper now; Space then chooses the other one.
    DuplicateTile* kept = tiles[0]->isKeeper() ? tiles[0] : tiles[1];
    DuplicateTile* other = kept == tiles[0] ? tiles[1] : tiles[0];
    ASSERT_FALSE(other->isKeeper());
    other->setFocus(Qt::TabFocusReason);
    heard.clear();
    QTest::keyClick(other, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->isKeeper(); }, kWaitMs));
    EXPECT_FALSE(kept->isKeeper());
    // Both tiles must announce a state change that touches checked, the one gaining it as well as
    // the one losing it.
    for (DuplicateTile* tile : {other, kept}) {
        const QList<test::AccessibleEvents::Event> changes =
            heard.of(tile, QAccessible::StateChanged);
        EXPECT_TRUE(std::any_of(changes.begin(), changes.end(), [](const auto& change) {
            return change.changed.checked;
        })) << tile->file().path.toStdString();
        EXPECT_EQ(QAccessible::queryAccessibleInterface(tile)->state().checked, tile->isKeeper());
    }

    // Show Details, on the top bar and in the View menu.
    SymbolButton* details = nullptr;
    for (SymbolButton* button : m_window->findChildren<SymbolButton*>())
        if (button->accessibleName().startsWith(QStringLiteral("Show Details"))) details = button;
    ASSERT_TRUE(details);
    QMenu* viewMenu = nullptr;
    // Ampersands are removed so that a mnemonic in the title does not break the match.
    for (QAction* top : m_window->menuBar()->actions())
        if (top->menu() && top->text().remove(u'&') == QStringLiteral("View"))
            viewMenu = top->menu();
    ASSERT_TRUE(viewMenu);
    const auto menuItem = [&](const QString& name) -> QAccessibleInterface* {
        QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(viewMenu);
        for (int i = 0; i < menu->childCount(); ++i)
            if (menu->child(i)->text(QAccessible::Name) == name) return menu->child(i);
        return nullptr;
    };
    // Each way round, both the button and the menu item are checkable and report the same checked
    // state.
    for (const bool shown : {true, false}) {
        state.setShowInspector(shown);
        const QAccessible::State button = QAccessible::queryAccessibleInterface(details)->state();
        EXPECT_TRUE(button.checkable);
        EXPECT_EQ(button.checked, shown);
        QAccessibleInterface* item = menuItem(QStringLiteral("Show Details"));
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->state().checkable);
        EXPECT_EQ(item->state().checked, shown);
    }

    // Grid and List, beside a list and in the View menu.
    state.setSelection(SidebarItem::smart(SmartCollection::recents));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownBrowser() != nullptr; }, kWaitMs));
    // The toggle is looked for inside the browser first, then anywhere in the window.
    ViewModeToggle* toggle = shownBrowser()->findChild<ViewModeToggle*>();
    if (!toggle) toggle = m_window->findChild<ViewModeToggle*>();
    ASSERT_TRUE(toggle);
    // For each mode, only that mode's button and menu entry read as checked.
    for (const ViewMode mode : {ViewMode::list, ViewMode::grid}) {
        state.setViewMode(mode);
        for (const ViewMode each : {ViewMode::grid, ViewMode::list}) {
            const QAccessible::State button =
                QAccessible::queryAccessibleInterface(toggle->button(each))->state();
            EXPECT_TRUE(button.checkable);
            EXPECT_EQ(button.checked, each == mode);
            QAccessibleInterface* item = menuItem(
                each == ViewMode::grid ? QStringLiteral("as Cards") : QStringLiteral("as List"));
            ASSERT_TRUE(item);
            EXPECT_TRUE(item->state().checkable);
            EXPECT_EQ(item->state().checked, each == mode);
        }
    }
}

// What a card, a tab, a button and a bar show, a reader reads: in words, once.
TEST_F(AccessibilityTree, CardsTabsButtonsAndBarsSayWhatTheyShow)
{
    AppState& state = *m_context.state;
    state.setSelection(SidebarItem::duplicates());
    DuplicatesView* duplicates = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            duplicates = m_window->findChild<DuplicatesView*>();
            return duplicates && !duplicates->cards().isEmpty() &&
                   duplicates->cards().first()->isVisible();
        },
        kWaitMs));
    QStringList tabs;
    // Checkable push buttons are the screen's tabs, and their names carry a count: one group of
    // exact copies gives Exact Copies 1.
    for (QPushButton* button : duplicates->findChildren<QPushButton*>())
        if (button->isCheckable())
            tabs << QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
    EXPECT_TRUE(tabs.contains(QStringLiteral("Exact Copies 1"))) << tabs.join(u'|').toStdString();
    DuplicateGroupCard* group = duplicates->cards().first();
    // The trash button says in words what it does. With one keeper and one copy, that is Keep 1,
    // Trash 1 of followed by the keeper's name.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(group->trashButton())->text(QAccessible::Name),
              QStringLiteral("Keep 1, Trash 1 of ") + group->keeperName());

    // Clean Up's cards and a site's card give their size and count.
    state.setSelection(SidebarItem::cleanupHub());
    QList<SuggestionCard*> cards;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            cards = m_window->findChildren<SuggestionCard*>();
            return std::any_of(cards.begin(), cards.end(), [](SuggestionCard* card) {
                // Waits for at least one shown card that is no longer busy; busy cards are skipped
                // below.
                return card->isVisible() && !card->content().busy;
            });
        },
        kWaitMs));
    for (SuggestionCard* card : cards) {
        if (!card->isVisible() || card->content().busy) continue;
        const QString description =
            QAccessible::queryAccessibleInterface(card)->text(QAccessible::Description);
        // The description must hold both the headline and the detail the card shows.
        EXPECT_TRUE(description.contains(card->content().headline) &&
                    description.contains(card->content().detail))
            << card->content().title.toStdString() << ": " << description.toStdString();
    }
    // Sites need the origin attribute; without it the sources check is skipped.
    if (hasOrigin(m_home.path(QStringLiteral("Downloads/tools.zip")))) {
        state.setSelection(SidebarItem::sources());
        SourceCard* site = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                site = m_window->findChild<SourceCard*>();
                return site && site->isVisible();
            },
            kWaitMs));
        const QString description =
            QAccessible::queryAccessibleInterface(site)->text(QAccessible::Description);
        // The count and the size in words, such as a file count and a size in KB for the
        // 2,000-byte download.
        EXPECT_TRUE(description.contains(QStringLiteral(" file"))) << description.toStdString();
        EXPECT_TRUE(description.contains(QStringLiteral("KB"))) << description.toStdString();
    }

    // The inspector's position bar says where it stands, as the player's does.
    std::optional<FileItem> song;
    for (const SpotlightResult& result : m_context.library->collections())
        for (const FileItem& item : result.items)
            if (item.category == FileCategory::music) song = item;
    ASSERT_TRUE(song);
    state.setShowInspector(true);
    state.setFocusedItem(*song);
    QSlider* bar = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* controls = m_window->findChild<InspectorView*>()->findChild<MediaControls*>();
            bar = controls ? controls->findChild<QSlider*>() : nullptr;
            return bar && bar->isVisible();
        },
        kWaitMs));
    // Position as minutes and seconds of the total, such as 0:00 of 0:01 for the one-second song.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d+:\\d\\d of \\d+:\\d\\d$"))
            .match(QAccessible::queryAccessibleInterface(bar)->text(QAccessible::Description))
            .hasMatch())
        << QAccessible::queryAccessibleInterface(bar)->text(QAccessible::Description).toStdString();
}

// While the sheet is open the page behind it is out of what a reader reads, as
// the window behind a modal dialog is; and a dialog's focus is its button's.
TEST_F(AccessibilityTree, ThePageBehindTheSheetIsHiddenAndADialogsFocusIsItsButtons)
{
    AppState& state = *m_context.state;
    test::AccessibleEvents heard;
    state.setSelection(SidebarItem::smart(SmartCollection::recents));
    FileBrowser* browser = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (browser = shownBrowser()) != nullptr; }, kWaitMs));
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(m_window);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(browser);
    // Before the sheet opens, the list is part of what a reader reaches.
    ASSERT_TRUE(reachable(window).contains(list));

    browser->setFocus(Qt::TabFocusReason);
    browser->setCurrentIndex(0);
    heard.clear();
    // Space on the current file opens the sheet.
    QTest::keyClick(browser, Qt::Key_Space);
    auto* content = m_window->findChild<ContentView*>();
    QWidget* sheet = content->previewSheet();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->isVisible(); }, kWaitMs));
    const QList<QAccessibleInterface*> seen = reachable(window);
    EXPECT_FALSE(seen.contains(list));
    EXPECT_TRUE(seen.contains(QAccessible::queryAccessibleInterface(sheet)));
    // The centre and the sidebar read as invisible, and each is announced hidden with an
    // ObjectHide event.
    for (QWidget* behind : {content->centreGroup(), content->sidebarGroup()}) {
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(behind)->state().invisible);
        EXPECT_FALSE(heard.of(behind, QAccessible::ObjectHide).isEmpty());
    }
    // The sheet reads as modal, as a dialog does.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(sheet)->state().modal);
    state.setPreviewItem(std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isVisible(); }, kWaitMs));
    // Once the sheet closes, the page is back in reach.
    EXPECT_TRUE(reachable(window).contains(list));
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(content->centreGroup())->state().invisible);

    // A dialog: its focused button is focused, the row of buttons is not.
    state.setSelection(SidebarItem::duplicates());
    DuplicatesView* duplicates = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            duplicates = m_window->findChild<DuplicatesView*>();
            return duplicates && duplicates->trashAllButton()->isVisible();
        },
        kWaitMs));
    // Trash All asks for confirmation in a message box that the view keeps.
    duplicates->trashAllButton()->click();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (box = duplicates->confirmation()) && box->isVisible(); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowActive(box, kWaitMs));
    // Waits until focus is inside the box, not only until the box is active.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QWidget* focus = QApplication::focusWidget();
            return focus && box->isAncestorOf(focus);
        },
        kWaitMs));
    auto* buttons = box->findChild<QDialogButtonBox*>();
    ASSERT_TRUE(buttons);
    // Each button in turn, the one the row stands in for among them.
    for (QAbstractButton* button : buttons->buttons()) {
        // Focus is moved onto each button in turn. The reader must find that button focused, and
        // no other node in the box, the button row included.
        button->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), button);
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(button)->state().focused);
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(buttons)->state().focused);
        for (QAccessibleInterface* node : reachable(QAccessible::queryAccessibleInterface(box))) {
            if (!node->state().focused) continue;
            EXPECT_EQ(node->object(), button) << node->text(QAccessible::Name).toStdString();
        }
    }
    box->reject();
}

// The words a search was understood as are a group of that name, one text a
// chip, reached from the window as any other part of the page.
TEST_F(AccessibilityTree, TheSearchsUnderstoodChipsAreAGroupOfTheirWords)
{
    // A search phrase that brings up the understood-as chips.
    m_context.state->setSearchText(QStringLiteral("photos from last week"));
    UnderstoodChips* chips = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            chips = m_window->findChild<UnderstoodChips*>();
            return chips && chips->isVisible();
        },
        kWaitMs));
    ASSERT_FALSE(chips->chips().isEmpty());
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(chips);
    EXPECT_TRUE(reachable(QAccessible::queryAccessibleInterface(m_window)).contains(group));
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), QStringLiteral("Understood as"));
    QStringList words;
    // Each chip must be static text, a child of the group at its own index, with a non-empty
    // rectangle. The names read in order must equal the chips' words.
    for (int i = 0; i < group->childCount(); ++i) {
        QAccessibleInterface* chip = group->child(i);
        ASSERT_TRUE(chip);
        EXPECT_EQ(chip->role(), QAccessible::StaticText);
        EXPECT_EQ(chip->parent(), group);
        EXPECT_EQ(group->indexOfChild(chip), i);
        EXPECT_FALSE(chip->rect().isEmpty());
        words << chip->text(QAccessible::Name);
    }
    EXPECT_EQ(words, chips->chips());
}

// The picture's words in the sheet are text a reader reads line by line: Tab
// reaches them while Select Text is on, the arrows move the caret over the
// lines and select them, Ctrl+C copies what is selected.
TEST_F(AccessibilityTree, ThePicturesTextInTheSheetIsReadLineByLine)
{
    AppState& state = *m_context.state;
    const QString path = m_home.path(QStringLiteral("Pictures/note.png"));
    // A picture with two typed lines, saved into the home.
    ASSERT_TRUE(
        typedNote({QStringLiteral("Invoice number 4521"), QStringLiteral("Payment due Monday")})
            .save(path));
    // Reading the file on this thread is allowed while the guard lives, only inside this lambda.
    const FileItem note = [&] {
        const UserFile::AllowOnThisThread reading;
        return FileItem::fromPath(path).value();
    }();
    test::AccessibleEvents heard;
    state.preview(note, {note});
    auto* sheet = m_window->findChild<PreviewSheet*>();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->isVisible(); }, kWaitMs));
    sheet->setSelectText(true);
    LiveTextImage* text = sheet->liveText();
    ASSERT_TRUE(text);
    ASSERT_TRUE(QTest::qWaitFor([&] { return text->hasWords(); }, kWaitMs));
    // Skipped when recognition found fewer than two lines, as happens without a recognition
    // engine.
    if (text->selection().lineCount() < 2) GTEST_SKIP() << "no recognition engine";

    // Presses Tab at most twenty times until the text takes focus.
    for (int i = 0; i < 20 && QApplication::focusWidget() != text; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), text);
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(text);
    EXPECT_EQ(node->role(), QAccessible::EditableText);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Recognised Text"));
    EXPECT_TRUE(node->state().focused);
    EXPECT_TRUE(node->state().readOnly);
    QAccessibleTextInterface* reading = node->textInterface();
    ASSERT_TRUE(reading);
    // The full text is the two lines joined by a newline. The value is the line under the caret,
    // which at the start is the first line.
    EXPECT_EQ(reading->text(0, reading->characterCount()),
              QStringLiteral("Invoice number 4521\nPayment due Monday"));
    EXPECT_EQ(reading->cursorPosition(), 0);
    EXPECT_EQ(node->text(QAccessible::Value), QStringLiteral("Invoice number 4521"));

    heard.clear();
    QTest::keyClick(text, Qt::Key_Down);
    // Down puts the caret at the second line's start: 19 characters of the first line plus its
    // newline give 20.
    const int second = int(QStringLiteral("Invoice number 4521\n").size());
    EXPECT_EQ(reading->cursorPosition(), second);
    int start = 0;
    int end = 0;
    EXPECT_EQ(reading->textAtOffset(second, QAccessible::LineBoundary, &start, &end).trimmed(),
              QStringLiteral("Payment due Monday"));
    EXPECT_EQ(node->text(QAccessible::Value), QStringLiteral("Payment due Monday"));
    // Moving to a line also selects it, so there is one selection spanning that line.
    ASSERT_EQ(reading->selectionCount(), 1);
    reading->selection(0, &start, &end);
    EXPECT_EQ(reading->text(start, end), QStringLiteral("Payment due Monday"));
    // The caret move and the selection change are both announced, with positions matching the
    // interface's.
    const QList<test::AccessibleEvents::Event> moves = heard.of(text, QAccessible::TextCaretMoved);
    ASSERT_FALSE(moves.isEmpty());
    EXPECT_EQ(moves.last().cursor, second);
    const QList<test::AccessibleEvents::Event> selections =
        heard.of(text, QAccessible::TextSelectionChanged);
    ASSERT_FALSE(selections.isEmpty());
    EXPECT_EQ(selections.last().selectionStart, start);
    EXPECT_EQ(selections.last().selectionEnd, end);

    QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Payment due Monday"));
    // Shift widens from the line where the selection began; no line after the last.
    QTest::keyClick(text, Qt::Key_Down);
    QTest::keyClick(text, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("Invoice number 4521\nPayment due Monday"));
    // Ctrl+A selects everything the reader reads as text.
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(text->selection().selectedText(), reading->text(0, reading->characterCount()));
    state.setPreviewItem(std::nullopt);
}
