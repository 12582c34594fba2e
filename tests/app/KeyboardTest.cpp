#include "app/AppSettled.h"
#include "app/ContentView.h"
#include "app/OvraApplication.h"
#include "app/SearchField.h"
#include "app/SidebarRow.h"
#include "app/SidebarView.h"
#include "browser/DetailView.h"
#include "browser/FileBrowser.h"
#include "browser/GalleryCard.h"
#include "browser/HomeView.h"
#include "cleanup/CleanupFixtures.h"
#include "cleanup/CleanupStore.h"
#include "cleanup/SourceStore.h"
#include "cleanup_views/CleanupReviewView.h"
#include "cleanup_views/SuggestionCard.h"
#include "duplicates/DuplicateFinder.h"
#include "duplicates/DuplicateGroupCard.h"
#include "duplicates/DuplicatesView.h"
#include "library/AppState.h"
#include "library/LibraryStore.h"
#include "preview/InspectorView.h"
#include "preview/PreviewSheet.h"
#include "services/Player.h"
#include "support/FixtureFiles.h"
#include "support/TestHome.h"
#include "support/Wait.h"
#include "ui/DotsButton.h"
#include "ui/FocusRing.h"
#include "ui/MiniPlayer.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

using namespace ovra;
using namespace ovra::test;

namespace {

constexpr int kWaitMs = int(test::kPatience.count());
// More presses of Tab than the window has stops before the one looked for.
constexpr int kMostTabs = 60;

void makeHome(TestHome& home)
{
    const QByteArray photo = pngBytes(640, 400);
    QList<std::pair<QString, double>> uses;
    for (int i = 0; i < 4; ++i) {
        const QString path = writeAged(home, QStringLiteral("Pictures/Photo %1.png").arg(i + 1),
                                       photo, daysAgo(1 + i));
        uses.append({path, daysAgo(1 + i)});
    }
    writeRecentlyUsed(home, uses);
    for (int i = 0; i < 3; ++i)
        writeAged(home, QString("Pictures/Screenshot from 2024-0%1-02 10-00-00.png").arg(i + 1),
                  pngBytes(1280, 800, {{"Software", "gnome-screenshot"}}), daysAgo(60 + i));
    writeSized(home, "Downloads/tool_1.2_amd64.deb", 12'000'000, daysAgo(200));
    writeSized(home, "Downloads/old-setup.deb", 9'000'000, daysAgo(220));
    home.writeFile("Music/Morning song.wav",
                   wavBytes(1.0, {"Morning song", "The Early Birds", "Sunrise", "Pop"}));
    home.writeFile("Music/Evening song.wav",
                   wavBytes(1.0, {"Evening song", "The Early Birds", "Sunset", "Pop"}));
    const QByteArray copy(400'000, 'c');
    home.writeFile("Documents/contract-signed.png", copy);
    home.writeFile("Downloads/contract-signed (1).png", copy);
}

// The whole app over a small home, driven by its keys alone: each key goes to
// the widget that holds the focus, as the window system would send it.
class Keyboard : public ::testing::Test {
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

    ContentView* content() const { return m_window->findChild<ContentView*>(); }

    QWidget* target() const
    {
        if (QWidget* popup = QApplication::activePopupWidget()) return popup;
        if (QWidget* modal = QApplication::activeModalWidget()) {
            QWidget* focus = QApplication::focusWidget();
            return focus && modal->isAncestorOf(focus) ? focus : modal;
        }
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus : m_window;
    }

    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(target(), Qt::Key(key), modifiers);
    }

    // Presses Tab until the focus is where `reached` says, at most so often.
    bool tabUntil(const std::function<bool(QWidget*)>& reached)
    {
        for (int i = 0; i < kMostTabs; ++i) {
            if (QWidget* focus = QApplication::focusWidget(); focus && reached(focus)) return true;
            press(Qt::Key_Tab);
        }
        QWidget* focus = QApplication::focusWidget();
        return focus && reached(focus);
    }

    // The file list of the screen on show, once it shows its files.
    FileBrowser* shownBrowser() const
    {
        QWidget* screen = content()->detailView()->screen();
        auto* browser = screen ? screen->findChild<FileBrowser*>() : nullptr;
        return browser && browser->isVisible() && browser->isContentCurrent() &&
                       browser->placedTileCount() > 0
                   ? browser
                   : nullptr;
    }

    TestHome m_home;
    std::optional<OvraApplication> m_app;
    AppContext m_context;
    QMainWindow* m_window = nullptr;
};

} // namespace

