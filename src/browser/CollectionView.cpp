/*
 * Shows one smart collection or file category as a file browser fed by the library store's cached
 * results. The constructor routes the store's collection and loading signals to showResult, which
 * rebuilds the browser's input from the cached result, and the app state's refresh token to load,
 * which asks the store to load this item. showResult runs before load, so the browser gets its
 * title, empty state and spinner at once, before any answer arrives.
 */
#include "CollectionView.h"

#include "FileBrowser.h"
#include "library/AppState.h"
#include "library/Fmt.h"
#include "library/LibraryStore.h"
#include "ui/AppContext.h"

#include <QLocale>
#include <QVBoxLayout>

#include <optional>
#include <utility>

namespace ovra {

// Counts use the default locale's grouping, e.g. 2500 in an English locale gives "2,500 items · "
// plus the formatted total size, while exactly 1 gives " item".
QString collectionSubtitle(const SpotlightResult& result)
{
    const QString noun =
        result.totalCount == 1 ? QStringLiteral(" item") : QStringLiteral(" items");
    return QLocale().toString(qint64(result.totalCount)) + noun + QStringLiteral(" · ") +
           Fmt::bytes(result.totalSize);
}

// Smart collections and categories each get their own symbol; any other item, or a value the
// switches do not list, falls through to the tray.
QString collectionSymbol(const SidebarItem& item)
{
    if (const SmartCollection* smart = item.as<SmartCollection>()) {
        switch (*smart) {
        case SmartCollection::recents: return QStringLiteral("clock");
        case SmartCollection::large: return QStringLiteral("externaldrive");
        case SmartCollection::screenshots: return QStringLiteral("camera.viewfinder");
        }
    }
    if (const FileCategory* category = item.as<FileCategory>()) {
        switch (*category) {
        case FileCategory::images: return QStringLiteral("photo");
        case FileCategory::videos: return QStringLiteral("play.rectangle");
        case FileCategory::music: return QStringLiteral("music.note");
        case FileCategory::documents: return QStringLiteral("doc.text");
        case FileCategory::archives: return QStringLiteral("archivebox");
        case FileCategory::apps: return QStringLiteral("square.grid.2x2");
        case FileCategory::code: return QStringLiteral("chevron.left.forwardslash.chevron.right");
        case FileCategory::folders: return QStringLiteral("folder");
        case FileCategory::other: return QStringLiteral("doc");
        }
    }
    return QStringLiteral("tray");
}

CollectionView::CollectionView(const AppContext& context, SidebarItem item, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_item(std::move(item))
    , m_browser(new FileBrowser(context, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    m_browser->setTitle(m_item.title());

    // Without a store only the refresh token is followed, and showResult then always shows the
    // loading state.
    LibraryStore* library = m_context.library;
    if (library) {
        connect(library, &LibraryStore::collectionsChanged, this, &CollectionView::showResult);
        connect(library, &LibraryStore::loadingChanged, this, &CollectionView::showResult);
    }
    connect(m_context.state, &AppState::refreshTokenChanged, this, &CollectionView::load);
    showResult();
    load();
}

void CollectionView::showResult()
{
    const LibraryStore* library = m_context.library;
    // With no store the default iterator is never read, since hasResult also requires the store.
    const auto found = library ? library->collections().constFind(m_item)
                               : QHash<SidebarItem, SpotlightResult>::const_iterator();
    const bool hasResult = library && found != library->collections().cend();
    // The snapshot holds the items' data pointer and size, the totals and the loading flag, so
    // repeated signals that leave it equal rebuild nothing.
    const Shown shown = hasResult
                            ? Shown{found->items.constData(), found->items.size(),
                                    found->totalCount, found->totalSize, library->isLoading(m_item)}
                            : Shown{};
    if (m_shown == shown) return;
    m_shown = shown;

    BrowserInput input;
    input.showsKindFilter = false;
    input.emptyTitle = QStringLiteral("Nothing Here");
    input.emptySymbol = collectionSymbol(m_item);
    input.emptyMessage = QStringLiteral("Ovra couldn't find any ") + m_item.title().toLower() +
                         QStringLiteral(" in your home folders.");

    if (hasResult) {
        m_browser->setSubtitle(collectionSubtitle(*found));
        input.items = found->items;
        input.totalCount = found->totalCount;
        input.isLoading = library->isLoading(m_item);
    } else {
        // Nothing cached yet: the spinner shows until the first result.
        m_browser->setSubtitle(std::nullopt);
        input.isLoading = true;
    }
    m_browser->setInput(std::move(input));
}

void CollectionView::load()
{
    // Keyed like the screen's task: a new collection or a raised token loads
    // again; the same key asks nothing. The load is the store's and outlives
    // this screen.
    const qint64 token = m_context.state->refreshToken().value();
    // Title plus token, e.g. "Images#3"; a raised token gives "Images#4" and loads again.
    const QString key = m_item.title() + QLatin1Char('#') + QString::number(token);
    if (key == m_loadKey) return;
    m_loadKey = key;
    // The key is recorded even without a store, so a missing store is not asked again for the same
    // key.
    if (m_context.library) m_context.library->load(m_item, token);
}

} // namespace ovra
