/*
 * Holds the window's shared browsing state (sidebar selection, folder path, search text, filters,
 * sort, view mode, card size, file selection, preview, toasts and pins) and emits one change
 * signal per field. Every setter goes through `store`, so a signal fires only when the new value
 * differs from the old. View mode, card size and pins are read from the settings store at
 * construction and written back on every set. The clock supplies the time for list options and the
 * delayed task that clears toasts. Actions such as `select`, `openFolder`, `stepPreview` and
 * `togglePin` call several setters in turn, so one action can emit several signals in that order.
 */
#include "AppState.h"

#include "SearchText.h"
#include "platform/PathKey.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace ovra {

namespace {

// Stores the new value whatever happens, and says whether readers must hear of it.
template <typename T> bool store(T& field, T value)
{
    // Negating `==` means T only needs `operator==`. FileItem compares by path alone, so an item
    // re-read under the same path is stored with its new fields but reports no change.
    const bool changed = !(field == value);
    field = std::move(value);
    return changed;
}

// The display name of a folder as the sidebar titles it.
QString displayName(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    const QString name = QFileInfo(clean).fileName();
    // The root has no last component: "/" cleans to "/", its fileName is empty, and the folder is
    // titled "/".
    return name.isEmpty() ? clean : name;
}

bool isFolder(const FileItem& item)
{
    return item.category == FileCategory::folders;
}

} // namespace

AppState::Toast AppState::Toast::make(QString message, QString symbol, bool sticky)
{
    return {QUuid::createUuid(), std::move(message), std::move(symbol), sticky};
}

// Delegates with `SettingsStore::inMemory()` as the store.
AppState::AppState(Clock clock, QObject* parent)
    : AppState(SettingsStore::inMemory(), std::move(clock), parent)
{
}

AppState::AppState(SettingsStore settings, Clock clock, QObject* parent)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_settings(std::move(settings))
{
    // Either part of the clock may be left empty by the caller. An empty `now` would make
    // `listOptions` call an empty std::function, which throws.
    if (!m_clock.now) m_clock.now = [] { return QDateTime::currentDateTime(); };
    if (!m_clock.after) {
        m_clock.after = [this](std::chrono::milliseconds delay, std::function<void()> task) {
            // With `this` as the timer's context, a pending task is dropped if the state is
            // destroyed first.
            QTimer::singleShot(delay, this, std::move(task));
        };
    }
    // Runs after the clock is complete. It assigns the fields directly, so nothing is emitted at
    // construction.
    readSettings();
}

AppState::~AppState() = default;

void AppState::readSettings()
{
    // A missing key and text that names no view mode both end in grid; card size falls back to
    // medium the same way.
    m_viewMode = viewModeFromRaw(m_settings.text(SettingsKey::viewMode).value_or(QString()))
                     .value_or(ViewMode::grid);
    m_cardSize = cardSizeFromRaw(m_settings.text(SettingsKey::cardSize).value_or(QString()))
                     .value_or(CardSize::medium);
    // Pins are written as absolute paths. Anything else in the list (a number,
    // an empty entry, a value of another type) was not written by the app and
    // names no folder; it is passed over, and the other pins stay.
    for (const QString& path : m_settings.textList(SettingsKey::pinned).value_or(QStringList()))
        if (QDir::isAbsolutePath(path)) m_pinned.append(pathKey(path));
}

void AppState::setSelection(std::optional<SidebarItem> selection)
{
    if (store(m_selection, std::move(selection))) emit selectionChanged();
}

void AppState::setFolderPath(QStringList folderPath)
{
    if (store(m_folderPath, std::move(folderPath))) emit folderPathChanged();
}

void AppState::setSearchText(QString searchText)
{
    // The text is capped before the comparison, so both the change test and the stored value use
    // the capped form.
    if (store(m_searchText, cappedSearchText(std::move(searchText)))) emit searchTextChanged();
}

void AppState::setKindFilter(std::optional<FileCategory> kindFilter)
{
    if (store(m_kindFilter, kindFilter)) emit kindFilterChanged();
}

