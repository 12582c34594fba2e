#pragma once

#include "RawImage.h"
#include "platform/content/ExtractHelper.h"
#include "platform/content/ExtractProtocol.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace ovra::HelperPicture {

// A picture drawn or decoded by an `ovra-extract` helper: the thumbnails of
// videos, PDFs and picture files, and the pictures the look-alike scan
// describes, so that no decoder runs on a file the user did not open in the app.

// One file's part of a Picture request: `kind`, no side over `maxSide` pixels.
QByteArray request(content::protocol::PictureKind kind, const QString& path, int maxSide);

// The picture in a helper's reply to a request for no side over `maxSide`;
// nothing when it holds none: the file has no picture that could be drawn, the
// helper crashed on it or outlasted its deadline, or the reply is malformed (a
// picture larger than asked for among them), which counts as the helper
// failing on the file.
std::optional<RawImage> fromReply(content::HelperReply reply, int maxSide);

} // namespace ovra::HelperPicture
