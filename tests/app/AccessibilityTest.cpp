#include "app/AppSettled.h"
#include "app/ContentView.h"
#include "app/OvraApplication.h"
#include "browser/DetailView.h"
#include "browser/FileBrowser.h"
#include "cleanup/CleanupFixtures.h"
#include "cleanup/CleanupStore.h"
#include "cleanup/SourceStore.h"
#include "cleanup_views/CleanupReviewView.h"
#include "duplicates/DuplicateFinder.h"
#include "duplicates/DuplicateGroupCard.h"
#include "library/AppState.h"
#include "library/LibraryStore.h"
#include "preview/InspectorView.h"
#include "preview/MediaControls.h"
#include "services/Player.h"
#include "support/FixtureFiles.h"
#include "support/TestHome.h"
#include "support/Wait.h"
#include "ui/MiniPlayer.h"

#include <QAccessible>
#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

using namespace ovra;
using namespace ovra::test;

namespace {

constexpr int kWaitMs = int(test::kPatience.count());

// Roles a user acts on: each needs a name that says what it does.
bool isInteractive(QAccessible::Role role)
{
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
    return role == QAccessible::NoRole || role == QAccessible::Client ||
           role == QAccessible::Pane || role == QAccessible::Grouping ||
           role == QAccessible::Whitespace;
}

QString describe(QAccessibleInterface* node)
{
    QObject* object = node->object();
    return QStringLiteral("%1 (role %2) \"%3\"")
        .arg(object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("?"))
        .arg(int(node->role()))
        .arg(node->text(QAccessible::Name));
}

struct Walk {
    QStringList faults;
    QList<QAccessibleInterface*> items; // cards and rows of lists
    int interactive = 0;
};

void walk(QAccessibleInterface* node, Walk& walk, int depth = 0)
{
    if (!node || !node->isValid() || depth > 60) return;
    const QAccessible::State state = node->state();
    if (state.invisible) return;
    const QAccessible::Role role = node->role();
    if (isInteractive(role) || state.focusable) {
        ++walk.interactive;
        const QString name = node->text(QAccessible::Name);
        const QString description = node->text(QAccessible::Description);
        if (name.isEmpty())
            walk.faults << describe(node) + QStringLiteral(" has no name");
        else if (name.trimmed() != name)
            walk.faults << describe(node) + QStringLiteral(" has blanks around its name");
        if (name.contains(u'<') || description.contains(QStringLiteral("<p")))
            walk.faults << describe(node) + QStringLiteral(" carries markup: ") + description;
        if (isVague(role)) walk.faults << describe(node) + QStringLiteral(" has no fitting role");
    }
    if (role == QAccessible::ListItem) walk.items.append(node);
    for (int i = 0; i < node->childCount(); ++i)
        ::walk(node->child(i), walk, depth + 1);
}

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
    const QByteArray copy(400'000, 'c');
    home.writeFile("Documents/contract-signed.bin", copy);
    home.writeFile("Downloads/contract-signed (1).bin", copy);
}

class AccessibilityTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeHome(m_home);
        m_app.emplace();
        m_context = m_app->context();
        m_window = m_app->showWindow();
        m_window->resize(1200, 800);
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return settled(); }, kWaitMs));
    }

    bool settled() const { return test::appSettled(m_context, m_window); }

    FileBrowser* shownBrowser() const
    {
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
        QCoreApplication::sendPostedEvents();
        Walk found;
        walk(QAccessible::queryAccessibleInterface(root ? root : m_window), found);
        EXPECT_TRUE(found.faults.isEmpty())
            << screen.toStdString() << ":\n  " << found.faults.join(u'\n').toStdString();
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
    check(QStringLiteral("home"));

    // A collection: its files are items of a list, selected and focused as
    // the keys move.
    state.setSelection(SidebarItem::smart(SmartCollection::recents));
    FileBrowser* browser = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (browser = shownBrowser()) != nullptr; }, kWaitMs));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(browser);
    ASSERT_EQ(list->role(), QAccessible::List);
    browser->setFocus(Qt::TabFocusReason);
    QTest::keyClick(browser, Qt::Key_Right);
    Walk collection = check(QStringLiteral("collection"));
    ASSERT_GE(collection.items.size(), 3);
    const auto isFile = [&](QAccessibleInterface* item) { return item->parent() == list; };
    const qsizetype files = std::count_if(collection.items.begin(), collection.items.end(), isFile);
    EXPECT_EQ(files, browser->placedTileCount());
    QAccessibleInterface* current = list->focusChild();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->text(QAccessible::Name),
              browser->content().navigation[*browser->currentIndex()].displayTitle());
    EXPECT_TRUE(current->state().focused);
    EXPECT_TRUE(current->state().selected);
    EXPECT_TRUE(current->text(QAccessible::Description).contains(QStringLiteral("PNG")) ||
                !current->text(QAccessible::Description).isEmpty());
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
    check(QStringLiteral("sheet"), sheet);
    state.setPreviewItem(std::nullopt);

    // A review page.
    state.setSelection(SidebarItem::cleanup(CleanupKind::oldScreenshots));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownBrowser() != nullptr; }, kWaitMs));
    check(QStringLiteral("review"));

    // Duplicates: each copy is a choice, the one kept checked.
    state.setSelection(SidebarItem::duplicates());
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
        EXPECT_EQ(copy->role(), QAccessible::RadioButton);
        EXPECT_EQ(copy->state().checked, tile->isKeeper());
    }

    // The player: its controls, title, artist and position.
    std::optional<FileItem> song;
    for (const SpotlightResult& result : m_context.library->collections())
        for (const FileItem& item : result.items)
            if (item.category == FileCategory::music) song = item;
    ASSERT_TRUE(song);
    m_context.player->play(*song, {*song});
    auto* mini = m_window->findChild<MiniPlayer*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return mini->isVisible(); }, kWaitMs));
    Walk player = check(QStringLiteral("player"), mini);
    QStringList texts;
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
    state.setFocusedItem(*song);
    auto* inspector = m_window->findChild<InspectorView*>();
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
    m_context.state->setToast(AppState::Toast::make(message, QStringLiteral("sparkles"), true));
    QStringList alerts;
    std::function<void(QAccessibleInterface*)> gather = [&](QAccessibleInterface* node) {
        if (!node || node->state().invisible) return;
        if (node->role() == QAccessible::AlertMessage) alerts << node->text(QAccessible::Name);
        for (int i = 0; i < node->childCount(); ++i)
            gather(node->child(i));
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            alerts.clear();
            gather(QAccessible::queryAccessibleInterface(m_window));
            return !alerts.isEmpty();
        },
        kWaitMs));
    EXPECT_EQ(alerts, QStringList{message});
}