void AppState::setDateFilter(DateFilter dateFilter)
{
    if (store(m_dateFilter, dateFilter)) emit dateFilterChanged();
}

void AppState::setSizeFilter(SizeFilter sizeFilter)
{
    if (store(m_sizeFilter, sizeFilter)) emit sizeFilterChanged();
}

void AppState::setSourceFilter(std::optional<QString> sourceFilter)
{
    if (store(m_sourceFilter, std::move(sourceFilter))) emit sourceFilterChanged();
}

void AppState::setSidebarCollapsed(bool sidebarCollapsed)
{
    if (store(m_sidebarCollapsed, sidebarCollapsed)) emit sidebarCollapsedChanged();
}

void AppState::setViewMode(ViewMode viewMode)
{
    if (store(m_viewMode, viewMode)) emit viewModeChanged();
    // Written even when nothing changed, so the settings always hold the current mode.
    m_settings.setText(SettingsKey::viewMode, rawValue(m_viewMode));
}

void AppState::setCardSize(CardSize cardSize)
{
    if (store(m_cardSize, cardSize)) emit cardSizeChanged();
    m_settings.setText(SettingsKey::cardSize, rawValue(m_cardSize));
}

void AppState::setSortKey(SortKey sortKey)
{
    if (store(m_sortKey, sortKey)) emit sortKeyChanged();
}

void AppState::setAscending(bool ascending)
{
    if (store(m_ascending, ascending)) emit ascendingChanged();
}

void AppState::setSelectedFiles(QSet<QString> selectedFiles)
{
    if (store(m_selectedFiles, std::move(selectedFiles))) emit selectedFilesChanged();
}

void AppState::setFocusedItem(std::optional<FileItem> focusedItem)
{
    if (store(m_focusedItem, std::move(focusedItem))) emit focusedItemChanged();
}

void AppState::setShowInspector(bool showInspector)
{
    if (store(m_showInspector, showInspector)) emit showInspectorChanged();
}

void AppState::setPreviewItem(std::optional<FileItem> previewItem)
{
    if (store(m_previewItem, std::move(previewItem))) emit previewItemChanged();
}

void AppState::setPreviewList(QList<FileItem> previewList)
{
    if (store(m_previewList, std::move(previewList))) emit previewListChanged();
}

void AppState::setRefreshToken(RefreshToken refreshToken)
{
    if (store(m_refreshToken, refreshToken)) emit refreshTokenChanged();
}

void AppState::setFocusSearchToken(int focusSearchToken)
{
    if (store(m_focusSearchToken, focusSearchToken)) emit focusSearchTokenChanged();
}

void AppState::setToast(std::optional<Toast> toast)
{
    if (!store(m_toast, std::move(toast))) return;
    // Only a non-sticky toast gets a timer. A sticky one stays until another toast or nullopt
    // replaces it. An unchanged toast returns above and starts no second timer.
    if (m_toast && !m_toast->sticky) scheduleToastClearing(*m_toast);
    emit toastChanged();
}

// Each showing keeps its own clock: when it runs out, the toast goes only if it
// is still the very one that started it, so a newer toast always gets its full
// time and a sticky replacement stays.
void AppState::scheduleToastClearing(const Toast& toast)
{
    // The toast is captured by copy because m_toast may hold another toast by the time the timer
    // fires.
    m_clock.after(kToastLifetime, [this, toast] {
        if (m_toast == toast) setToast(std::nullopt);
    });
}

void AppState::setPinned(QStringList pinned)
{
    if (store(m_pinned, std::move(pinned))) emit pinnedChanged();
    // Persisted on every call, changed or not, as with view mode and card size.
    m_settings.setTextList(SettingsKey::pinned, m_pinned);
}

bool AppState::isSearching() const
{
    // Only text that `trimmedSearchText` leaves non-empty counts as a search.
    return !trimmedSearchText(m_searchText).isEmpty();
}

bool AppState::filtersActive() const
{
    return listOptions().filtersActive();
}

