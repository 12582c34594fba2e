#include "PictureDecode.h"

#include "pictures/ScaledImageReader.h"

#include <QBuffer>
#include <QByteArray>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QtGlobal>

#include <clocale>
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

void prepareFonts()
{
    // The platform's plugin alone: a theme's or an input method's would reach
    // the desktop's session (its bus, its portals) and leave what it opened in
    // reach of whatever a hostile file takes over.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const char* variable :
         {"QT_QPA_PLATFORMTHEME", "QT_IM_MODULE", "QT_IM_MODULES", "QT_QPA_GENERIC_PLUGINS"})
        qunsetenv(variable);
    static int argc = 1;
    static char name[] = "ovra-extract";
    static char* argv[] = {name, nullptr};
    // Kept for the helper's life: nothing of it is taken down in the sandbox.
    new QGuiApplication(argc, argv);
    // Qt takes the user's locale for the C library too, where the helper's
    // parsers have always read numbers as C writes them: "1.5" would read as
    // 1 in a German one.
    std::setlocale(LC_ALL, "C");
    QFontDatabase::families();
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