TEST_F(Keyboard, RecentsThirdFileIsPreviewedGivenItsMenuAndInspected)
{
    AppState& state = *m_context.state;
    press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(state.selection(), SidebarItem::smart(SmartCollection::recents));
    FileBrowser* browser = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (browser = shownBrowser()) != nullptr; }, kWaitMs));
    ASSERT_GE(browser->content().navigation.size(), 3);

    // The page gives its list the keys; Tab leaves it, and Tab back lands on
    // its first file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == browser; }, kWaitMs));
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_NE(QApplication::focusWidget(), browser);
    ASSERT_TRUE(tabUntil([&](QWidget* focus) { return focus == browser; }));
    ASSERT_EQ(browser->currentIndex(), 0);
    EXPECT_TRUE(browser->showsFocusRing());
    const bool grid = browser->layout().verticalStep() > 1;
    press(grid ? Qt::Key_Right : Qt::Key_Down);
    press(grid ? Qt::Key_Right : Qt::Key_Down);
    const FileItem third = browser->content().navigation[2];
    ASSERT_EQ(browser->currentIndex(), 2);
    EXPECT_EQ(state.selectedFiles(), QSet<QString>{third.path});

    // Space previews it; Escape closes the preview and the list has the keys again.
    press(Qt::Key_Space);
    ASSERT_EQ(state.previewItem(), third);
    press(Qt::Key_Escape);
    ASSERT_EQ(state.previewItem(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == browser; }, kWaitMs));

    // The menu key opens the file's menu over it; Escape closes it.
    press(Qt::Key_Menu);
    QMenu* menu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }, kWaitMs));
    const QRect tile(browser->tileWidget(third.path)->mapToGlobal(QPoint(0, 0)),
                     browser->tileWidget(third.path)->size());
    // At the file's height (the screen's edge may push it sideways).
    EXPECT_GE(menu->geometry().top(), tile.top());
    EXPECT_LE(menu->geometry().top(), tile.bottom());
    press(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QApplication::activePopupWidget(); }, kWaitMs));
    press(Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QApplication::activePopupWidget() != nullptr; }, kWaitMs));
    press(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QApplication::activePopupWidget(); }, kWaitMs));

    // The inspector shows the current file.
    state.setShowInspector(false);
    press(Qt::Key_I, Qt::ControlModifier);
    auto* inspector = m_window->findChild<InspectorView*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inspector->isVisible(); }, kWaitMs));
    ASSERT_TRUE(inspector->itemInspector());
    EXPECT_EQ(inspector->itemInspector()->item(), third);

    // Home, End and the page keys move the current file within the list.
    press(Qt::Key_End);
    EXPECT_EQ(browser->currentIndex(), browser->content().navigation.size() - 1);
    press(Qt::Key_Home);
    EXPECT_EQ(browser->currentIndex(), 0);
    press(Qt::Key_PageDown);
    EXPECT_GT(browser->currentIndex(), 0);
    press(Qt::Key_PageUp);
    EXPECT_EQ(browser->currentIndex(), 0);
    // Shift widens the selection from where it began.
    press(grid ? Qt::Key_Right : Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(state.selectedFiles().size(), 2);

    // And Tab leaves the list again.
    press(Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), browser);
}

