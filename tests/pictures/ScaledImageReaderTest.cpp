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
