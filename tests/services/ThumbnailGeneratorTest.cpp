#include "services/ThumbnailGenerator.h"
#include "platform/UserFile.h"
#include "platform/content/ExtractProtocol.h"
#include "support/ChildProcesses.h"
#include "support/FixtureFiles.h"
#include "support/OutsideFolder.h"
#include "support/ProcessMemory.h"
#include "support/TestHome.h"
#include "support/Wait.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ovra;
using test::TestHome;

namespace {

QByteArray encoded(QImage image, const char* format,
                   const QList<std::pair<QString, QString>>& texts = {})
{
    for (const auto& [key, value] : texts)
        image.setText(key, value);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

QByteArray solidPng(int width, int height, QColor colour,
                    const QList<std::pair<QString, QString>>& texts = {})
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return encoded(image, "png", texts);
}

qint64 mtimeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim.tv_sec;
}

QString cachedFile(const TestHome& home, const QString& folder, const QString& uri)
{
    const QByteArray md5 = QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex();
    return home.path(QStringLiteral(".cache/thumbnails/") + folder + u'/' +
                     QString::fromLatin1(md5) + QStringLiteral(".png"));
}

QString failureFolder()
{
    return QStringLiteral("fail/ovra-extract-") + QStringLiteral(OVRA_TEST_VERSION);
}

QString textOf(const QString& png, const char* key)
{
    return QImage(png).text(QString::fromLatin1(key));
}

bool isClose(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

std::optional<ThumbnailRepresentation> generate(const QString& path, int side)
{
    return DesktopThumbnailGenerator().generateBestRepresentation(path, side);
}

} // namespace

// The shared cache

TEST(SharedThumbnails, WrittenByTheDesktopRules)
{
    const UserFile::AllowOnThisThread directReads; // a blocking reader, called as a worker would
    TestHome home;
    const QString file = home.writeFile(QStringLiteral("Pictures/Holiday 2024/café #1.png"),
                                        solidPng(300, 200, Qt::red));
    const auto thumbnail = generate(file, 128);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->type, ThumbnailRepresentation::Type::thumbnail);
    EXPECT_EQ(thumbnail->image.size(), QSize(128, 85));

    const QString uri = QStringLiteral("file://") + home.root() +
                        QStringLiteral("/Pictures/Holiday%202024/caf%C3%A9%20%231.png");
    const QString stored = cachedFile(home, QStringLiteral("normal"), uri);
    ASSERT_TRUE(QFileInfo::exists(stored)) << stored.toStdString();
    EXPECT_EQ(textOf(stored, "Thumb::URI"), uri);
    EXPECT_EQ(textOf(stored, "Thumb::MTime"), QString::number(mtimeOf(file)));
    EXPECT_EQ(textOf(stored, "Thumb::Size"), QString::number(QFileInfo(file).size()));
    EXPECT_EQ(textOf(stored, "Thumb::Mimetype"), QStringLiteral("image/png"));
    EXPECT_EQ(QImageReader(stored).size(), QSize(128, 85));

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(stored).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(stored).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Nothing half-written is left beside it.
    EXPECT_EQ(QDir(QFileInfo(stored).absolutePath()).entryList(QDir::Files).size(), 1);
}

TEST(SharedThumbnails, OutOfDatePicturesAreMadeAgain)
{
    const UserFile::AllowOnThisThread directReads; // a blocking reader, called as a worker would
    TestHome home;
    const QString file =
        home.writeFile(QStringLiteral("a.png"), solidPng(64, 64, Qt::red), 1'000'000);
    ASSERT_TRUE(generate(file, 128));
    home.writeFile(QStringLiteral("a.png"), solidPng(64, 64, Qt::blue), 2'000'000);

    const auto thumbnail = generate(file, 128);
    ASSERT_TRUE(thumbnail);
    EXPECT_TRUE(isClose(thumbnail->image.pixelColor(10, 10), Qt::blue));
    const QString stored =
        cachedFile(home, QStringLiteral("normal"), QStringLiteral("file://") + file);
    EXPECT_EQ(textOf(stored, "Thumb::MTime"), QStringLiteral("2000000"));
}

