/*
 * Drives the whole app over a temporary home and checks that list rows keep a readable name when
 * the window is at its minimum size beside the inspector. The fixture writes files with chosen
 * sizes and ages, starts the application, and waits until the window is exposed and settled before
 * any test body runs. The test then changes the shared AppState and waits through rowsShown until
 * the visible browser has placed rows that include a given long name. It then checks each visible
 * FileRow's layout, its elided name and its painted pixels. TearDown resets the desktop scheme so
 * a later test does not start in the scheme this one left.
 */
#include "app/AppSettled.h"
#include "app/ContentView.h"
#include "app/OvraApplication.h"
#include "browser/DetailView.h"
#include "browser/FileBrowser.h"
#include "browser/FileRow.h"
#include "cleanup/CleanupFixtures.h"
#include "library/AppState.h"
#include "library/LibraryStore.h"
#include "support/FixtureFiles.h"
#include "support/TestHome.h"
#include "support/Wait.h"
#include "ui/Theme.h"

#include <QFontMetricsF>
#include <QImage>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

using namespace ovra;
using namespace ovra::test;

namespace {

// QTest::qWaitFor takes an int timeout, so the shared patience duration is converted once here.
constexpr int kWaitMs = int(test::kPatience.count());

// The whole app over a home of pictures, films and a recent PDF, every name
// longer than a narrow row holds.
class ListRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeAged(m_home, "Pictures/Sunset over the bay at the end of summer.png",
                  pngBytes(800, 500), daysAgo(3));
        writeAged(m_home, "Pictures/logo.png", pngBytes(64, 64), daysAgo(2));
        writeSized(m_home, "Videos/holiday-2019-with-the-whole-family.mp4", 900'000'000,
                   daysAgo(400));
        writeSized(m_home, "Videos/clip.mp4", 2'000'000, daysAgo(40));
        m_home.makeFolder("Documents");
        const QString pdf = m_home.path("Documents/Quarterly report for the board.pdf");
        writePdf(pdf, {2, "Quarterly report", "Finance", {"Revenue grew in every region"}});
        TestHome::setTimes(pdf, daysAgo(4), daysAgo(4));
        // The app is made only after every file exists, so it starts over a complete home. The
        // optional lets SetUp choose that moment instead of fixture construction.
        m_app.emplace();
        m_context = m_app->context();
        m_window = m_app->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
        // Nothing is inspected until the app reports itself settled. Otherwise a later wait could
        // see rows from the start-up listing instead of the screen the test enters.
        ASSERT_TRUE(QTest::qWaitFor([&] { return appSettled(m_context, m_window); }, kWaitMs));
    }

    void TearDown() override
    {
        Theme::notifier()->setDesktopScheme(ThemeNotifier::DesktopScheme::unknown);
    }

    FileBrowser* shownBrowser() const
    {
        QWidget* screen = m_window->findChild<ContentView*>()->detailView()->screen();
        auto* browser = screen ? screen->findChild<FileBrowser*>() : nullptr;
        // A hidden browser counts as none, so callers keep waiting instead of reading rows left
        // over from a screen no longer shown.
        return browser && browser->isVisible() ? browser : nullptr;
    }

    // The list on show has taken in its answer and placed its rows, and the
    // window lies still.
    bool rowsShown(const QString& name)
    {
        // Pending layout requests are flushed first, so the placed tile count and row visibility
        // reflect the latest state change.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        FileBrowser* browser = shownBrowser();
        // All must hold: the browser shows its current answer, it has placed at least one tile,
        // and its viewport repaints again.
        if (!browser || !browser->isContentCurrent() || browser->placedTileCount() == 0 ||
            !browser->viewport()->updatesEnabled())
            return false;
        for (FileRow* row : browser->findChildren<FileRow*>())
            if (row->isVisible() && row->item().name == name) return true;
        return false;
    }

    TestHome m_home;
    std::optional<OvraApplication> m_app;
    AppContext m_context;
    QMainWindow* m_window = nullptr;
};

