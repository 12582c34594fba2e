#pragma once

#include "platform/thumbnails/RawImage.h"

#include <optional>

namespace ovra {
class UserFile;
}

namespace ovra::extract {

// A picture file decoded as the app's thumbnails and look-alike prints take it:
// scaled to fit a square of `maxSide` pixels while decoding where the format
// can, never enlarged, upright, within the decoding limits of readScaledImage.
// Opaque pictures come as 0xffRRGGBB, others with their alpha. Nothing when the
// file is no picture Qt can read, or one past the limits.
std::optional<RawImage> decodePicture(const UserFile& file, int maxSide);

// Makes what Qt's font database needs, as the app has it: Qt Gui's
// application on the offscreen platform, with the fonts' configuration and
// caches read. A vector drawing with text draws it through that database, and
// Qt ends a process that has none. Done once as the helper starts, after the
// files it inherited are closed and before the rules close in: the fonts'
// configuration may lie in the user's own folders, which the sandbox need not
// grant, and it is read once rather than at the first drawing with text.
void prepareFonts();

// Loads every image-format plugin of Qt's and the decoders they link, as the
// first picture would: a helper does it before its first request, so that its
// reading of user files needs nothing more from the disk than the files.
void loadPictureDecoders();

} // namespace ovra::extract