TEST(SharedThumbnails, ALargerCurrentPictureOfAnotherApplicationServes)
{
    const UserFile::AllowOnThisThread directReads; // a blocking reader, called as a worker would
    TestHome home;
    const QString file =
        home.writeFile(QStringLiteral("b.png"), solidPng(400, 400, Qt::red), 1'500'000);
    const QString uri = QStringLiteral("file://") + file;
    const QString large = cachedFile(home, QStringLiteral("large"), uri);
    QDir().mkpath(QFileInfo(large).absolutePath());
    QFile out(large);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(solidPng(256, 256, Qt::green,
                       {{"Thumb::URI", uri}, {"Thumb::MTime", QStringLiteral("1500000")}}));
    out.close();

    const auto thumbnail = generate(file, 128);
    ASSERT_TRUE(thumbnail);
    EXPECT_TRUE(isClose(thumbnail->image.pixelColor(5, 5), Qt::green));
    EXPECT_EQ(thumbnail->image.size(), QSize(128, 128));

    // Once the file changes, that picture no longer speaks for it.
    TestHome::setTimes(file, std::nullopt, 1'600'000);
    const auto fresh = generate(file, 128);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(isClose(fresh->image.pixelColor(5, 5), Qt::red));
}

// A photo taken on its side, red on the left and blue on the right as stored:
// upright, red is on top.
QByteArray sidewaysPhoto(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::red);
    for (int y = 0; y < height; ++y)
        for (int x = width / 2; x < width; ++x)
            picture.setPixelColor(x, y, Qt::blue);
    QByteArray jpeg = encoded(picture, "jpeg");
    jpeg.insert(2, test::exifOrientationSix());
    return jpeg;
}

