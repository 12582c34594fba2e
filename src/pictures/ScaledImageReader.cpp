#include "ScaledImageReader.h"

#include "DecodeCost.h"
#include "platform/UserFile.h"

#include <QFile>
#include <QImageReader>
#include <QSize>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace ovra {

namespace {

// libjpeg decodes straight to an eighth of the size in each direction.
constexpr qint64 kJpegReduction = 8;

// How many pixels decoding at `size` really allocates for this format.
qint64 decodedPixels(const QByteArray& format, QSize size)
{
    const qint64 width = size.width();
    const qint64 height = size.height();
    if (format == "jpeg" || format == "jpg") {
        const qint64 w = (width + kJpegReduction - 1) / kJpegReduction;
        const qint64 h = (height + kJpegReduction - 1) / kJpegReduction;
        return w * h;
    }
    if (format == "svg" || format == "svgz") return 0; // drawn at the size asked for
    return width * height;
}

QSize fitted(QSize size, int maxSide)
{
    const int longer = std::max(size.width(), size.height());
    if (longer <= maxSide) return size;
    const double factor = double(maxSide) / longer;
    return QSize(std::max(1, int(std::lround(size.width() * factor))),
                 std::max(1, int(std::lround(size.height() * factor))));
}

} // namespace

ScaledImage readScaled(QIODevice& device, int maxSide)
{
    if (maxSide <= 0) return {};
    // Read before Qt's reader takes the device: what the decoder will hold
    // lies in parts of the header Qt does not tell.
    const PictureHeader header = readPictureHeader(device);
    QImageReader reader(&device);
    reader.setAllocationLimit(kAllocationLimitMegabytes);
    reader.setAutoTransform(true);
    const QSize size = reader.size(); // from the header; no pixels decoded yet
    if (size.isValid() && size.isEmpty()) return {};
    const QSize target = size.isValid() ? fitted(size, maxSide) : QSize();
    if ((size.isValid() && decodedPixels(reader.format(), size) > kMaxDecodedPixels) ||
        decodeCost(header, reader.format(), size, target) > kMaxDecoderBytes)
        return {QImage(), true};
    if (target != size) reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull()) return {};
    // A format that could not tell its size up front is scaled now.
    const QSize scaled = fitted(image.size(), maxSide);
    if (scaled != image.size())
        image = image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return {std::move(image), false};
}

ScaledImage readScaled(const QString& path, int maxSide)
{
    if (maxSide <= 0) return {};
    const std::optional<UserFile> file = UserFile::open(path);
    if (!file) return {};
    return readScaled(*file, maxSide);
}

ScaledImage readScaled(const UserFile& file, int maxSide)
{
    if (maxSide <= 0) return {};
    QFile device;
    if (!device.open(file.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return {};
    return readScaled(device, maxSide);
}

QImage readScaledImage(const QString& path, int maxSide)
{
    return readScaled(path, maxSide).image;
}

QImage readScaledImage(const UserFile& file, int maxSide)
{
    return readScaled(file, maxSide).image;
}

} // namespace ovra
