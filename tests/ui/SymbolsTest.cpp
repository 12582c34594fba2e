/*
 * Checks the symbol catalogue end to end. Every name in the app's list must be known and draw
 * visible pixels at the asked size. With the Adwaita theme installed, theme-backed names must
 * resolve to a symbolic SVG file and hand-drawn names to none. Unknown or empty names fall back to
 * a visible generic mark, and output is tinted in the asked colour, faded when disabled and scaled
 * for the device pixel ratio. The last test fills the thumbnails pool so that the first symbol
 * drawn has to wait for a pool thread, and it counts GUI-thread file opens to prove the GUI thread
 * read no artwork itself.
 */
#include "ui/Symbols.h"
#include "platform/Background.h"
#include "platform/UserFile.h"

#include "support/ChildProcesses.h"
#include "support/GuiThreadCheck.h"
#include "support/RunAlone.h"
#include "support/Wait.h"

#include <QDir>
#include <QFuture>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

using namespace ovra;

namespace {

// Every symbol name the app's screens use.
const char* const kAppSymbols[] = {"app.dashed",
                                   "archivebox",
                                   "arrow.clockwise",
                                   "arrow.down",
                                   "arrow.down.circle",
                                   "arrow.right",
                                   "arrow.up",
                                   "arrow.up.arrow.down",
                                   "arrow.up.forward.app",
                                   "backward.fill",
                                   "bird.fill",
                                   "briefcase.fill",
                                   "bubble.left.and.bubble.right.fill",
                                   "camera.fill",
                                   "camera.viewfinder",
                                   "checkmark",
                                   "checkmark.circle",
                                   "checkmark.seal",
                                   "chevron.down",
                                   "chevron.left",
                                   "chevron.left.forwardslash.chevron.right",
                                   "chevron.right",
                                   "clock",
                                   "doc",
                                   "doc.on.clipboard",
                                   "doc.on.doc",
                                   "doc.richtext",
                                   "doc.text",
                                   "ellipsis",
                                   "envelope.badge.fill",
                                   "envelope.fill",
                                   "externaldrive",
                                   "externaldrive.fill",
                                   "eye",
                                   "film",
                                   "film.stack",
                                   "folder",
                                   "forward.fill",
                                   "gamecontroller.fill",
                                   "globe",
                                   "house",
                                   "icloud",
                                   "icloud.fill",
                                   "info.circle",
                                   "line.3.horizontal.decrease",
                                   "line.3.horizontal.decrease.circle",
                                   "list.bullet",
                                   "lock",
                                   "lock.shield",
                                   "magnifyingglass",
                                   "menubar.dock.rectangle",
                                   "message.fill",
                                   "music.note",
                                   "music.note.list",
                                   "paintpalette.fill",
                                   "paperplane.fill",
                                   "pause.fill",
                                   "pencil.and.outline",
                                   "person.2.fill",
                                   "photo",
                                   "photo.fill",
                                   "photo.on.rectangle.angled",
                                   "photo.stack",
                                   "pin",
                                   "pin.fill",
                                   "play.fill",
                                   "play.rectangle",
                                   "play.rectangle.fill",
                                   "plus",
                                   "puzzlepiece.extension.fill",
                                   "questionmark.circle",
                                   "repeat",
                                   "repeat.1",
                                   "shippingbox",
                                   "shippingbox.fill",
                                   "shuffle",
                                   "sidebar.left",
                                   "sidebar.right",
                                   "sparkle",
                                   "sparkles",
                                   "square.grid.2x2",
                                   "square.grid.3x3",
                                   "square.on.square",
                                   "star.fill",
                                   "terminal",
                                   "text.badge.xmark",
                                   "text.viewfinder",
                                   "trash",
                                   "tray",
                                   "video.fill",
                                   "xmark",
                                   "xmark.circle.fill"};

// Our own drawings: the theme has nothing that fits these.
const char* const kDrawnSymbols[] = {"chevron.down",
                                     "chevron.left",
                                     "chevron.right",
                                     "chevron.left.forwardslash.chevron.right",
                                     "line.3.horizontal.decrease",
                                     "line.3.horizontal.decrease.circle",
                                     "sparkle",
                                     "sparkles"};

// Linear search of the hand-drawn list by exact Latin-1 comparison; any name not listed, the empty
// name included, gives false.
bool isDrawn(const QString& name)
{
    for (const char* drawn : kDrawnSymbols)
        if (name == QLatin1String(drawn)) return true;
    return false;
}

// Counts pixels with any nonzero alpha, so partly covered antialiased edge pixels count as
// covered; an empty image gives 0.
int coveredPixels(const QImage& image)
{
    int covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) ++covered;
    return covered;
}

