#include "PictureDecode.h"

#include "pictures/ScaledImageReader.h"

#include <QByteArray>
#include <QImage>

namespace ovra::extract {

std::optional<RawImage> decodePicture(const QString& path, int maxSide)
{
    QImage image = readScaledImage(path, maxSide);
    if (image.isNull()) return std::nullopt;
    // Two layouts for the app to take in as they come: whatever the file held
    // (an indexed palette, grey, 16 bits a channel), a thumbnail keeps no more.
    const bool hasAlpha = image.hasAlphaChannel();
    const QImage::Format format = hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    if (image.format() != format) image.convertTo(format);
    if (image.isNull()) return std::nullopt;
    RawImage raw;
    raw.width = image.width();
    raw.height = image.height();
    raw.bytesPerLine = image.bytesPerLine();
    raw.pixels = QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    raw.hasAlpha = hasAlpha;
    return raw;
}

} // namespace ovra::extract
