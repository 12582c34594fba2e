/*
 * Shows one folder's contents in a FileBrowser and follows AppState's folder path, whose last
 * entry is the current folder and whose empty state means the root location. follow sets the
 * title, the subtitle, the back action and the breadcrumbs, then calls list, which keys the
 * listing by folder and refresh token and runs m_lister through m_listing. apply stores the items
 * or an error message, and showInput passes them to the browser as a BrowserInput. After each
 * listing, readSources collects download sources in 512-file chunks into the shared m_sources hash
 * that the browser's source lookup reads.
 */
#include "FolderView.h"

#include "FileBrowser.h"
#include "cleanup_model/DownloadSource.h"
#include "library/AppState.h"
#include "platform/Background.h"
#include "ui/Commands.h"
#include "ui/PathText.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ovra {

namespace {

constexpr int kCrumbSpacing = 6;
constexpr int kCrumbFontSize = 11;
constexpr int kCrumbPadX = 9;
constexpr int kCrumbPadY = 4;
constexpr int kChevronSize = 8;

// A breadcrumb: the folder's name in a capsule.
class Crumb : public QAbstractButton {
public:
    Crumb(const QString& title, QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(title);
        setCursor(Qt::PointingHandCursor);
        // Unlike card titles, crumbs use the monospaced face.
        setFont(Theme::monospacedFont(kCrumbFontSize));
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // The text's advance plus kCrumbPadX on each side, and the line height plus kCrumbPadY
        // above and below.
        return {metrics.horizontalAdvance(text()) + 2 * kCrumbPadX,
                metrics.height() + 2 * kCrumbPadY};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::fill());
        const QRectF area = rect();
        // A radius of half the height rounds both ends into a capsule.
        painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
        painter.setPen(Theme::secondary());
        painter.drawText(area, Qt::AlignCenter, text());
    }
};

class Chevron : public QWidget {
public:
    explicit Chevron(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(kChevronSize + 2, kChevronSize + 2);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        Symbols::paint(painter, QStringLiteral("chevron.right"), rect(), Theme::tertiary());
    }
};

constexpr qsizetype kFilesPerChunk = 512;

// One extended-attribute read a file: a large folder's are read on several threads.
QHash<QString, QString> sourcesOf(const QList<FileItem>& items)
{
    // Ceiling division: 1000 items give (1000 + 511) / 512 = 2 chunks; no items give 0.
    const qsizetype chunkCount = (items.size() + kFilesPerChunk - 1) / kFilesPerChunk;
    // One hash per chunk, so no two chunks ever write to the same container; they are merged after
    // forEach.
    std::vector<QHash<QString, QString>> found(static_cast<size_t>(chunkCount));
    background::forEach(background::Pool::files, chunkCount, [&](qsizetype chunk) {
        // The last chunk stops at the list's end: with 1000 items, chunk 1 covers 512 to 999.
        const qsizetype end = std::min(items.size(), (chunk + 1) * kFilesPerChunk);
        for (qsizetype i = chunk * kFilesPerChunk; i < end; ++i) {
            const FileItem& item = items[i];
            // Folders are skipped, and files with no classified source are left out of the result.
            if (item.category == FileCategory::folders) continue;
            const auto source = DownloadSources::classify(DownloadSources::whereFroms(item.path));
            if (source) found[size_t(chunk)].insert(item.path, source->name);
        }
    });
    QHash<QString, QString> sources;
    for (const QHash<QString, QString>& part : found)
        sources.insert(part);
    return sources;
}

} // namespace