// Another program may leave anything in the cache: a damaged picture (here one
// whose chunk claims gigabytes), one that is larger than its folder, or a FIFO
// named like a picture, is skipped without decoding it, and the file is drawn
// afresh.
TEST(SharedThumbnails, DamagedStoredPicturesAreSkippedUnread)
{
    const UserFile::AllowOnThisThread directReads; // a blocking reader, called as a worker would
    TestHome home;
    const QString file =
        home.writeFile(QStringLiteral("c.png"), solidPng(300, 200, Qt::red), 1'700'000'000);
    const QString uri = QStringLiteral("file://") + file;
    QFile damaged(QStringLiteral(OVRA_TEST_CORPUS "/stored_thumbnail/huge-chunk-length.png"));
    ASSERT_TRUE(damaged.open(QIODevice::ReadOnly));
    const QByteArray bytes = damaged.readAll();
    const auto store = [&](const char* folder, const QByteArray& png) {
        const QString path = cachedFile(home, QLatin1String(folder), uri);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        return out.open(QIODevice::WriteOnly) && out.write(png) == png.size();
    };
    for (const char* folder : {"normal", "large", "x-large"})
        ASSERT_TRUE(store(folder, bytes));
    ASSERT_TRUE(store("xx-large", solidPng(1025, 1, Qt::green,
                                           {{"Thumb::URI", uri},
                                            {"Thumb::MTime", QStringLiteral("1700000000")}})));

    test::resetPeak();
    const qint64 before = test::peakKilobytes();
    const auto thumbnail = generate(file, 128);
    ASSERT_TRUE(thumbnail);
    EXPECT_TRUE(isClose(thumbnail->image.pixelColor(5, 5), Qt::red));
    if (test::kMeasuresMemory && before > 0) {
        EXPECT_LT(test::peakKilobytes() - before, 64 * 1024);
    }
    // The picture drawn replaced the damaged one of its size.
    EXPECT_EQ(QImageReader(cachedFile(home, QStringLiteral("normal"), uri)).size(), QSize(128, 85));

    QFile::remove(cachedFile(home, QStringLiteral("normal"), uri));
    ASSERT_EQ(::mkfifo(QFile::encodeName(cachedFile(home, QStringLiteral("normal"), uri)), 0600),
              0);
    EXPECT_TRUE(generate(file, 128));
}

TEST(SharedThumbnails, NeverSmallerThanAskedAndUpright)
{
    const UserFile::AllowOnThisThread directReads; // a blocking reader, called as a worker would
    TestHome home;
    const QString file = home.writeFile(QStringLiteral("DCIM/side.jpg"), sidewaysPhoto(1600, 1200));
    const QString uri = QStringLiteral("file://") + file;
    const auto upright = [](const QImage& image) {
        return isClose(image.pixelColor(image.width() / 2, 2), Qt::red) &&
               isClose(image.pixelColor(image.width() / 2, image.height() - 3), Qt::blue);
    };

    // Between two sizes of the shared cache: made at the side asked for, kept
    // at the smaller size, which then serves only smaller requests.
    auto thumbnail = generate(file, 320);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->image.size(), QSize(240, 320));
    EXPECT_TRUE(upright(thumbnail->image));
    const QString large = cachedFile(home, QStringLiteral("large"), uri);
    EXPECT_EQ(QImageReader(large).size(), QSize(192, 256));
    EXPECT_FALSE(QFileInfo::exists(cachedFile(home, QStringLiteral("x-large"), uri)));
    thumbnail = generate(file, 320);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->image.size(), QSize(240, 320));

    // Beyond the largest size: the stored 1024 px picture never stands in.
    for (int round = 0; round < 2; ++round) {
        thumbnail = generate(file, 1280);
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->image.size(), QSize(960, 1280)) << round;
        EXPECT_TRUE(upright(thumbnail->image));
    }
    const QString xxLarge = cachedFile(home, QStringLiteral("xx-large"), uri);
    EXPECT_EQ(QImageReader(xxLarge).size(), QSize(768, 1024));
    EXPECT_EQ(textOf(xxLarge, "Thumb::URI"), uri);

    // A picture smaller than its folder is the whole original: it serves any
    // request, and the cache never keeps an enlargement.
    const QString small =
        home.writeFile(QStringLiteral("icon.png"), solidPng(200, 100, Qt::green), 1'000'000);
    for (const int side : {320, 1280}) {
        thumbnail = generate(small, side);
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->image.size(), QSize(200, 100)) << side;
    }
    EXPECT_EQ(
        QImageReader(cachedFile(home, QStringLiteral("large"), QStringLiteral("file://") + small))
            .size(),
        QSize(200, 100));
}

TEST(SharedThumbnails, AFailureIsNotRetriedUntilTheFileChanges)
{
    const UserFile::AllowOnThisThread directReads; // a blocking reader, called as a worker would
    TestHome home;
    const QByteArray png = solidPng(32, 32, Qt::red);
    QByteArray broken = png;
    broken.replace(0, 4, "XXXX");
    const QString file = home.writeFile(QStringLiteral("broken.png"), broken, 1'000'000);
    EXPECT_FALSE(generate(file, 128));
    const QString failure = cachedFile(home, failureFolder(), QStringLiteral("file://") + file);
    ASSERT_TRUE(QFileInfo::exists(failure));
    EXPECT_EQ(textOf(failure, "Thumb::URI"), QStringLiteral("file://") + file);
    EXPECT_EQ(textOf(failure, "Thumb::MTime"), QStringLiteral("1000000"));

    // Repaired with the same size and time: the note still stands.
    home.writeFile(QStringLiteral("broken.png"), png, 1'000'000);
    EXPECT_FALSE(generate(file, 128));

    TestHome::setTimes(file, std::nullopt, 1'000'001);
    EXPECT_TRUE(generate(file, 128));
}

