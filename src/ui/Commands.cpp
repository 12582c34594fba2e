/*
 * Helpers behind app commands: they step the folder path back one level, step a volume by tenths
 * within 0 to 1, choose the files a copy-text command covers, and turn paths into file items.
 */
#include "Commands.h"

#include "library/AppState.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace ovra::Commands {

namespace {

constexpr double kVolumeStep = 0.1;

// Rounds to hundredths so repeated steps do not drift (0.3 minus 0.1 gives 0.2, not 0.19999…),
// then clamps, so 0.95 stepped up gives 1.05 and is kept at 1.0.
double settled(double volume)
{
    return std::clamp(std::round(volume * 100.0) / 100.0, 0.0, 1.0);
}

} // namespace

void back(AppState& state)
{
    QStringList path = state.folderPath();
    if (path.isEmpty()) return;
    path.removeLast();
    state.setFolderPath(path);
}

double volumeUp(double volume)
{
    return settled(volume + kVolumeStep);
}

double volumeDown(double volume)
{
    return settled(volume - kVolumeStep);
}

// The preview comes first, then the selection, then the focused item; the result is empty when
// none applies.
CopyTextTargets copyTextTargets(const AppState& state)
{
    if (const std::optional<FileItem> preview = state.previewItem()) return {{*preview}, {}};
    if (const QSet<QString> selected = state.selectedFiles(); !selected.isEmpty()) {
        QStringList paths(selected.cbegin(), selected.cend());
        // A set has no order of its own; the files' order makes the copied
        // text's order the same on every run.
        paths.sort();
        return {{}, paths};
    }
    if (const std::optional<FileItem> focused = state.focusedItem()) return {{*focused}, {}};
    return {};
}

QList<FileItem> readItems(const QStringList& paths)
{
    QList<FileItem> items;
    for (const QString& path : paths)
        if (std::optional<FileItem> item = FileItem::fromPath(path)) items.append(std::move(*item));
    return items;
}

} // namespace ovra::Commands
