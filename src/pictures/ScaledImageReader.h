#pragma once

#include <QImage>
#include <QString>

class QIODevice;

namespace ovra {

class UserFile;

// A picture read at a reduced size, or why there is none.
struct ScaledImage {
    QImage image; // null when there is nothing to show
    // Refused from its header: decoding it would take more than the limits
    // allow (DecodeCost.h), whatever the file holds past the header.
    bool isTooLarge = false;
};

// Reads the picture at the device's position scaled down to fit a square of
// `maxSide` pixels (never enlarged) and turned upright as its EXIF
// orientation says. It decodes no more than it must: formats that can decode
// at a reduced size (JPEG, SVG) do so, and a picture whose decoder would hold
// more than the limits allow is refused from its header, so a header
// claiming a huge size costs nothing. The image is null when the device holds
// no picture Qt can read. Safe on any thread. The helpers decode through it
// every picture the user did not open (thumbnails, the look-alike scan, text
// recognition), each from the file the app handed them; the app itself only
// one the user opens, as an image viewer would, under the same limits.
ScaledImage readScaled(QIODevice& device, int maxSide);
// The same for a user's file, read without touching its access time.
ScaledImage readScaled(const QString& path, int maxSide);
// The same for a file already open (a helper's, handed by the app).
ScaledImage readScaled(const UserFile& file, int maxSide);
// The picture alone.
QImage readScaledImage(const QString& path, int maxSide);
QImage readScaledImage(const UserFile& file, int maxSide);

} // namespace ovra
