#include "PictureDecode.h"

#include "pictures/ScaledImageReader.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <optional>

namespace ovra::extract {

std::optional<RawImage> decodePicture(const UserFile& file, int maxSide)
{
    QImage image = readScaledImage(file, maxSide);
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

void loadPictureDecoders()
{
    // A reader that must guess the format of bytes no format reads asks every
    // plugin in turn, which loads each one.
    QBuffer nothing;
    nothing.open(QIODevice::ReadOnly);
    QImageReader reader(&nothing);
    reader.canRead();
}

} // namespace ovra::extract