TEST_F(Keyboard, TwoFilesOfAReviewReachTheConfirmation)
{
    press(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<SuggestionCard*> cards = m_window->findChildren<SuggestionCard*>();
            return std::any_of(cards.begin(), cards.end(), [](SuggestionCard* card) {
                return card->isVisible() &&
                       card->accessibleName() == QStringLiteral("Old Screenshots");
            });
        },
        kWaitMs));
    ASSERT_TRUE(tabUntil([](QWidget* focus) {
        return qobject_cast<SuggestionCard*>(focus) &&
               focus->accessibleName() == QStringLiteral("Old Screenshots");
    }));
    press(Qt::Key_Return);
    CleanupReviewView* review = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            review = m_window->findChild<CleanupReviewView*>();
            return review && review->isVisible() && shownBrowser() && review->items().size() >= 2;
        },
        kWaitMs));
    FileBrowser* browser = review->browser();
    ASSERT_TRUE(tabUntil([&](QWidget* focus) { return focus == browser; }));
    press(Qt::Key_Home);
    const bool grid = browser->layout().verticalStep() > 1;
    press(grid ? Qt::Key_Right : Qt::Key_Down, Qt::ShiftModifier);
    ASSERT_EQ(review->selected().size(), 2);
    ASSERT_TRUE(tabUntil([&](QWidget* focus) { return focus == review->trashSelectedButton(); }));
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return review->confirmation() && review->confirmation()->isVisible(); }, kWaitMs));
    EXPECT_TRUE(review->confirmation()->text().contains(QLatin1Char('2')));
    review->confirmation()->reject();
}

TEST_F(Keyboard, ACopyToKeepIsChosenByKeys)
{
    press(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<DuplicateTile*> tiles = m_window->findChildren<DuplicateTile*>();
            return std::any_of(tiles.begin(), tiles.end(),
                               [](DuplicateTile* tile) { return tile->isVisible(); });
        },
        kWaitMs));
    ASSERT_TRUE(tabUntil([](QWidget* focus) {
        auto* tile = qobject_cast<DuplicateTile*>(focus);
        return tile && !tile->isKeeper();
    }));
    const QString chosen = static_cast<DuplicateTile*>(QApplication::focusWidget())->file().path;
    press(Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<DuplicateTile*> tiles = m_window->findChildren<DuplicateTile*>();
            return std::any_of(tiles.begin(), tiles.end(), [&](DuplicateTile* tile) {
                return tile->isVisible() && tile->file().path == chosen && tile->isKeeper();
            });
        },
        kWaitMs));

    // Its group goes to the Trash by its button; the keys stay on the page.
    auto* group = m_window->findChild<DuplicateGroupCard*>();
    ASSERT_TRUE(group);
    QPushButton* trash = group->trashButton();
    ASSERT_TRUE(tabUntil([&](QWidget* focus) { return focus == trash; }));
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<DuplicateTile*> tiles = m_window->findChildren<DuplicateTile*>();
            return std::none_of(tiles.begin(), tiles.end(),
                                [](DuplicateTile* tile) { return tile->isVisible(); });
        },
        kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }, kWaitMs));
    EXPECT_TRUE(content()->detailView()->isAncestorOf(QApplication::focusWidget()));
}

