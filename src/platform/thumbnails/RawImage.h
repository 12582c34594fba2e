#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace ovra {

// An upright picture as the platform layer hands it over without Qt Gui: rows
// of 32-bit pixels in native byte order, `bytesPerLine` apart. Opaque, they are
// 0xffRRGGBB (what QImage calls Format_RGB32); with alpha, 0xAARRGGBB not
// premultiplied (Format_ARGB32).
struct RawImage {
    int width = 0;
    int height = 0;
    qsizetype bytesPerLine = 0;
    QByteArray pixels;
    bool hasAlpha = false;
};

} // namespace ovra