TEST(SharedThumbnails, KindsWithoutARendererGetNothingAndNoFailureNote)
{
    TestHome home;
    const QString file = home.writeFile(QStringLiteral("notes.txt"), "hello");
    EXPECT_FALSE(generate(file, 128));
    EXPECT_FALSE(generate(home.path(QStringLiteral("no-such-file.png")), 128));
    EXPECT_FALSE(QFileInfo::exists(home.path(QStringLiteral(".cache/thumbnails"))));
}

// Renderers

TEST(ThumbnailRenderers, JpegIsTurnedUprightByItsExifOrientation)
{
    const UserFile::AllowOnThisThread directReads; // a blocking reader, called as a worker would
    TestHome home;
    QImage picture(60, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    for (int y = 0; y < 30; ++y)
        for (int x = 30; x < 60; ++x)
            picture.setPixelColor(x, y, Qt::blue);
    QByteArray jpeg = encoded(picture, "jpeg");
    jpeg.insert(2, test::exifOrientationSix());
    const QString file = home.writeFile(QStringLiteral("phone.jpg"), jpeg);

    const auto thumbnail = generate(file, 128);
    ASSERT_TRUE(thumbnail);
    const QImage& image = thumbnail->image;
    EXPECT_EQ(image.size(), QSize(30, 60)); // small pictures are not enlarged
    EXPECT_TRUE(isClose(image.pixelColor(15, 5), Qt::red));
    EXPECT_TRUE(isClose(image.pixelColor(15, 55), Qt::blue));
}

// Pictures come from the helper in one of two layouts: a clear one keeps its
// clear pixels, an opaque one of any other layout (grey, a palette) its colours.
TEST(ThumbnailRenderers, PicturesKeepTheirTransparencyAndColours)
{
    const UserFile::AllowOnThisThread directReads; // a blocking reader, called as a worker would
    TestHome home;
    QImage clear(40, 20, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x)
            clear.setPixelColor(x, y, Qt::red);
    const QString logo = home.writeFile(QStringLiteral("logo.png"), encoded(clear, "png"));
    QImage greyscale(30, 30, QImage::Format_Grayscale8);
    greyscale.fill(128);
    const QString grey = home.writeFile(QStringLiteral("scan.png"), encoded(greyscale, "png"));

    const auto drawn = generate(logo, 128);
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(drawn->image.hasAlphaChannel());
    EXPECT_EQ(drawn->image.pixelColor(5, 10).alpha(), 0);
    EXPECT_TRUE(isClose(drawn->image.pixelColor(30, 10), Qt::red));

    const auto scanned = generate(grey, 128);
    ASSERT_TRUE(scanned);
    EXPECT_FALSE(scanned->image.hasAlphaChannel());
    EXPECT_TRUE(isClose(scanned->image.pixelColor(15, 15), QColor(128, 128, 128)));

    // A vector drawing is drawn in the helper too, never enlarged.
    const QString vector =
        home.writeFile(QStringLiteral("plan.svg"),
                       "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'>"
                       "<rect width='40' height='20' fill='#0000ff'/></svg>");
    const auto plan = generate(vector, 128);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->image.size(), QSize(40, 20));
    EXPECT_TRUE(isClose(plan->image.pixelColor(20, 10), Qt::blue));
}

// Vector drawings with text (a chart with labels, an icon with a caption)
// draw it in the helper as they did in the app, and cost no helper.
TEST(ThumbnailRenderers, VectorDrawingsWithTextAreDrawnInTheHelper)
{
    const UserFile::AllowOnThisThread directReads; // a blocking reader, called as a worker would
    TestHome home;
    // The text stands alone in the right half, on white.
    const QByteArray chart =
        "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'>"
        "<rect width='200' height='100' fill='#ffffff'/>"
        "<rect x='10' y='20' width='60' height='70' fill='#3060c0'/>"
        "<text x='110' y='65' font-family='DejaVu Sans' font-size='36' fill='#000000'>Q3</text>"
        "</svg>";
    const QByteArray icon = "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>"
                            "<rect width='100' height='100' fill='#ffffff'/>"
                            "<circle cx='25' cy='50' r='20' fill='#c03030'/>"
                            "<text x='55' y='62' font-size='30' fill='#000000'>OK</text></svg>";
    content::HelperPool helpers;
    DesktopThumbnailGenerator generator(helpers);
    for (const auto& [name, svg] : {std::pair{"chart.svg", chart}, std::pair{"icon.svg", icon}}) {
        const auto drawn = generator.generateBestRepresentation(
            home.writeFile(QString::fromLatin1(name), svg), 128);
        ASSERT_TRUE(drawn) << name;
        const QImage& image = drawn->image;
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = image.width() / 2; x < image.width(); ++x)
                ink += image.pixelColor(x, y).lightness() < 100 ? 1 : 0;
        EXPECT_GT(ink, 30) << name;
    }
    EXPECT_EQ(helpers.restarts(), 0u);
}