TEST_F(Keyboard, TheMiniPlayersButtonsAnswerTheKeys)
{
    // A song is played from its list by Return.
    press(Qt::Key_3, Qt::ControlModifier | Qt::AltModifier);
    FileBrowser* browser = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (browser = shownBrowser()) != nullptr; }, kWaitMs));
    ASSERT_TRUE(tabUntil([&](QWidget* focus) { return focus == browser; }));
    press(Qt::Key_Home);
    press(Qt::Key_Return);
    Player& player = m_app->player();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.current().has_value(); }, kWaitMs));
    auto* mini = m_window->findChild<MiniPlayer*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return mini->isVisible(); }, kWaitMs));

    const auto reach = [&](QWidget* control) {
        return tabUntil([control](QWidget* focus) { return focus == control; });
    };
    ASSERT_TRUE(reach(mini->nextButton()));
    const QString before = player.current()->path;
    press(Qt::Key_Space);
    EXPECT_NE(player.current()->path, before);
    ASSERT_TRUE(reach(mini->shuffleButton()));
    const bool shuffled = player.shuffle();
    press(Qt::Key_Space);
    EXPECT_NE(player.shuffle(), shuffled);
    ASSERT_TRUE(reach(mini->repeatButton()));
    const bool repeating = player.repeatOne();
    press(Qt::Key_Return);
    EXPECT_NE(player.repeatOne(), repeating);
    ASSERT_TRUE(reach(mini->previousButton()));
    ASSERT_TRUE(reach(mini->playPauseButton()));
    ASSERT_TRUE(reach(mini->progressBar()));

    // The Controls menu's keys for the same.
    press(Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(player.shuffle(), shuffled);
    press(Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(player.repeatOne(), repeating);
}

// The sidebar is one stop of the Tab order; the arrows go from place to
// place, Return opens one, and the row of the page on show is the one Tab
// comes back to.
TEST_F(Keyboard, EverySidebarPlaceOpensFromTheKeys)
{
    AppState& state = *m_context.state;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<SidebarRow*> rows = m_window->findChild<SidebarView*>()->rows();
            return std::any_of(rows.begin(), rows.end(),
                               [](SidebarRow* row) { return row->title() == "Applications"; });
        },
        kWaitMs));
    const QList<SidebarRow*> rows = m_window->findChild<SidebarView*>()->rows();
    ASSERT_TRUE(tabUntil([](QWidget* focus) { return qobject_cast<SidebarRow*>(focus); }));
    EXPECT_TRUE(static_cast<SidebarRow*>(QApplication::focusWidget())->isSelected());
    QStringList opened;
    press(Qt::Key_Home);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        auto* row = qobject_cast<SidebarRow*>(QApplication::focusWidget());
        ASSERT_TRUE(row);
        EXPECT_EQ(row, rows[i]);
        press(i % 2 ? Qt::Key_Return : Qt::Key_Space);
        EXPECT_EQ(state.selection(), row->entry()) << row->title().toStdString();
        opened << row->title();
        // Whatever page opened, the keys stay on the sidebar.
        if (QApplication::focusWidget() != row) row->setFocus(Qt::OtherFocusReason);
        press(Qt::Key_Down);
    }
    EXPECT_TRUE(opened.contains("Large Files"));
    EXPECT_TRUE(opened.contains("Screenshots"));
    EXPECT_TRUE(opened.contains("Applications"));

    // And Large Files and Screenshots have keys of their own.
    press(Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(state.selection(), SidebarItem::smart(SmartCollection::large));
    press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(state.selection(), SidebarItem::smart(SmartCollection::screenshots));
}

namespace {

// Whether a widget paints the focus ring: pixels of the ring's very colour.
int ringPixels(QWidget* widget)
{
    const QImage picture = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb ring = FocusRing::colour().rgb();
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            count += picture.pixel(x, y) == ring;
    return count;
}

} // namespace

// The ring shows on what the keys reach, in either look, and never after a
// click: a mouse user sees the screens as they always were.
TEST_F(Keyboard, FocusRingsShowOnButtonsCardsAndDialogButtonsInEitherLook)
{
    const QString out = qEnvironmentVariable("OVRA_SCREENSHOTS");
    const auto picture = [&](QWidget* widget, const QString& name) {
        if (!out.isEmpty()) widget->grab().save(out + u'/' + name + QStringLiteral(".png"));
    };
    for (const bool dark : {false, true}) {
        Theme::notifier()->setDesktopScheme(dark ? ThemeNotifier::DesktopScheme::dark
                                                 : ThemeNotifier::DesktopScheme::light);
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");

        // A card of a list.
        press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        FileBrowser* browser = nullptr;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (browser = shownBrowser()) != nullptr; }, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return browser->hasFocus(); }, kWaitMs));
        press(Qt::Key_Home);
        QWidget* card = browser->tileWidget(browser->content().navigation[0].path);
        ASSERT_TRUE(card);
        EXPECT_GT(ringPixels(card), 0) << look.toStdString();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return browser->viewport()->updatesEnabled(); }, kWaitMs));
        picture(m_window, QStringLiteral("card-") + look);
        // A click makes it current as before, with no ring.
        QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
        EXPECT_EQ(ringPixels(card), 0) << look.toStdString();
        QTest::keyClick(browser, Qt::Key_Escape);

        // A button, and the dialog it opens.
        press(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
        DuplicatesView* duplicates = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                duplicates = m_window->findChild<DuplicatesView*>();
                return duplicates && duplicates->trashAllButton()->isVisible();
            },
            kWaitMs));
        QPushButton* trashAll = duplicates->trashAllButton();
        ASSERT_TRUE(tabUntil([&](QWidget* focus) { return focus == trashAll; }));
        EXPECT_GT(ringPixels(trashAll), 0) << look.toStdString();
        picture(m_window, QStringLiteral("button-") + look);
        press(Qt::Key_Return);
        QMessageBox* box = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (box = duplicates->confirmation()) && box->isVisible(); }, kWaitMs));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
        ASSERT_TRUE(focused && box->isAncestorOf(focused));
        EXPECT_GT(ringPixels(focused), 0) << look.toStdString();
        for (QAbstractButton* other : box->buttons()) {
            if (other == focused) continue;
            EXPECT_EQ(ringPixels(other), 0) << look.toStdString();
        }
        picture(box, QStringLiteral("dialog-button-") + look);
        press(Qt::Key_Tab);
        picture(box, QStringLiteral("dialog-other-button-") + look);
        box->reject();
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window, kWaitMs));
    }
    Theme::notifier()->setDesktopScheme(ThemeNotifier::DesktopScheme::unknown);
}

