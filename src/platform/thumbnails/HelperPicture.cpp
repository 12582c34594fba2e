/*
 * Builds the per-file part of a helper's Picture request and unpacks the helper's reply into a
 * RawImage. The reply must start with two 32-bit integers, width and height, followed by exactly
 * width × height × 4 pixel bytes.
 */
#include "HelperPicture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

namespace ovra::HelperPicture {

QByteArray request(content::protocol::PictureKind kind, const QString& path, int maxSide)
{
    QByteArray file = content::ExtractHelper::file(std::uint8_t(kind), path);
    const auto side = std::int32_t(maxSide);
    // The requested side, in native byte order, goes right after the first byte of the file's
    // part.
    file.insert(1, reinterpret_cast<const char*>(&side), sizeof side);
    return file;
}

std::optional<RawImage> fromReply(content::HelperReply reply, int maxSide)
{
    if (reply.status != content::HelperReply::Status::Answered ||
        reply.outcome != content::ExtractedText::Outcome::Text)
        return std::nullopt;
    std::int32_t size[2] = {0, 0};
    if (reply.bytes.size() < qsizetype(sizeof size)) return std::nullopt;
    std::memcpy(size, reply.bytes.constData(), sizeof size);
    const auto [width, height] = size;
    const int side = std::min(maxSide, content::protocol::kMaxPictureSide);
    // For a 100×50 picture the reply must be exactly 8 + 100·50·4 = 20008 bytes. The product is
    // computed in qsizetype, not int.
    if (width <= 0 || height <= 0 || width > side || height > side ||
        reply.bytes.size() - qsizetype(sizeof size) != qsizetype(width) * height * 4)
        return std::nullopt;
    RawImage image;
    image.width = width;
    image.height = height;
    image.bytesPerLine = qsizetype(width) * 4;
    // Dropped from the front, the size only moves where the bytes begin: the
    // pixels are not copied.
    reply.bytes.remove(0, qsizetype(sizeof size));
    image.pixels = std::move(reply.bytes);
    image.hasAlpha = reply.flag;
    return image;
}

} // namespace ovra::HelperPicture
