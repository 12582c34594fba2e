// Image headers and EXIF blocks, read from every picture in the home folder;
// the headers that say what decoding a picture will hold, read before any
// picture is decoded.

#include "FuzzTargets.h"

#include "pictures/DecodeCost.h"

#include "platform/metadata/ByteSource.h"
#include "platform/metadata/ContentAttributes.h"
#include "platform/metadata/ExifReader.h"
#include "platform/metadata/ImageHeaderReader.h"

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QSize>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace ovra::fuzz {

void imageHeader(const std::uint8_t* data, std::size_t size)
{
    const md::MemoryByteSource source(
        QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    md::ContentAttributes attributes;
    md::ImageHeaderReader::read(source, attributes);
}

void exif(const std::uint8_t* data, std::size_t size)
{
    const md::MemoryByteSource source(
        QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    (void)md::ExifReader::readTiff(source);
    // The date parser sees the same bytes as a date and an offset.
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data),
                                             qsizetype(std::min<std::size_t>(size, 64)));
    (void)md::ExifReader::parseExifDateTime(text.left(19), text.mid(19, 6));
}

void pictureHeader(const std::uint8_t* data, std::size_t size)
{
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    const PictureHeader header = readPictureHeader(device);
    for (const QSize target : {QSize(1, 1), QSize(256, 256), QSize(4096, 4096)})
        (void)decodeCost(header, "jpeg", QSize(65535, 65535), target);
}

} // namespace ovra::fuzz
