#pragma once

#include <QByteArray>
#include <QSize>
#include <QtGlobal>

class QIODevice;

namespace ovra {

// The limits every decode of a picture is held to, in the app and in the
// helpers alike, judged from the picture's header before any pixel is decoded.

// A whole picture of this many pixels (a 40-megapixel photo, 160 MB as 32-bit
// pixels) is the most we decode at once to scale it down; a JPEG counts at the
// eighth of each side libjpeg can decode it at.
inline constexpr qint64 kMaxDecodedPixels = 40'000'000;
// Qt's own ceiling on any one image it allocates while reading, in megabytes:
// the guard for formats that cannot tell their size before decoding.
inline constexpr int kAllocationLimitMegabytes = 256;
// The most a decoder may hold for one picture: no more than Qt lets the
// picture it makes take.
inline constexpr qint64 kMaxDecoderBytes = qint64(kAllocationLimitMegabytes) * 1024 * 1024;

// What a picture's header says of the memory its decoder will hold, beyond
// the size Qt's reader tells.
struct PictureHeader {
    enum class Kind { Other, Jpeg, Icns };
    Kind kind = Kind::Other;
    // A JPEG's frame, as its decoder reads it.
    QSize frame;
    // A JPEG that is not decoded in one sequential scan (progressive, or with
    // a first scan short of some components): libjpeg keeps every coefficient
    // of the whole image, at full size whatever the scale it decodes at.
    bool keepsWholeImage = false;
    qint64 coefficientBytes = 0;
    // An ICNS: the most Qt's reader allocates to read one entry, which it
    // takes from the file's table of contents as the table claims it.
    qint64 largestRead = 0;
};

// Reads the header of the picture at the device's position, a bounded number
// of bytes, and leaves the device where it was. Other for anything that is
// not a JPEG or an ICNS file.
PictureHeader readPictureHeader(QIODevice& device);

// The bytes decoding a picture costs, fitted into `target`: a JPEG's
// coefficients when it keeps the whole image, else the picture at the scale
// libjpeg decodes it at; what an ICNS reader asks for; any other format's
// decoded size (`size`, Qt's reading of the header; invalid when it cannot
// tell), a vector drawing's at the target. Nothing is decoded.
qint64 decodeCost(const PictureHeader& header, const QByteArray& format, QSize size, QSize target);

} // namespace ovra