TEST(ThumbnailRenderers, VideosGiveAFrameNearTheStart)
{
    const UserFile::AllowOnThisThread directReads; // a blocking reader, called as a worker would
    TestHome home;
    int made = 0;
    for (const QString extension : {"mp4", "mkv", "avi"}) {
        if (!test::canEncode(extension)) continue;
        const QString file = home.path(QStringLiteral("Videos/clip.") + extension);
        QDir().mkpath(QFileInfo(file).absolutePath());
        ASSERT_TRUE(test::writeVideo(file, 320, 240, 2.0, true));
        const auto thumbnail = generate(file, 128);
        ASSERT_TRUE(thumbnail) << extension.toStdString();
        EXPECT_EQ(thumbnail->image.size(), QSize(128, 96)) << extension.toStdString();
        // A gradient, not a blank frame.
        EXPECT_NE(thumbnail->image.pixelColor(2, 2), thumbnail->image.pixelColor(120, 90));
        EXPECT_TRUE(QFileInfo::exists(
            cachedFile(home, QStringLiteral("normal"), QStringLiteral("file://") + file)));
        ++made;
    }
    EXPECT_GT(made, 0) << "this FFmpeg can encode none of the video fixtures";
}

TEST(ThumbnailRenderers, PdfGivesItsFirstPageOnWhitePaper)
{
    const UserFile::AllowOnThisThread directReads; // a blocking reader, called as a worker would
    TestHome home;
    const QString file = home.path(QStringLiteral("Documents/letter.pdf"));
    QDir().mkpath(QFileInfo(file).absolutePath());
    ASSERT_TRUE(test::writePdf(file, {.pages = 2, .pageTexts = {"First", "Second"}}));

    const auto thumbnail = generate(file, 256);
    ASSERT_TRUE(thumbnail);
    const QImage& image = thumbnail->image;
    EXPECT_EQ(image.height(), 256); // A6 stands upright: 105 × 148 mm
    EXPECT_NEAR(image.width(), 256 * 105 / 148, 2);
    EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::white));
    bool hasInk = false;
    for (int y = 0; y < image.height() && !hasInk; ++y)
        for (int x = 0; x < image.width() && !hasInk; ++x)
            hasInk = image.pixelColor(x, y).lightness() < 128;
    EXPECT_TRUE(hasInk);
}

TEST(ThumbnailRenderers, LockedPdfGetsNothing)
{
    const UserFile::AllowOnThisThread directReads; // a blocking reader, called as a worker would
    TestHome home;
    const QString file = home.path(QStringLiteral("secret.pdf"));
    ASSERT_TRUE(test::writeLockedPdf(file));
    EXPECT_FALSE(generate(file, 128));
}