ListOptions AppState::listOptions() const
{
    // `now` is read on each call, so date filters are measured from the moment the options are
    // built, and two calls can differ.
    return {m_kindFilter, m_dateFilter, m_sizeFilter, m_sourceFilter,
            m_sortKey,    m_ascending,  m_clock.now()};
}

void AppState::setSort(SortKey key)
{
    // Choosing the current key again only flips the direction; for example, name ascending becomes
    // name descending. A new key starts at that key's default direction.
    if (key == m_sortKey) {
        setAscending(!m_ascending);
        return;
    }
    setSortKey(key);
    setAscending(defaultAscending(key));
}

void AppState::select(const FileItem& file, Qt::KeyboardModifiers modifiers)
{
    QSet<QString> selected = m_selectedFiles;
    // Control toggles the clicked path within the existing set. Without it, the selection becomes
    // that one path.
    if (modifiers.testFlag(Qt::ControlModifier)) {
        if (!selected.remove(file.path)) selected.insert(file.path);
    } else {
        selected = {file.path};
    }
    const bool isSelected = selected.contains(file.path);
    setSelectedFiles(std::move(selected));
    // Focus follows the clicked item only while it stays selected. A control-click that removes it
    // clears focus even if other paths remain selected.
    setFocusedItem(isSelected ? std::optional(file) : std::nullopt);
}

QList<FileItem> AppState::targets(const FileItem& file, const QList<FileItem>& list) const
{
    // An unselected item or a lone selection acts on itself alone. Otherwise the result is every
    // selected item present in list, in list order: with {a, b, c} selected and list [c, a, x],
    // acting on a gives [c, a].
    if (!m_selectedFiles.contains(file.path) || m_selectedFiles.size() < 2) return {file};
    QList<FileItem> selected;
    for (const FileItem& item : list)
        if (m_selectedFiles.contains(item.path)) selected.append(item);
    return selected;
}

void AppState::preview(const FileItem& file, const QList<FileItem>& list)
{
    QList<FileItem> files;
    // Folders are left out, so stepping through the preview passes only files.
    for (const FileItem& item : list)
        if (!isFolder(item)) files.append(item);
    setPreviewList(std::move(files));
    setPreviewItem(file);
}

void AppState::stepPreview(int step)
{
    if (!m_previewItem) return;
    // indexOf matches by path through FileItem's `==`. An item that is not in the list (a folder,
    // for instance) makes stepping do nothing.
    const qsizetype position = m_previewList.indexOf(*m_previewItem);
    if (position < 0) return;
    const qsizetype next = position + step;
    // There is no wrap-around: in a list of 3 at position 2, a step of +1 gives 3 and nothing
    // changes.
    if (next < 0 || next >= m_previewList.size()) return;

    const FileItem file = m_previewList.at(next);
    setPreviewItem(file);
    // Selection and focus follow the previewed file, so the list shows the same item the preview
    // does.
    setSelectedFiles({file.path});
    setFocusedItem(file);
}

void AppState::openFolder(const QString& path)
{
    // Inside a Location and not searching, the folder is appended to the current path. Otherwise
    // the search is cleared and the sidebar selects the folder as a new location.
    const Location* location = m_selection ? m_selection->as<Location>() : nullptr;
    if (location && !isSearching()) {
        setFolderPath(m_folderPath + QStringList{path});
    } else {
        setSearchText(QString());
        setSelection(SidebarItem::location({path, displayName(path), QStringLiteral("folder")}));
    }
    // Done on both branches, since the old selection names paths from the previous listing.
    setSelectedFiles({});
    setFocusedItem(std::nullopt);
}

void AppState::togglePin(const QString& path)
{
    QStringList pins = m_pinned;
    // Exact string match. A present path is removed, and any other path is appended after the
    // existing pins.
    const qsizetype position = pins.indexOf(path);
    if (position >= 0)
        pins.removeAt(position);
    else
        pins.append(path);
    // `setPinned` also writes the list to the settings.
    setPinned(std::move(pins));
}

} // namespace ovra