// Home is read top to bottom, left to right, and Tab goes the same way,
// whatever order its sections were filled in.
TEST_F(Keyboard, TabGoesThroughHomeInReadingOrder)
{
    auto* home = m_window->findChild<HomeView*>();
    ASSERT_TRUE(home);
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->folderCards().size() > 1; }, kWaitMs));
    // The page itself holds the keys at launch: the first of its stops.
    ASSERT_TRUE(
        tabUntil([&](QWidget* focus) { return focus != home && home->isAncestorOf(focus); }));
    QList<QPoint> places;
    while (home->isAncestorOf(QApplication::focusWidget()) && places.size() < kMostTabs) {
        QWidget* focus = QApplication::focusWidget();
        // A card's menu button counts where its card stands.
        QWidget* outer = focus;
        for (QWidget* up = focus->parentWidget(); up && up != home->widget();
             up = up->parentWidget())
            if (up->focusPolicy() & Qt::TabFocus) outer = up;
        places.append(outer->mapTo(home->widget(), QPoint(0, 0)));
        press(Qt::Key_Tab);
    }
    ASSERT_GT(places.size(), 10);
    for (qsizetype i = 1; i < places.size(); ++i) {
        const QPoint a = places[i - 1];
        const QPoint b = places[i];
        EXPECT_TRUE(a.y() < b.y() || (a.y() == b.y() && a.x() <= b.x()))
            << i << ": " << a.x() << "," << a.y() << " then " << b.x() << "," << b.y();
    }
}

namespace {

// Pixels of the ring's very colour in each quarter of a widget: a ring drawn
// whole shows in all four.
QList<int> ringPixelsByQuarter(QWidget* widget)
{
    const QImage picture = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb ring = FocusRing::colour().rgb();
    QList<int> quarters(4, 0);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixel(x, y) == ring)
                ++quarters[(y >= picture.height() / 2 ? 2 : 0) +
                           (x >= picture.width() / 2 ? 1 : 0)];
    return quarters;
}

bool ringIsWhole(QWidget* widget)
{
    const QList<int> quarters = ringPixelsByQuarter(widget);
    return std::all_of(quarters.begin(), quarters.end(), [](int count) { return count > 0; });
}

// What a screen reader is told has the keys in a list: its focused child.
QAccessibleInterface* focusedItemOf(QWidget* list)
{
    QCoreApplication::sendPostedEvents();
    QAccessibleInterface* item = QAccessible::queryAccessibleInterface(list)->focusChild();
    return item && item->role() == QAccessible::ListItem && item->state().focused ? item : nullptr;
}

// The list holds the keys on a current item, drawn with the ring and told
// to a screen reader by its name.
void expectCurrentShown(FileBrowser* browser)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->currentIndex().has_value(); }, kWaitMs));
    EXPECT_TRUE(browser->showsFocusRing());
    const FileItem current = browser->content().navigation[*browser->currentIndex()];
    QWidget* tile = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (tile = browser->tileWidget(current.path)) != nullptr; }, kWaitMs));
    EXPECT_GT(ringPixels(tile), 0);
    QAccessibleInterface* item = focusedItemOf(browser);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(QAccessible::Name), current.displayTitle());
}

} // namespace