TEST(ThumbnailRenderers, HugeClaimedSizesAreRefusedWithoutAllocating)
{
    const UserFile::AllowOnThisThread directReads; // a blocking reader, called as a worker would
    TestHome home;
    const QString png =
        home.writeFile(QStringLiteral("huge.png"), test::pngClaiming(100000, 100000));
    const QString jpeg =
        home.writeFile(QStringLiteral("huge.jpg"), test::jpegClaiming(65000, 65000));
    ASSERT_EQ(QImageReader(png).size(), QSize(100000, 100000));
    ASSERT_EQ(QImageReader(jpeg).size(), QSize(65000, 65000));

    test::resetPeak();
    const qint64 before = test::peakKilobytes();
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(generate(png, 1024));
    EXPECT_FALSE(generate(jpeg, 1024));
    // Refused from the header, where decoding would take minutes.
    EXPECT_LT(timer.elapsed(), test::kPatience.count() / 4);
    if (test::kMeasuresMemory && before > 0) {
        EXPECT_LT(test::peakKilobytes() - before, 64 * 1024);
    }
}

// A JPEG of a few hundred bytes whose decoder would keep gigabytes of
// coefficients is refused in the helper from its header: the helper's memory
// stays where it was, whatever address space it is given, and it lives on.
TEST(ThumbnailRenderers, APictureWhoseDecoderWouldHoldGigabytesIsRefusedInTheHelper)
{
    const UserFile::AllowOnThisThread directReads; // a blocking reader, called as a worker would
    TestHome home;
    const QString photo = home.writeFile(QStringLiteral("photo.jpg"), test::jpegBytes(640, 480));
    const QString huge =
        home.writeFile(QStringLiteral("huge.jpg"), test::multiScanJpegClaiming(32816, 45600));
    // Room for all the decoder would ask: no limit but the check before
    // decoding stands in its way, as none does in the app's preview.
    content::ExtractHelper::Options roomy;
    roomy.memoryLimit = 64LL << 30;
    content::HelperPool helpers(roomy);
    DesktopThumbnailGenerator generator(helpers);
    const QStringList earlier = test::childProcesses("ovra-extract");
    ASSERT_TRUE(generator.generateBestRepresentation(photo, 256));
    QStringList started = test::childProcesses("ovra-extract");
    for (const QString& pid : earlier)
        started.removeAll(pid);
    ASSERT_EQ(started.size(), 1);
    const pid_t helper = pid_t(started.front().toInt());
    const qint64 peak = test::statusKilobytes("VmHWM", helper);

    EXPECT_FALSE(generator.generateBestRepresentation(huge, 256));
    EXPECT_EQ(helpers.restarts(), 0u);
    if (test::kMeasuresMemory && peak > 0) {
        EXPECT_LT(test::statusKilobytes("VmHWM", helper) - peak, 64 * 1024);
    }
}

// Videos and PDFs are drawn in helpers: one that crashes or stalls a helper is
// noted as a failure, so it is not tried again until it changes, and the files
// after it are still drawn. Without a helper nothing is noted.
TEST(ThumbnailRenderers, VideosAndPdfsThatCrashOrStallAHelperAreNotedAsFailures)
{
    const UserFile::AllowOnThisThread directReads; // a blocking reader, called as a worker would
    TestHome home;
    const QString paper = home.path(QStringLiteral("paper.pdf"));
    ASSERT_TRUE(test::writePdf(paper, {}));
    const QString crash = home.path(QStringLiteral("crash.pdf"));
    ASSERT_TRUE(test::writePdf(crash, {}));
    const QString endless = home.path(QStringLiteral("endless.pdf"));
    ASSERT_TRUE(test::writePdf(endless, {}));
    const QString song = home.writeFile(QStringLiteral("song.wav"), test::wavBytes(1.0));

    // No helper: nothing drawn, and nothing noted against the file.
    content::ExtractHelper::Options none;
    none.program = QStringLiteral("/nonexistent/ovra-extract");
    content::HelperPool missing(none);
    EXPECT_FALSE(DesktopThumbnailGenerator(missing).generateBestRepresentation(paper, 128));
    EXPECT_FALSE(
        QFileInfo::exists(cachedFile(home, failureFolder(), QStringLiteral("file://") + paper)));

    qputenv(content::protocol::kCrashOnEnv, "crash.pdf");
    qputenv(content::protocol::kSpinOnEnv, "endless.pdf");
    // The app's own deadline, which a helper started afresh on a busy machine
    // keeps: the file after a bad one goes to a new helper.
    content::HelperPool helpers;
    DesktopThumbnailGenerator generator(helpers);
    const auto crashed = generator.generateBestRepresentation(crash, 128);
    const auto stalled = generator.generateBestRepresentation(endless, 128);
    const auto drawn = generator.generateBestRepresentation(paper, 128);
    EXPECT_FALSE(crashed);
    EXPECT_FALSE(stalled);
    EXPECT_TRUE(drawn);
    // A song without a cover has no picture: a failure of the ordinary kind.
    EXPECT_FALSE(generator.generateBestRepresentation(song, 128));
    EXPECT_EQ(helpers.restarts(), 2u);
    for (const QString& file : {crash, endless, song})
        EXPECT_TRUE(
            QFileInfo::exists(cachedFile(home, failureFolder(), QStringLiteral("file://") + file)))
            << file.toStdString();

    // Noted: the helpers are not asked again while the files stay as they are.
    EXPECT_FALSE(generator.generateBestRepresentation(crash, 128));
    EXPECT_FALSE(generator.generateBestRepresentation(endless, 128));
    EXPECT_EQ(helpers.restarts(), 2u);
    qunsetenv(content::protocol::kCrashOnEnv);
    qunsetenv(content::protocol::kSpinOnEnv);
}

