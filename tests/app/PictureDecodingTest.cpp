// Pictures the user did not open are decoded in the helpers, never in the app:
// a decoder's fault on a hostile picture costs a helper, and the app stays up.

#include "browser/FileRow.h"
#include "browser/GalleryCard.h"
#include "duplicates/DuplicateScanner.h"
#include "pictures/ScaledImageReader.h"
#include "platform/Background.h"
#include "platform/UserFile.h"
#include "platform/content/ExtractHelper.h"
#include "platform/content/ExtractProtocol.h"
#include "services/ThumbnailGenerator.h"
#include "services/Thumbnails.h"
#include "support/FixtureFiles.h"
#include "support/TestHome.h"
#include "support/Wait.h"
#include "ui/AppContext.h"
#include "ui/Symbols.h"
#include "ui/ThumbnailView.h"

#include <QBuffer>
#include <QFile>
#include <QGridLayout>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QScopeGuard>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

using namespace ovra;

namespace {

// Every PNG header libpng reads in this process, by its picture's size. Qt
// reads PNG with its own built-in handler, which no plugin list shows: the
// one way to see it decode a user's PNG is to watch libpng itself.
std::mutex pngLock;
std::vector<std::pair<unsigned, unsigned>> pngHeadersRead;

std::vector<std::pair<unsigned, unsigned>> pngHeaders()
{
    const std::lock_guard lock(pngLock);
    return pngHeadersRead;
}

} // namespace

// Stands in for libpng's own, which every PNG decode in this process calls
// (Qt Gui links libpng dynamically), and notes the size it read.
extern "C" void png_read_info(void* png, void* info)
{
    using ReadInfo = void (*)(void*, void*);
    using Dimension = unsigned (*)(const void*, const void*);
    static const auto real = reinterpret_cast<ReadInfo>(::dlsym(RTLD_NEXT, "png_read_info"));
    static const auto width =
        reinterpret_cast<Dimension>(::dlsym(RTLD_DEFAULT, "png_get_image_width"));
    static const auto height =
        reinterpret_cast<Dimension>(::dlsym(RTLD_DEFAULT, "png_get_image_height"));
    real(png, info);
    const std::lock_guard lock(pngLock);
    pngHeadersRead.emplace_back(width(png, info), height(png, info));
}

namespace {

// The symbols' artwork, read on a pool thread, is in before the first card
// paints (the sidebar asks for it at the start of the app).
bool symbolsLoaded()
{
    Symbols::preload();
    return test::eventually([] { return Symbols::isLoaded(); });
}

constexpr double kModified = 1'700'000'000;
// Larger than any stored thumbnail, so a PNG of this size read in the app is
// the user's picture itself.
constexpr QSize kPngSize(1400, 1050);
// The pictures the screens show: every format with a reader of its own, and
// three of one scene for the look-alike scan to group.
const char* const kPictures[] = {"beach.jpg", "beach again.jpg", "beach.png",
                                 "flag.gif",  "scan.tiff",       "sunset.webp"};
// Names the folder of pictures to the test program started again.
constexpr const char* kPicturesEnv = "OVRA_TEST_PICTURE_FOLDER";

// A beach, or with `isSunset` a quite different view.
QImage scene(QSize size, bool isSunset = false)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, isSunset ? size.width() : 0, size.height());
    sky.setColorAt(0, isSunset ? QColor(60, 20, 80) : QColor(90, 160, 230));
    sky.setColorAt(1, isSunset ? QColor(250, 90, 30) : QColor(240, 200, 120));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(30, 90, 40));
    painter.drawEllipse(QRectF(size.width() * (isSunset ? 0.5 : 0.1), size.height() * 0.55,
                               size.width() * 0.5, size.height() * 0.6));
    painter.setBrush(QColor(250, 240, 90));
    painter.drawEllipse(
        QRectF(size.width() * 0.7, size.height() * 0.1, size.width() * 0.15, size.width() * 0.15));
    return image;
}

QByteArray encoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    return writer.write(image) ? bytes : QByteArray();
}

