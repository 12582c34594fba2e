/*
 * Runs the preview's file reads on background pools and hands back futures: scaled pictures on the
 * thumbnails pool, the head of a text file on the files pool.
 */
#include "PreviewContent.h"

#include "pictures/ScaledImageReader.h"
#include "platform/Background.h"
#include "platform/UserFile.h"

#include <algorithm>
#include <optional>

namespace ovra::PreviewContent {

QFuture<QImage> image(const QString& path, int maxSide)
{
    return background::run(background::Pool::thumbnails,
                           [path, maxSide] { return readScaledImage(path, maxSide); });
}

QFuture<ScaledImage> fittedImage(const QString& path, const QSize& box)
{
    return background::run(background::Pool::thumbnails, [path, box] {
        // The picture is read with the box's longer side as the limit, then scaled down if still
        // over either side. For an 800×600 box, a 1000×4000 picture read as 200×800 ends as
        // 150×600.
        ScaledImage read = readScaled(path, std::max(box.width(), box.height()));
        const QImage& image = read.image;
        if (!image.isNull() && (image.width() > box.width() || image.height() > box.height()))
            read.image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return read;
    });
}

QString decodeTextHead(const QByteArray& bytes, bool wasCut)
{
    qsizetype end = bytes.size();
    if (wasCut) {
        // Step back over the continuation bytes of a character the cut split.
        qsizetype start = end;
        // Continuation bytes look like 10xxxxxx, at most three. When a lead byte of 0xC0 or above
        // precedes them, it and they are dropped, so a head cut after C3, or after E2 82, loses
        // those bytes.
        while (start > 0 && (uchar(bytes.at(start - 1)) & 0xc0) == 0x80 && end - start < 3)
            --start;
        if (start > 0 && uchar(bytes.at(start - 1)) >= 0xc0) end = start - 1;
    }
    QString text = QString::fromUtf8(bytes.constData(), end);
    // A NUL ends a line early in the text view; show it as the replacement mark.
    text.replace(QChar(0), QChar(QChar::ReplacementCharacter));
    return text;
}

QFuture<QString> textHead(const QString& path)
{
    return background::run(background::Pool::files, [path] {
        const std::optional<UserFile> file = UserFile::open(path);
        if (!file) return QString();
        bool wasCut = false;
        const QByteArray head = file->readHead(kTextHeadBytes, &wasCut);
        return decodeTextHead(head, wasCut);
    });
}

} // namespace ovra::PreviewContent