// A file the helper could not open in its sandbox, or one for which no helper
// could be started, is no failure of the file: nothing is noted against it, so
// it is drawn as soon as it can be. The files lie outside the user's usual
// places, where a helper once could not open them.
TEST(ThumbnailRenderers, ARefusalIsNotNotedAsAFailureOfTheFile)
{
    const test::OutsideFolder elsewhere;
    if (!elsewhere.isValid()) GTEST_SKIP() << "no folder could be made outside the user's places";
    const UserFile::AllowOnThisThread directReads; // a blocking reader, called as a worker would
    TestHome home;
    const QString photo =
        elsewhere.writeFile(QStringLiteral("refused.png"), solidPng(32, 32, Qt::red));
    const QString paper = elsewhere.path() + QStringLiteral("/refused.pdf");
    ASSERT_TRUE(test::writePdf(paper, {}));
    const auto isNoted = [&](const QString& file) {
        return QFileInfo::exists(
            cachedFile(home, failureFolder(), QStringLiteral("file://") + file));
    };

    content::ExtractHelper::Options none;
    none.program = QStringLiteral("/nonexistent/ovra-extract");
    content::HelperPool missing(none);
    {
        qputenv(content::protocol::kRefuseOnEnv, "refused.png");
        const auto unset = qScopeGuard([] { qunsetenv(content::protocol::kRefuseOnEnv); });
        content::HelperPool refusing;
        EXPECT_FALSE(DesktopThumbnailGenerator(refusing).generateBestRepresentation(photo, 128));
        EXPECT_FALSE(DesktopThumbnailGenerator(missing).generateBestRepresentation(paper, 128));
        EXPECT_EQ(refusing.restarts(), 0u);
    }
    EXPECT_FALSE(isNoted(photo));
    EXPECT_FALSE(isNoted(paper));

    content::HelperPool helpers;
    DesktopThumbnailGenerator generator(helpers);
    EXPECT_TRUE(generator.generateBestRepresentation(photo, 128));
    EXPECT_TRUE(generator.generateBestRepresentation(paper, 128));
}

