#pragma once

#include "RawImage.h"

#include <QString>

#include <optional>

namespace ovra {

class UserFile;

// One frame near the start of a video, upright (the stream's display rotation
// applied) and with its display aspect ratio, scaled to fit a square of
// `maxSide` pixels and never enlarged. For a file whose only picture is an
// attached one (an album's cover in a song) that picture. Nothing when the file
// holds no picture or it cannot be decoded. `fileName` tells the demuxer the
// format its suffix names.
std::optional<RawImage> grabVideoFrame(const UserFile& file, const QString& fileName, int maxSide);

} // namespace ovra
