/*
 * Maps each cleanup kind to the string it is stored under and back; the reverse lookup tries every
 * kind in kAllCleanupKinds against rawValue, so the two directions stay in step.
 */
#include "CleanupKind.h"

#include <optional>

namespace ovra {

QString rawValue(CleanupKind kind)
{
    switch (kind) {
    case CleanupKind::installers: return QStringLiteral("installers");
    case CleanupKind::oldDownloads: return QStringLiteral("oldDownloads");
    case CleanupKind::oldScreenshots: return QStringLiteral("oldScreenshots");
    case CleanupKind::bigOldVideos: return QStringLiteral("bigOldVideos");
    case CleanupKind::unusedApps: return QStringLiteral("unusedApps");
    }
    // A value outside the listed kinds gives an empty string, which no lookup matches.
    return {};
}

std::optional<CleanupKind> cleanupKindFromRaw(QStringView raw)
{
    for (CleanupKind kind : kAllCleanupKinds)
        if (raw == rawValue(kind)) return kind;
    return std::nullopt;
}

} // namespace ovra