// Pictures are decoded in helpers too, within the same limits as before: one
// that crashes its helper, stalls it or lies past the limits is noted as a
// failure like any picture that cannot be decoded, and the pictures after it
// are drawn by a new helper.
TEST(ThumbnailRenderers, PicturesThatCrashOrStallAHelperAreNotedAsFailures)
{
    const UserFile::AllowOnThisThread directReads; // a blocking reader, called as a worker would
    TestHome home;
    const QString crash = home.writeFile(QStringLiteral("crash.jpg"), test::jpegBytes(64, 48));
    const QString endless =
        home.writeFile(QStringLiteral("endless.png"), solidPng(64, 48, Qt::red));
    const QString huge =
        home.writeFile(QStringLiteral("huge.png"), test::pngClaiming(100000, 100000));
    const QString photo = home.writeFile(QStringLiteral("photo.jpg"), test::jpegBytes(640, 480));
    const QString drawing =
        home.writeFile(QStringLiteral("drawing.png"), solidPng(64, 48, Qt::blue));

    qputenv(content::protocol::kCrashOnEnv, "crash.jpg");
    qputenv(content::protocol::kSpinOnEnv, "endless.png");
    content::HelperPool helpers;
    DesktopThumbnailGenerator generator(helpers);
    for (const QString& file : {crash, endless, huge})
        EXPECT_FALSE(generator.generateBestRepresentation(file, 128)) << file.toStdString();
    const auto drawnPhoto = generator.generateBestRepresentation(photo, 128);
    ASSERT_TRUE(drawnPhoto);
    EXPECT_EQ(drawnPhoto->image.size(), QSize(128, 96));
    const auto drawnDrawing = generator.generateBestRepresentation(drawing, 128);
    ASSERT_TRUE(drawnDrawing);
    EXPECT_TRUE(isClose(drawnDrawing->image.pixelColor(10, 10), Qt::blue));
    EXPECT_EQ(helpers.restarts(), 2u);
    for (const QString& file : {crash, endless, huge})
        EXPECT_TRUE(
            QFileInfo::exists(cachedFile(home, failureFolder(), QStringLiteral("file://") + file)))
            << file.toStdString();

    // Noted: not asked again while the files stay as they are.
    for (const QString& file : {crash, endless})
        EXPECT_FALSE(generator.generateBestRepresentation(file, 128));
    EXPECT_EQ(helpers.restarts(), 2u);
    qunsetenv(content::protocol::kCrashOnEnv);
    qunsetenv(content::protocol::kSpinOnEnv);
}

// A PDF whose helper waited on the disk past its deadline (here at a FIFO that
// stands for the disk) is not noted as a failure: the icon stands in for now,
// and the page is drawn once the disk answers.
TEST(ThumbnailRenderers, APdfHeldUpByTheDiskIsNotNotedAndIsDrawnOnceTheDiskAnswers)
{
    const UserFile::AllowOnThisThread directReads; // a blocking reader, called as a worker would
    TestHome home;
    const QString paper = home.path(QStringLiteral("asleep.pdf"));
    ASSERT_TRUE(test::writePdf(paper, {}));
    const QByteArray gate = QFile::encodeName(home.path(QStringLiteral("disk")));
    ASSERT_EQ(::mkfifo(gate.constData(), 0600), 0);
    int shut = ::open(gate.constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(shut, 0);
    const auto openGate = qScopeGuard([&] {
        if (shut >= 0) ::close(shut);
        shut = -1;
        qunsetenv(content::protocol::kStallOnEnv);
        qunsetenv(content::protocol::kStallGateEnv);
    });
    qputenv(content::protocol::kStallOnEnv, "asleep.pdf");
    qputenv(content::protocol::kStallGateEnv, gate);
    content::ExtractHelper::Options options;
    options.deadline = std::chrono::milliseconds(300);
    content::HelperPool helpers(options);
    DesktopThumbnailGenerator generator(helpers);
    const auto held = generator.generateBestRepresentation(paper, 128);
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->isForNow);
    EXPECT_TRUE(held->image.isNull());
    EXPECT_FALSE(
        QFileInfo::exists(cachedFile(home, failureFolder(), QStringLiteral("file://") + paper)));

    ::close(shut);
    shut = -1;
    const auto drawn = generator.generateBestRepresentation(paper, 128);
    ASSERT_TRUE(drawn);
    EXPECT_FALSE(drawn->isForNow);
    EXPECT_FALSE(drawn->image.isNull());
}