// Whether the row paints anything in the area, over its own ground.
bool inkIn(FileRow& row, const QRectF& area)
{
    const QImage image = row.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = image.devicePixelRatio();
    const QRect pixels = QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect();
    // The pixel at the area's left edge on the image's top line stands for the row's ground. Any
    // other colour inside the area counts as ink.
    const QRgb ground = image.pixel(pixels.left(), 0);
    for (int y = pixels.top(); y <= pixels.bottom() && y < image.height(); ++y)
        for (int x = pixels.left(); x <= pixels.right() && x < image.width(); ++x)
            if (image.pixel(x, y) != ground) return true;
    return false;
}

} // namespace

// The smallest window beside the inspector leaves a list's rows little room:
// the size, the date and the icon give way, never the name, which stands
// elided in the room it has and is painted there.
TEST_F(ListRowsTest, EveryRowKeepsItsNameInTheSmallestWindowBesideTheInspector)
{
    AppState& state = *m_context.state;
    state.setViewMode(ViewMode::list);
    state.setShowInspector(true);
    // Both dimensions go to the minimum so the inspector leaves the list the least room it can
    // have.
    m_window->resize(ContentView::kMinimumWidth, ContentView::kMinimumHeight);

    struct Screen {
        const char* name;
        std::function<void()> enter;
        QString longName;
    };
    // The entries run in order: the images entry clears the search set by the first. Without that,
    // the later category selections would stay under the search screen.
    const Screen screens[] = {
        {"search", [&] { state.setSearchText(QStringLiteral("quarterly report")); },
         QStringLiteral("Quarterly report for the board.pdf")},
        {"images",
         [&] {
             state.setSearchText(QString());
             state.setSelection(SidebarItem::category(FileCategory::images));
         },
         QStringLiteral("Sunset over the bay at the end of summer.png")},
        {"videos", [&] { state.setSelection(SidebarItem::category(FileCategory::videos)); },
         QStringLiteral("holiday-2019-with-the-whole-family.mp4")},
    };
    const QFontMetricsF nameMetrics(Theme::monospacedFont(13));
    for (const Screen& screen : screens) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::string(screen.name) + (dark ? " dark" : " light"));
            Theme::notifier()->setDesktopScheme(dark ? ThemeNotifier::DesktopScheme::dark
                                                     : ThemeNotifier::DesktopScheme::light);
            screen.enter();
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    // The palette must also match the requested scheme, so the dark pass inspects
                    // rows actually repainted dark.
                    return rowsShown(screen.longName) && Theme::isDark(m_window->palette()) == dark;
                },
                kWaitMs));
            ASSERT_EQ(m_window->width(), ContentView::kMinimumWidth);
            int rows = 0;
            for (FileRow* row : shownBrowser()->findChildren<FileRow*>()) {
                if (!row->isVisible()) continue;
                ++rows;
                const QString title = row->item().displayTitle();
                SCOPED_TRACE(title.toStdString());
                const FileRow::Layout l = row->layout();
                const QString shown = row->shownName();
                // Elided at worst: a start of the name, and more than the mark.
                QString kept = shown;
                // A trailing ellipsis is stripped: "Sunset over…" leaves "Sunset over", which must
                // be a non-empty start of the title.
                if (kept.endsWith(QChar(0x2026))) kept.chop(1);
                EXPECT_FALSE(kept.isEmpty()) << "drawn as \"" << shown.toStdString() << "\"";
                EXPECT_TRUE(title.startsWith(kept));
                EXPECT_LE(nameMetrics.horizontalAdvance(shown), l.name.width());
                EXPECT_TRUE(QRectF(row->rect()).contains(l.name));
                // A column the row has dropped is an empty rectangle, which never intersects, so
                // giving way passes this check.
                for (const QRectF& column : {l.size, l.date, l.appIcon})
                    EXPECT_FALSE(column.intersects(l.name));
                EXPECT_TRUE(inkIn(*row, l.name)) << "nothing is painted where the name lies";
            }
            EXPECT_GT(rows, 0);
            // Screenshots are written only when this variable names a folder. They go there as one
            // file per screen and scheme.
            const QString out = qEnvironmentVariable("OVRA_SCREENSHOTS");
            if (!out.isEmpty())
                m_window->grab().save(QStringLiteral("%1/rows-%2-%3.png")
                                          .arg(out, screen.name, dark ? "dark" : "light"));
        }
    }
}