// Looks only at the system-wide icon directory, so a theme installed elsewhere still makes the
// theme test skip.
bool adwaitaInstalled()
{
    return QDir(QStringLiteral("/usr/share/icons/Adwaita")).exists();
}

} // namespace

// The size is an ASSERT because a wrongly sized image makes the coverage count meaningless; more
// than 10 covered pixels rules out a blank or near-blank result.
TEST(Symbols, EveryAppSymbolIsMappedAndDrawsSomething)
{
    const QColor red(200, 30, 40);
    for (const char* symbol : kAppSymbols) {
        const QString name = QLatin1String(symbol);
        EXPECT_TRUE(Symbols::isKnown(name)) << symbol;
        const QImage image = Symbols::pixmap(name, 24, red).toImage();
        ASSERT_EQ(image.size(), QSize(24, 24)) << symbol;
        EXPECT_GT(coveredPixels(image), 10) << symbol;
    }
}

TEST(Symbols, MappedThemeNamesExistInTheInstalledTheme)
{
    // Without the theme, every theme-backed name would legitimately fall back, so nothing could be
    // told apart.
    if (!adwaitaInstalled()) GTEST_SKIP() << "no Adwaita icon theme";
    // A misspelt theme name would quietly fall back to a drawing or the generic
    // mark; with the theme installed every mapped name must be found.
    for (const char* symbol : kAppSymbols) {
        const QString name = QLatin1String(symbol);
        // Hand-drawn names must resolve to no file at all; every other name must resolve to a
        // symbolic SVG, the only kind of theme file accepted here.
        if (isDrawn(name))
            EXPECT_TRUE(Symbols::themeFile(name).isEmpty()) << symbol;
        else
            EXPECT_TRUE(Symbols::themeFile(name).endsWith(QLatin1String("-symbolic.svg")))
                << symbol;
    }
}

TEST(Symbols, UnknownNameGetsAGenericMarkNeverABlank)
{
    // Even a name with no mapping must give a usable icon, not a null one.
    const QIcon icon = Symbols::icon(QStringLiteral("no.such.symbol"), Qt::black);
    ASSERT_FALSE(icon.isNull());
    EXPECT_GT(coveredPixels(icon.pixmap(16).toImage()), 10);
    // An empty name takes the same fallback and still covers more than 10 pixels.
    EXPECT_GT(coveredPixels(Symbols::pixmap(QString(), 16, Qt::black).toImage()), 10);
    EXPECT_FALSE(Symbols::isKnown(QStringLiteral("no.such.symbol")));
}

TEST(Symbols, DrawnInTheAskedColour)
{
    // The theme's artwork comes dark grey; only its coverage may remain.
    const QColor tint(10, 200, 90);
    // One theme-backed symbol and two hand-drawn ones, so both drawing paths are checked for
    // tinting.
    for (const char* symbol : {"trash", "chevron.down", "sparkles"}) {
        // Converting to non-premultiplied ARGB32 lets each pixel's colour be compared as stored
        // rather than scaled by its alpha.
        const QImage image = Symbols::pixmap(QLatin1String(symbol), 32, tint)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Only fully opaque pixels are compared, because partly covered edge pixels can
                // differ from the tint by rounding.
                if (pixel.alpha() == 255) {
                    ASSERT_EQ(pixel.rgb(), tint.rgb()) << symbol << " at " << x << "," << y;
                }
            }
    }
}

