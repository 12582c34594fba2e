#include "ThumbnailGenerator.h"

#include "platform/UniformType.h"
#include "platform/thumbnails/HelperPicture.h"
#include "platform/thumbnails/SharedThumbnailCache.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace ovra {

namespace cache = SharedThumbnailCache;

namespace {

enum class Renderer { none, image, video, pdf };

Renderer rendererFor(const UniformType& type)
{
    if (type.conforms(UniformType::pdf())) return Renderer::pdf;
    if (type.conforms(UniformType::image())) return Renderer::image;
    // A song's only picture is its cover, which FFmpeg reads like a frame.
    if (type.conforms(UniformType::movie()) || type.conforms(UniformType::audio()))
        return Renderer::video;
    return Renderer::none;
}

// The pixels stay in the reply's bytes, which the image holds until it goes.
QImage imageOf(RawImage raw)
{
    auto* pixels = new QByteArray(std::move(raw.pixels));
    return QImage(
        reinterpret_cast<const uchar*>(pixels->constData()), raw.width, raw.height,
        raw.bytesPerLine, raw.hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32,
        [](void* bytes) { delete static_cast<QByteArray*>(bytes); }, pixels);
}

// A helper's drawing of a video's frame or a PDF's first page, or its decoding
// of a picture file. A null image for a file with no picture that could be
// drawn, or one that crashed or outlasted the helper; nothing when no helper
// was asked, or when it waited on the disk past its deadline (`isHeldByDisk`).
std::optional<QImage> drawInHelper(content::HelperPool& helpers,
                                   content::protocol::PictureKind kind, const QString& path,
                                   int pixels, bool& isHeldByDisk)
{
    std::vector<content::HelperReply> replies = helpers.ask(
        content::protocol::RequestKind::Picture, {HelperPicture::request(kind, path, pixels)});
    isHeldByDisk = replies.front().status == content::HelperReply::Status::Stalled;
    if (replies.front().status == content::HelperReply::Status::NotAsked || isHeldByDisk)
        return std::nullopt;
    std::optional<RawImage> picture = HelperPicture::fromReply(std::move(replies.front()), pixels);
    return picture ? imageOf(std::move(*picture)) : QImage();
}

std::optional<QImage> render(content::HelperPool& helpers, Renderer renderer, const QString& path,
                             int pixels, bool& isHeldByDisk)
{
    using content::protocol::PictureKind;
    switch (renderer) {
    case Renderer::image:
        return drawInHelper(helpers, PictureKind::Image, path, pixels, isHeldByDisk);
    case Renderer::video:
        return drawInHelper(helpers, PictureKind::VideoFrame, path, pixels, isHeldByDisk);
    case Renderer::pdf:
        return drawInHelper(helpers, PictureKind::PdfFirstPage, path, pixels, isHeldByDisk);
    case Renderer::none: break;
    }
    return QImage();
}

// A stored picture that is current for the file and shows it at `wanted`
// pixels or more, or a null image. A picture smaller than its folder's side is
// the whole original (pictures are never enlarged), which serves any request.
// The keys are read from the decoded picture: QImageReader::text() splits keys
// at the first colon, and every key here is "Thumb::…". Any program may write
// the cache: the file's size, its PNG chunks, its texts and its dimensions are
// checked before anything is decoded, the dimensions read from the header by
// us (a reader asked for them inflates every text first).
QImage readStored(const QString& file, const QString& uri, const cache::FileStamp& stamp,
                  int folderSide, int wanted)
{
    std::optional<QByteArray> png = cache::readStored(file, folderSide);
    if (!png) return {};
    const QSize size = cache::pictureSize(*png);
    if (!size.isValid() || size.width() > folderSide || size.height() > folderSide) return {};
    const int longer = std::max(size.width(), size.height());
    if (longer < wanted && longer >= folderSide) return {};
    QBuffer buffer(&*png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // The PNG reader alone: a reader that may guess asks every image plugin
    // first, which loads them all into the app.
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (image.isNull()) return {};
    const cache::StoredKeys keys{image.text(QLatin1String(cache::kUriKey)),
                                 image.text(QLatin1String(cache::kMTimeKey)),
                                 image.text(QLatin1String(cache::kSizeKey))};
    return cache::isCurrent(keys, uri, stamp) ? image : QImage();
}

bool hasCurrentFailure(const QString& uri, const cache::FileStamp& stamp)
{
    return !readStored(cache::failurePath(uri), uri, stamp, cache::pixels(cache::Size::xxLarge), 0)
                .isNull();
}

void store(const QImage& image, const QString& target, const QString& uri,
           const cache::FileStamp& stamp, const QString& mimeType)
{
    const bool hasAlpha = image.hasAlphaChannel();
    const QImage pixels =
        image.convertToFormat(hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const RawImage raw{pixels.width(), pixels.height(), pixels.bytesPerLine(),
                       QByteArray::fromRawData(reinterpret_cast<const char*>(pixels.constBits()),
                                               pixels.sizeInBytes()),
                       hasAlpha};
    std::vector<std::pair<QByteArray, QByteArray>> texts = {
        {cache::kUriKey, uri.toLatin1()},
        {cache::kMTimeKey, QByteArray::number(stamp.mtime)},
        {cache::kSizeKey, QByteArray::number(stamp.size)}};
    if (!mimeType.isEmpty()) texts.emplace_back(cache::kMimeTypeKey, mimeType.toLatin1());
    const QByteArray png = cache::encodePng(raw, texts);
    // A cache that cannot be written only costs the next run the same work.
    if (!png.isEmpty()) cache::store(target, png);
}

// The largest size of the shared cache that a picture made at `pixelSide`
// fills; the smallest when even that one is larger.
cache::Size storedSizeFor(int pixelSide)
{
    cache::Size stored = cache::kSizes.front();
    for (const cache::Size size : cache::kSizes)
        if (cache::pixels(size) <= pixelSide) stored = size;
    return stored;
}

QImage fittedTo(const QImage& image, int pixelSide)
{
    if (image.width() <= pixelSide && image.height() <= pixelSide) return image;
    return image.scaled(pixelSide, pixelSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

DesktopThumbnailGenerator::DesktopThumbnailGenerator(content::HelperPool& helpers)
    : m_helpers(helpers)
{
}

std::optional<ThumbnailRepresentation>
DesktopThumbnailGenerator::generateBestRepresentation(const QString& path, int pixelSide)
{
    if (pixelSide <= 0) return std::nullopt;
    const std::optional<cache::FileStamp> stamp = cache::stampOf(path);
    if (!stamp) return std::nullopt;
    const UniformType type = UniformType::forFile(path);
    const Renderer renderer = rendererFor(type);
    if (renderer == Renderer::none) return std::nullopt;

    const QString uri = cache::uriFor(path);
    // Another application may have made one already: any size that shows the
    // file at the side asked for serves.
    for (const cache::Size candidate : cache::kSizes) {
        const QImage stored = readStored(cache::thumbnailPath(uri, candidate), uri, *stamp,
                                         cache::pixels(candidate), pixelSide);
        if (!stored.isNull())
            return ThumbnailRepresentation{ThumbnailRepresentation::Type::thumbnail,
                                           fittedTo(stored, pixelSide)};
    }
    if (hasCurrentFailure(uri, *stamp)) return std::nullopt;

    // Made at the side asked for, so a photo decodes no larger than that needs;
    // the cache keeps it at the largest of its sizes that this picture covers.
    const cache::Size stored = storedSizeFor(pixelSide);
    bool isHeldByDisk = false;
    const std::optional<QImage> rendered =
        render(m_helpers, renderer, path, std::max(pixelSide, cache::pixels(stored)), isHeldByDisk);
    // Not drawn for want of a helper, or held up by the disk: not the file's
    // fault, so nothing is noted.
    if (isHeldByDisk)
        return ThumbnailRepresentation{ThumbnailRepresentation::Type::icon, QImage(), true};
    if (!rendered) return std::nullopt;
    const QImage& image = *rendered;
    const bool shareable = !cache::holds(path);
    if (image.isNull()) {
        if (shareable) {
            QImage marker(1, 1, QImage::Format_ARGB32);
            marker.fill(Qt::transparent);
            store(marker, cache::failurePath(uri), uri, *stamp, type.preferredMimeType());
        }
        return std::nullopt;
    }
    if (shareable)
        store(fittedTo(image, cache::pixels(stored)), cache::thumbnailPath(uri, stored), uri,
              *stamp, type.preferredMimeType());
    return ThumbnailRepresentation{ThumbnailRepresentation::Type::thumbnail,
                                   fittedTo(image, pixelSide)};
}

} // namespace ovra