// The rings the keys bring, whole and plain in either look: the dots button
// of a folder card, the preview sheet's buttons (a checked one too) and the
// search field.
TEST_F(Keyboard, FocusRingsShowWholeOnTheDotsTheSheetsButtonsAndTheSearchField)
{
    const QString out = qEnvironmentVariable("OVRA_SCREENSHOTS");
    const auto picture = [&](QWidget* widget, const QString& name) {
        if (!out.isEmpty()) widget->grab().save(out + u'/' + name + QStringLiteral(".png"));
    };
    AppState& state = *m_context.state;
    for (const bool dark : {false, true}) {
        Theme::notifier()->setDesktopScheme(dark ? ThemeNotifier::DesktopScheme::dark
                                                 : ThemeNotifier::DesktopScheme::light);
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");

        // A folder card's dots on Home.
        press(Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
        auto* home = m_window->findChild<HomeView*>();
        ASSERT_TRUE(home);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !home->folderCards().isEmpty() && home->isVisible(); }, kWaitMs));
        ASSERT_TRUE(tabUntil([](QWidget* focus) { return qobject_cast<DotsButton*>(focus); }));
        auto* dots = static_cast<DotsButton*>(QApplication::focusWidget());
        EXPECT_TRUE(ringIsWhole(dots)) << look.toStdString();
        picture(dots->parentWidget(), QStringLiteral("dots-") + look);

        // The search field.
        press(Qt::Key_F, Qt::ControlModifier);
        auto* search = m_window->findChild<SearchField*>();
        ASSERT_TRUE(QTest::qWaitFor([&] { return search->isSearchFocused(); }, kWaitMs));
        EXPECT_TRUE(ringIsWhole(search)) << look.toStdString();
        picture(search, QStringLiteral("search-") + look);
        search->lineEdit()->clearFocus();

        // The sheet's buttons, and Select Text checked.
        press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        FileBrowser* browser = nullptr;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (browser = shownBrowser()) != nullptr; }, kWaitMs));
        browser->setFocus(Qt::TabFocusReason);
        browser->setCurrentIndex(0);
        press(Qt::Key_Space);
        auto* sheet = m_window->findChild<PreviewSheet*>();
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->isVisible(); }, kWaitMs));
        sheet->setSelectText(false);
        QAbstractButton* selectText = sheet->selectTextButton();
        ASSERT_TRUE(tabUntil([&](QWidget* focus) { return focus == selectText; }));
        EXPECT_TRUE(ringIsWhole(selectText)) << look.toStdString();
        picture(sheet, QStringLiteral("sheet-button-") + look);
        press(Qt::Key_Return);
        ASSERT_TRUE(selectText->isChecked());
        ASSERT_EQ(QApplication::focusWidget(), selectText);
        EXPECT_TRUE(ringIsWhole(selectText)) << look.toStdString();
        picture(sheet, QStringLiteral("sheet-checked-") + look);
        sheet->setSelectText(false);
        state.setPreviewItem(std::nullopt);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isVisible(); }, kWaitMs));
    }
    Theme::notifier()->setDesktopScheme(ThemeNotifier::DesktopScheme::unknown);
}