TEST(Symbols, DisabledIconIsFainter)
{
    // Icon pixmaps are built lazily per mode, so asking for Normal and Disabled draws each once.
    const QIcon icon = Symbols::icon(QStringLiteral("trash"), Qt::black);
    const QImage normal = icon.pixmap(QSize(24, 24), QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(QSize(24, 24), QIcon::Disabled).toImage();
    // The strongest alpha in the disabled pixmap must stay under half opacity, yet above zero, so
    // the icon is fainter but still visible.
    int strongest = 0;
    for (int y = 0; y < disabled.height(); ++y)
        for (int x = 0; x < disabled.width(); ++x)
            strongest = std::max(strongest, qAlpha(disabled.pixel(x, y)));
    EXPECT_GT(strongest, 0);
    EXPECT_LT(strongest, 128);
    // Equal coverage means disabling changes only opacity, never the shape.
    EXPECT_EQ(coveredPixels(normal), coveredPixels(disabled));
}

TEST(Symbols, HighDensityRenderingIsSharp)
{
    // At ratio 2.0 a 16-point request yields 32x32 device pixels that keep the ratio, so the
    // symbol is drawn at full resolution instead of being scaled up.
    const QPixmap pixmap = Symbols::pixmap(QStringLiteral("folder"), 16, Qt::black, 2.0);
    EXPECT_EQ(pixmap.size(), QSize(32, 32));
    EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), 2.0);
}

// The first symbol drawn waits for the artwork. While every thread of the
// pictures' pool is busy the reading waits in the queue, and a wait on a queued
// task's future runs the task on the waiting thread: the GUI thread would read
// the theme's files itself. It must wait for a pool thread to read them.
TEST(Symbols, TheFirstSymbolDrawnWaitsForAPoolThreadToReadTheArtwork)
{
    // The artwork is read once a process.
    if (!test::runsAlone()) return test::runAlone();
    // This pool is the one that reads the artwork; filling every thread forces the read to queue.
    QThreadPool& pool = background::pool(background::Pool::thumbnails);
    const int threads = pool.maxThreadCount();
    QSemaphore holding, gate;
    std::vector<QFuture<void>> held;
    // One blocking task per thread: each signals that it is running through holding, then parks on
    // gate.
    for (int i = 0; i < threads; ++i)
        held.push_back(background::run(pool, [&] {
            holding.release();
            gate.acquire();
        }));
    // Waits until every task is actually running, not merely queued, so the artwork read cannot
    // take a free thread.
    ASSERT_TRUE(test::eventually([&] { return holding.available() == threads; }));

    // The pool is let go once the GUI thread sleeps, waiting for the artwork.
    const pid_t guiThread = gettid();
    // Releases the pool only once the GUI thread is seen in state 'S' (sleeping), that is, blocked
    // waiting for the artwork.
    std::thread opener([&] {
        while (test::processState(guiThread) != 'S')
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // One permit per held task frees every pool thread, so one of them can pick up the queued
        // artwork read.
        gate.release(threads);
    });
    // While this guard lives, GUI-thread file opens are counted, so the count can be compared
    // before and after.
    const test::CheckMode counted(UserFile::GuiThreadCheck::count);
    const int opens = UserFile::guiThreadOpens();
    const QImage drawn = Symbols::pixmap(QStringLiteral("trash"), 24, Qt::black).toImage();
    // An unchanged count shows that drawing the first symbol opened no file on the GUI thread.
    EXPECT_EQ(UserFile::guiThreadOpens(), opens);
    // Joined before the futures are awaited, so the gate is surely released and the held tasks can
    // finish.
    opener.join();
    // The held tasks capture the semaphores by reference; they must finish before those locals go
    // out of scope.
    for (QFuture<void>& future : held)
        future.waitForFinished();
    // The waited-for artwork really arrived: the symbol covers more than 10 pixels.
    EXPECT_GT(coveredPixels(drawn), 10);
}