// The pictures of kPictures in `home`; false when one could not be made.
bool writePictures(test::TestHome& home)
{
    const QImage beach = scene(kPngSize);
    const QByteArray webp = encoded(scene(QSize(640, 480), true), "webp");
    const std::pair<const char*, QByteArray> files[] = {
        {"beach.jpg", encoded(beach, "jpeg", 90)}, {"beach again.jpg", encoded(beach, "jpeg", 40)},
        {"beach.png", encoded(beach, "png")},      {"flag.gif", test::gifBytes(300, 200)},
        {"scan.tiff", test::tiffBytes(64, 48)},    {"sunset.webp", webp}};
    for (const auto& [name, bytes] : files)
        if (bytes.isEmpty() ||
            home.writeFile(QStringLiteral("Pictures/") + QLatin1String(name), bytes, kModified)
                .isEmpty())
            return false;
    return true;
}

QList<FileItem> picturesIn(const QString& folder)
{
    QList<FileItem> items;
    for (const char* name : kPictures) {
        FileItem item;
        item.name = QLatin1String(name);
        item.path = folder + u'/' + item.name;
        item.category = FileCategory::images;
        item.modified = kModified;
        items.append(item);
    }
    return items;
}

bool showsPicture(const std::optional<Thumbnail>& thumbnail)
{
    return thumbnail && !thumbnail->isIcon && !thumbnail->image.isNull();
}

// The image-format plugins mapped into this process, bar the SVG one that
// draws the app's own symbols and icons. (The decoding libraries behind them,
// libjpeg, libtiff and libwebp, come with FFmpeg and Poppler too, unused.)
QStringList imageReadersLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return {QStringLiteral("(no /proc/self/maps)")};
    QStringList loaded;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QString path = QString::fromLocal8Bit(line.mid(line.indexOf('/')));
        const QString name = path.section(u'/', -1);
        if (path.contains(QLatin1String("/imageformats/")) &&
            !name.startsWith(QLatin1String("libqsvg")) && !loaded.contains(name))
            loaded.append(name);
    }
    return loaded;
}

// The cards and rows of the pictures in `folder` on screen with the app's
// shared loader, then the look-alike scan over them, as the app runs them; the
// exit code says what failed (0 for nothing).
int showAndScan(const QString& folder)
{
    const QList<FileItem> items = picturesIn(folder);
    if (!symbolsLoaded()) return 5;
    QWidget window;
    auto* grid = new QGridLayout(&window);
    std::vector<GalleryCard*> cards;
    std::vector<ThumbnailView*> rows;
    for (qsizetype i = 0; i < items.size(); ++i) {
        auto* card = new GalleryCard(AppContext{}, &window);
        card->setItem(items[i]);
        grid->addWidget(card, 0, int(i));
        cards.push_back(card);
        auto* row = new FileRow(&window);
        row->setItem(items[i]);
        grid->addWidget(row, 1 + int(i), 0, 1, int(items.size()));
        rows.push_back(row->findChild<ThumbnailView*>());
    }
    window.show();
    const bool allShown = test::eventually([&] {
        for (GalleryCard* card : cards)
            if (!card->thumbnail().showsPicture()) return false;
        for (ThumbnailView* row : rows)
            if (!row || !showsPicture(row->shownThumbnail())) return false;
        return true;
    });
    if (!allShown) {
        std::fprintf(stderr, "not every card and row shows its picture\n");
        return 1;
    }

    QFuture<QList<DuplicateGroup>> scan = background::run(
        background::Pool::hashing, [items] { return DuplicateScanner::similarPhotos(items, {}); });
    if (!test::eventually([&] { return scan.isFinished(); }) || scan.result().size() != 1) {
        std::fprintf(stderr, "the look-alike scan did not group the beach\n");
        return 2;
    }

    const QStringList loaded = imageReadersLoaded();
    if (!loaded.isEmpty()) {
        std::fprintf(stderr, "image readers loaded in the app: %s\n",
                     qPrintable(loaded.join(QStringLiteral(", "))));
        return 3;
    }
    for (const auto& [width, height] : pngHeaders())
        if (int(width) == kPngSize.width() && int(height) == kPngSize.height()) {
            std::fprintf(stderr, "the app decoded beach.png\n");
            return 4;
        }
    return 0;
}

} // namespace

