#include "pictures/ScaledImageReader.h"
#include "platform/UserFile.h"
#include "support/FixtureFiles.h"
#include "support/ProcessMemory.h"
#include "support/TestHome.h"
#include "support/Wait.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ovra;
using test::TestHome;

namespace {

bool isClose(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

} // namespace

TEST(ScaledImageReader, ScaledDownUprightAndNeverEnlarged)
{
    const UserFile::AllowOnThisThread directReads; // a blocking reader, called as a worker would
    TestHome home;
    QImage picture(60, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    for (int y = 0; y < 30; ++y)
        for (int x = 30; x < 60; ++x)
            picture.setPixelColor(x, y, Qt::blue);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(picture);
    jpeg.insert(2, test::exifOrientationSix());
    const QString file = home.writeFile(QStringLiteral("phone.jpg"), jpeg);

    // Turned as its EXIF says, the proportions kept.
    const QImage scaled = readScaledImage(file, 20);
    EXPECT_EQ(scaled.size(), QSize(10, 20));
    EXPECT_TRUE(isClose(scaled.pixelColor(5, 2), Qt::red));
    EXPECT_TRUE(isClose(scaled.pixelColor(5, 17), Qt::blue));
    EXPECT_EQ(readScaledImage(file, 400).size(), QSize(30, 60));
    EXPECT_TRUE(readScaledImage(file, 0).isNull());
    EXPECT_TRUE(readScaledImage(home.writeFile(QStringLiteral("notes.png"), "hello"), 64).isNull());
}

TEST(ScaledImageReader, HugeClaimedSizesAreRefusedWithoutAllocating)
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
    EXPECT_TRUE(readScaledImage(png, 256).isNull());
    EXPECT_TRUE(readScaledImage(jpeg, 256).isNull());
    // Refused from the header, where decoding would take minutes.
    EXPECT_LT(timer.elapsed(), test::kPatience.count() / 4);
    if (test::kMeasuresMemory && before > 0) {
        EXPECT_LT(test::peakKilobytes() - before, 64 * 1024);
    }
}

// A few hundred bytes can ask a decoder for gigabytes that no size Qt tells
// gives away: libjpeg keeps every coefficient of an image it cannot decode in
// one sequential scan, whatever the scale, and Qt's ICNS reader allocates what
// a table of contents claims. Each is refused from its header, as too large.
TEST(ScaledImageReader, DecodersThatWouldHoldTooMuchAreRefusedFromTheHeader)
{
    const UserFile::AllowOnThisThread directReads; // a blocking reader, called as a worker would
    TestHome home;
    const QByteArray progressive = test::multiScanJpegClaiming(32816, 45600);
    // Hidden behind bytes that are no marker, which libjpeg passes over.
    const QByteArray hidden = QByteArray(progressive).insert(2, QByteArray(300, 'x'));
    // Behind more metadata than the header is looked through for.
    const QByteArray buried =
        QByteArray(progressive)
            .insert(2,
                    (QByteArray("\xFF\xEF\xFF\xFF", 4) + QByteArray(0xFFFF - 2, 'm')).repeated(70));
    const QStringList files = {
        home.writeFile(QStringLiteral("progressive.jpg"), progressive),
        home.writeFile(QStringLiteral("scans.jpg"),
                       test::multiScanJpegClaiming(32816, 45600, false)),
        home.writeFile(QStringLiteral("hidden.jpg"), hidden),
        home.writeFile(QStringLiteral("buried.jpg"), buried),
        home.writeFile(QStringLiteral("icon.icns"), test::icnsClaiming(0xFFFFFFF0)),
    };
    ASSERT_EQ(QImageReader(files[0]).size(), QSize(32816, 45600));

    test::resetPeak();
    const qint64 before = test::peakKilobytes();
    for (const QString& file : files) {
        const ScaledImage read = readScaled(file, 1600);
        EXPECT_TRUE(read.image.isNull()) << file.toStdString();
        EXPECT_TRUE(read.isTooLarge) << file.toStdString();
    }
    if (test::kMeasuresMemory && before > 0) {
        EXPECT_LT(test::peakKilobytes() - before, 64 * 1024);
    }

    // The same kinds, honest, read as ever; a file that is no picture is no
    // picture, not one too large.
    const QString photo =
        home.writeFile(QStringLiteral("photo.jpg"), test::multiScanJpegClaiming(3000, 2000));
    EXPECT_EQ(readScaled(photo, 1600).image.size(), QSize(1600, 1067));
    const QString small =
        home.writeFile(QStringLiteral("small.jpg"), test::multiScanJpegClaiming(64, 48, false));
    EXPECT_EQ(readScaled(small, 1600).image.size(), QSize(64, 48));
    const QString icon = home.writeFile(QStringLiteral("small.icns"), test::icnsClaiming());
    EXPECT_FALSE(readScaled(icon, 1600).image.isNull());
    const ScaledImage notes = readScaled(home.writeFile(QStringLiteral("notes.jpg"), "hello"), 64);
    EXPECT_TRUE(notes.image.isNull());
    EXPECT_FALSE(notes.isTooLarge);
}