// Home's shelves are reached by Tab: each strip is one stop whose arrows go
// from file to file, and each "See all" says which section it opens.
TEST_F(Keyboard, TabFromHomeReachesTheFilesOfItsShelves)
{
    AppState& state = *m_context.state;
    Shelf* shelf = nullptr;
    ASSERT_TRUE(tabUntil([&](QWidget* focus) {
        shelf = qobject_cast<Shelf*>(focus->parentWidget());
        return shelf && shelf->strip() == focus;
    }));
    ASSERT_GE(shelf->items().size(), 2);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(shelf->strip())->role(), QAccessible::List);
    for (int at : {0, 1}) {
        if (at) press(Qt::Key_Right);
        ASSERT_EQ(shelf->currentIndex(), at);
        EXPECT_EQ(state.selectedFiles(), QSet<QString>{shelf->items()[at].path});
        EXPECT_GT(ringPixels(shelf->cards()[at]), 0);
        EXPECT_EQ(ringPixels(shelf->cards()[1 - at]), 0);
        QAccessibleInterface* item = focusedItemOf(shelf->strip());
        ASSERT_TRUE(item);
        EXPECT_EQ(item->text(QAccessible::Name), shelf->items()[at].displayTitle());
    }
    // Space previews it, and the keys come back to the strip.
    press(Qt::Key_Space);
    ASSERT_EQ(state.previewItem(), shelf->items()[1]);
    press(Qt::Key_Escape);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QApplication::focusWidget() == shelf->strip(); }, kWaitMs));

    QStringList names;
    for (QAbstractButton* button :
         m_window->findChild<HomeView*>()->findChildren<QAbstractButton*>())
        if (button->isVisible() && button->text() == QStringLiteral("See all"))
            names << QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
    for (const char* name :
         {"See all Clean Up", "See all Recents", "See all Images", "See all Music"})
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
}

// Escape empties the search field and leaves it for the page: its list, on
// the current item, else its first control. Down goes into the results.
TEST_F(Keyboard, EscapeAndDownInTheSearchFieldGiveTheKeysToThePage)
{
    auto* field = m_window->findChild<SearchField*>();
    const auto search = [&] {
        press(Qt::Key_F, Qt::ControlModifier);
        ASSERT_EQ(QApplication::focusWidget(), field->lineEdit());
        QTest::keyClicks(field->lineEdit(), QStringLiteral("Photo"));
    };
    const auto listOf = [&](DetailScreen screen) {
        FileBrowser* list = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                list = content()->detailView()->route().screen == screen ? shownBrowser() : nullptr;
                return list != nullptr;
            },
            kWaitMs));
        return list;
    };
    search();
    FileBrowser* results = listOf(DetailScreen::search);
    ASSERT_TRUE(results);
    press(Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget(), results);
    expectCurrentShown(results);
    EXPECT_EQ(m_context.state->searchText(), QStringLiteral("Photo"));

    // From a collection's search, back to the collection's list.
    press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    search();
    press(Qt::Key_Escape);
    EXPECT_TRUE(m_context.state->searchText().isEmpty());
    FileBrowser* recents = listOf(DetailScreen::collection);
    ASSERT_TRUE(recents);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recents->hasFocus(); }, kWaitMs));
    expectCurrentShown(recents);

    // A page without a list: its first control, named and ringed.
    press(Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    press(Qt::Key_F, Qt::ControlModifier);
    press(Qt::Key_Escape);
    auto* home = m_window->findChild<HomeView*>();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return home && home->isAncestorOf(QApplication::focusWidget()); }, kWaitMs));
    QWidget* focus = QApplication::focusWidget();
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(focus)->text(QAccessible::Name).isEmpty());
    EXPECT_GT(ringPixels(focus), 0);
}

// A list the keys bring up lands on an item, drawn and told: after Return on
// a hub's card (a Go key is in the test below).
TEST_F(Keyboard, AListTheKeysOpenHasACurrentItem)
{
    press(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    const auto isCard = [](QWidget* focus) {
        return qobject_cast<SuggestionCard*>(focus) &&
               focus->accessibleName() == QStringLiteral("Old Screenshots");
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<SuggestionCard*> cards = m_window->findChildren<SuggestionCard*>();
            return std::any_of(cards.begin(), cards.end(), [&](SuggestionCard* card) {
                return card->isVisible() && isCard(card);
            });
        },
        kWaitMs));
    ASSERT_TRUE(tabUntil(isCard));
    press(Qt::Key_Return);
    CleanupReviewView* review = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            review = m_window->findChild<CleanupReviewView*>();
            return review && review->isVisible() && review->browser()->hasFocus();
        },
        kWaitMs));
    expectCurrentShown(review->browser());
}