// A picture whose decoding crashes costs its helper: the card shows the
// placeholder of a file without a picture, every other card its picture, and
// the look-alike scan groups the others.
TEST(PictureDecoding, APictureThatCrashesItsDecoderLeavesTheAppRunning)
{
    test::TestHome home;
    ASSERT_TRUE(writePictures(home));
    const QString crash =
        home.writeFile(QStringLiteral("Pictures/crash.jpg"), encoded(scene(kPngSize), "jpeg"));
    qputenv(content::protocol::kCrashOnEnv, "crash.jpg");
    const auto unset = qScopeGuard([] { qunsetenv(content::protocol::kCrashOnEnv); });
    content::HelperPool helpers;
    Thumbnails loader(std::make_shared<DesktopThumbnailGenerator>(helpers),
                      [](const FileIconFacts&, int side) {
                          QImage icon(side, side, QImage::Format_RGB32);
                          icon.fill(Qt::green);
                          return icon;
                      });

    QList<FileItem> items = picturesIn(home.path(QStringLiteral("Pictures")));
    FileItem crashing = items.front();
    crashing.name = QStringLiteral("crash.jpg");
    crashing.path = crash;
    items.insert(1, crashing);
    ASSERT_TRUE(symbolsLoaded());
    QWidget window;
    auto* grid = new QGridLayout(&window);
    std::vector<GalleryCard*> cards;
    for (const FileItem& item : items) {
        auto* card = new GalleryCard(AppContext{}, loader, &window);
        card->setItem(item);
        grid->addWidget(card, 0, int(cards.size()));
        cards.push_back(card);
    }
    window.show();
    GalleryCard* const crashed = cards[1];
    ASSERT_TRUE(test::eventually([&] {
        for (GalleryCard* card : cards)
            if (card != crashed && !card->thumbnail().showsPicture()) return false;
        return crashed->thumbnail().shownThumbnail().has_value();
    }));
    EXPECT_FALSE(crashed->thumbnail().showsPicture());
    EXPECT_TRUE(crashed->thumbnail().shownThumbnail()->isIcon);

    DuplicateScanner::Workers workers;
    workers.helpers = &helpers;
    // Scanned here as the finder's pool thread would: it opens the photos it hands over.
    const UserFile::AllowOnThisThread directReads;
    const QList<DuplicateGroup> groups = DuplicateScanner::similarPhotos(items, {}, workers);
    ASSERT_EQ(groups.size(), 1);
    QStringList grouped;
    for (const FileItem& file : groups.front().files)
        grouped.append(file.name);
    grouped.sort();
    // The helper that crashed was replaced for the photos after it.
    EXPECT_GE(helpers.restarts(), 1u);
    EXPECT_EQ(grouped, QStringList({QStringLiteral("beach again.jpg"), QStringLiteral("beach.jpg"),
                                    QStringLiteral("beach.png")}));
}

// Cards, rows and the look-alike scan decode no picture in the app's own
// process: no image-format plugin is loaded in it, nor libpng asked to read
// the header of a user's PNG. Run in the test program started afresh, so
// nothing another test decoded counts.
TEST(PictureDecoding, CardsRowsAndTheLookAlikeScanDecodeNoPictureInTheApp)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto restore = qScopeGuard([&] { GTEST_FLAG_SET(death_test_style, style); });
    // The pictures are made here, with Qt's writers, and shown in the program
    // started again, which finds their folder named.
    std::optional<test::TestHome> home;
    QString folder = qEnvironmentVariable(kPicturesEnv);
    if (folder.isEmpty()) {
        home.emplace();
        ASSERT_TRUE(writePictures(*home));
        folder = home->path(QStringLiteral("Pictures"));
        qputenv(kPicturesEnv, folder.toUtf8());
    }
    const auto forget = qScopeGuard([] { qunsetenv(kPicturesEnv); });
    EXPECT_EXIT(::_exit(showAndScan(folder)), ::testing::ExitedWithCode(0), "");

    // What the check looks for is what the app would show if it decoded a
    // picture itself, as it does one the user opens.
    const UserFile::AllowOnThisThread directReads;
    EXPECT_FALSE(readScaledImage(folder + QStringLiteral("/beach.png"), 4000).isNull());
    const std::vector<std::pair<unsigned, unsigned>> read = pngHeaders();
    EXPECT_NE(std::find(read.begin(), read.end(),
                        std::pair<unsigned, unsigned>(kPngSize.width(), kPngSize.height())),
              read.end());
    EXPECT_FALSE(readScaledImage(folder + QStringLiteral("/beach.jpg"), 64).isNull());
    EXPECT_TRUE(imageReadersLoaded().contains(QStringLiteral("libqjpeg.so")));
}