FolderView::FolderView(const AppContext& context, Location location, QWidget* parent, Lister lister)
    : QWidget(parent)
    , m_context(context)
    , m_location(std::move(location))
    , m_lister(std::move(lister))
    , m_browser(new FileBrowser(context, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    m_browser->setInsets(36, 22);
    // The lambda keeps a copy of the shared pointer; readSources assigns through m_sources, so the
    // lookup sees new sources without being installed again.
    std::shared_ptr<const QHash<QString, QString>> sources = m_sources;
    m_browser->setSourceLookup([sources](const FileItem& item) -> std::optional<QString> {
        const auto found = sources->constFind(item.path);
        if (found == sources->cend()) return std::nullopt;
        return *found;
    });

    AppState* state = m_context.state;
    connect(state, &AppState::folderPathChanged, this, &FolderView::follow);
    connect(state, &AppState::refreshTokenChanged, this, &FolderView::list);
    if (m_context.library)
        connect(m_context.library, &LibraryStore::diskChanged, this, &FolderView::listAgain);
    // The first call sets the title and the breadcrumbs and starts the first listing.
    follow();
}

QString FolderView::current() const
{
    const QStringList path = m_context.state->folderPath();
    // An empty path means the view stands at its root location.
    return path.isEmpty() ? m_location.path : path.last();
}

QString FolderView::title() const
{
    const QString folder = current();
    // The root shows the location's own title; deeper folders show their display name.
    return folder == m_location.path ? m_location.title : displayName(folder);
}

QString FolderView::subtitle() const
{
    return tildePath(current());
}

QString FolderView::errorMessage(FolderError error, const QString& folder)
{
    const QString name = displayName(folder);
    switch (error) {
    case FolderError::notFound:
        return QStringLiteral("The folder “") + name +
               QStringLiteral("” no longer exists. It may have been moved, renamed or deleted.");
    case FolderError::noPermission:
        return QStringLiteral("Ovra doesn't have permission to read “") + name +
               QStringLiteral("”. Check the folder's permissions, or ask its owner for access.");
    case FolderError::notAFolder:
        return QStringLiteral("“") + name + QStringLiteral("” is no longer a folder.");
    case FolderError::none:
    case FolderError::other: break;
    }
    return QStringLiteral("Ovra couldn't read “") + name + QStringLiteral("”.");
}

void FolderView::follow()
{
    const bool drilled = !m_context.state->folderPath().isEmpty();
    m_browser->setTitle(title());
    m_browser->setSubtitle(subtitle());
    AppState* state = m_context.state;
    // The same action as Go › Back, which owns the shortcut.
    m_browser->setOnBack(drilled ? std::function<void()>([state] { Commands::back(*state); })
                                 : std::function<void()>());
    // At the root there is no back action and no breadcrumb bar.
    m_browser->setAccessory(drilled ? makeBreadcrumbs() : nullptr);
    list();
}

void FolderView::list()
{
    const QString folder = current();
    // The refresh token is part of the key, so bumping it forces a new listing of the same folder,
    // for example "/a/b#3" after "/a/b#2".
    const QString key =
        folder + QLatin1Char('#') + QString::number(m_context.state->refreshToken().value());
    // Stored before the early return, so listAgain always uses the latest key.
    m_listKey = key;
    // When m_listing already holds this key, nothing restarts and the loading state stays as it
    // is.
    if (m_listing.key() == key) return;
    // The old listing stays while the new one loads. A listing may also come
    // in at once, before `run` returns.
    m_loading = true;
    showInput();
    startListing(folder, key);
}

// The list changes in place, with no loading state between: the selection and
// the scroll stay where their files do.
void FolderView::listAgain()
{
    // Before any listing has started there is nothing to refresh.
    if (!m_listing.key()) return;
    m_listing.cancel();
    // Origins given meanwhile are read again with the new listing.
    m_sourceReading.cancel();
    // The same key is reused, and m_loading is left alone, so no loading state shows.
    startListing(current(), m_listKey);
}

void FolderView::startListing(const QString& folder, const QString& key)
{
    m_listing.run(
        key, [this, folder] { return m_lister(folder); },
        [this, key](FolderListing listing) {
            apply(listing);
            // apply has already replaced m_items, which readSources copies, so the sources match
            // the new listing.
            readSources(key);
        });
}

void FolderView::readSources(const QString& key)
{
    // The From filter asks every file for its download source: those
    // extended-attribute reads happen off the GUI thread, after the listing is
    // on screen, and the filter follows when they are in.
    const QList<FileItem> items = m_items;
    m_sourceReading.run(
        key,
        [items] {
            return background::run(background::Pool::files, [items] { return sourcesOf(items); });
        },
        [this](QHash<QString, QString> sources) {
            // Skips an extra input rebuild when neither the old nor the new sources hold anything.
            if (sources.isEmpty() && m_sources->isEmpty()) return;
            *m_sources = std::move(sources);
            showInput();
        });
}

void FolderView::apply(const FolderListing& listing)
{
    if (listing.error == FolderError::none) {
        m_items = listing.items;
        m_error.reset();
        m_errorKind.reset();
    } else {
        // An error clears the old items, so the browser shows the error's empty state instead of
        // stale files.
        m_items.clear();
        m_error = errorMessage(listing.error, current());
        m_errorKind = listing.error;
    }
    m_loading = false;
    showInput();
    emit listed();
}

void FolderView::showInput()
{
    BrowserInput input;
    input.items = m_items;
    input.isLoading = m_loading;
    input.showsKindFilter = true;
    if (m_error) {
        input.emptyTitle = QStringLiteral("Can't Open Folder");
        // A missing folder shows the folder symbol; every other error shows the lock.
        input.emptySymbol = m_errorKind == FolderError::notFound ? QStringLiteral("folder")
                                                                 : QStringLiteral("lock");
        input.emptyMessage = *m_error;
    } else {
        input.emptyTitle = QStringLiteral("Empty Folder");
        input.emptySymbol = QStringLiteral("folder");
        input.emptyMessage = QStringLiteral("There's nothing in this folder yet.");
    }
    m_browser->setInput(std::move(input));
}

QWidget* FolderView::makeBreadcrumbs()
{
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kCrumbSpacing);
    AppState* state = m_context.state;
    auto* root = new Crumb(m_location.title, bar);
    // The root crumb clears the path, which returns to the location itself.
    connect(root, &QAbstractButton::clicked, this, [state] { state->setFolderPath({}); });
    row->addWidget(root, 0, Qt::AlignVCenter);
    const QStringList path = state->folderPath();
    for (qsizetype n = 0; n < path.size(); ++n) {
        row->addWidget(new Chevron(bar), 0, Qt::AlignVCenter);
        auto* crumb = new Crumb(displayName(path[n]), bar);
        connect(crumb, &QAbstractButton::clicked, this,
                [state, n] { state->setFolderPath(state->folderPath().mid(0, n + 1)); });
        row->addWidget(crumb, 0, Qt::AlignVCenter);
    }
    // The stretch keeps the crumbs packed to the left.
    row->addStretch(1);
    return bar;
}

} // namespace ovra