// A file moved to the Trash from its menu by keys leaves the keys on its
// neighbour: the next file, else the one before.
TEST_F(Keyboard, MoveToTrashFromTheMenuLeavesTheKeysOnTheNeighbour)
{
    press(Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
    FileBrowser* browser = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (browser = shownBrowser()) && browser->hasFocus(); },
                                kWaitMs));
    expectCurrentShown(browser);
    ASSERT_EQ(browser->currentIndex(), 0);
    ASSERT_GE(browser->content().navigation.size(), 3);
    const auto trashCurrent = [&](int neighbour) {
        const QList<FileItem> before = browser->content().navigation;
        const QString gone = before[*browser->currentIndex()].path;
        press(Qt::Key_Menu);
        QMenu* menu = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); },
            kWaitMs));
        menu->setActiveAction(menu->findChild<QAction*>(QStringLiteral("Move to Trash")));
        press(Qt::Key_Return);
        // The offscreen platform hands the activation to a menu and not back.
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const std::optional<int> at = browser->currentIndex();
                return !browser->content().navigationIndex(gone) && at &&
                       browser->content().navigation[*at].path == before[neighbour].path;
            },
            kWaitMs));
        EXPECT_TRUE(QFile::exists(qEnvironmentVariable("XDG_DATA_HOME") +
                                  QStringLiteral("/Trash/files/") + QFileInfo(gone).fileName()));
        EXPECT_EQ(m_context.state->selectedFiles(), QSet<QString>{before[neighbour].path});
        expectCurrentShown(browser);
    };
    press(browser->layout().verticalStep() > 1 ? Qt::Key_Right : Qt::Key_Down);
    trashCurrent(2);
    // The last file has none after it: the one before.
    press(Qt::Key_End);
    trashCurrent(int(browser->content().navigation.size()) - 2);
}

// The window opens with the keys on its page but no ring drawn, and Space or
// Return pressed first does nothing; the first Tab goes into the page.
TEST_F(Keyboard, NothingIsRingedOrPressedAtLaunch)
{
    AppState& state = *m_context.state;
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }, kWaitMs));
    EXPECT_FALSE(qobject_cast<QAbstractButton*>(QApplication::focusWidget()));
    // Where the keys are is still said: a named page, not a nameless area.
    QAccessibleInterface* held = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
    ASSERT_TRUE(held);
    EXPECT_EQ(held->role(), QAccessible::Pane);
    EXPECT_FALSE(held->text(QAccessible::Name).isEmpty());
    const RefreshToken token = state.refreshToken();
    press(Qt::Key_Space);
    press(Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(state.refreshToken(), token);
    EXPECT_EQ(state.selection(), SidebarItem::home());
    EXPECT_EQ(state.previewItem(), std::nullopt);
    EXPECT_EQ(ringPixels(content()), 0);

    press(Qt::Key_Tab);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(m_window->findChild<HomeView*>()->isAncestorOf(focus));
    EXPECT_GT(ringPixels(focus), 0);
}

// The mini player stands at the foot of the window: it comes after the page,
// whichever page came after it.
TEST_F(Keyboard, TheMiniPlayerComesAfterThePageInTabOrder)
{
    press(Qt::Key_3, Qt::ControlModifier | Qt::AltModifier);
    FileBrowser* songs = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (songs = shownBrowser()) && songs->currentIndex(); },
                                kWaitMs));
    press(Qt::Key_Return);
    auto* mini = m_window->findChild<MiniPlayer*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return mini->isVisible(); }, kWaitMs));

    press(Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
    FileBrowser* browser = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (browser = shownBrowser()) && browser != songs && browser->hasFocus(); },
        kWaitMs));
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_FALSE(mini->isAncestorOf(QApplication::focusWidget()));
    ASSERT_TRUE(tabUntil([&](QWidget* focus) { return focus == browser; }));
    QWidget* previous = browser;
    ASSERT_TRUE(tabUntil([&](QWidget* focus) {
        if (mini->isAncestorOf(focus)) return true;
        previous = focus;
        return false;
    }));
    EXPECT_TRUE(content()->detailView()->isAncestorOf(previous))
        << previous->metaObject()->className();
}
