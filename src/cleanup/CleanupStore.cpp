/*
 * Holds the latest search result of each cleanup kind and keeps those results in line with files
 * being trashed. load goes through m_requests, which decides whether a run starts now; a run
 * searches the kinds one at a time in kAllCleanupKinds order on the index pool, storing each
 * result as it arrives and starting the next kind from that completion, so results appear kind by
 * kind. Paths trashed during a run are remembered and taken out of results that arrive later in
 * the same run. The byte totals count a path listed by several kinds only once.
 */
#include "CleanupStore.h"

#include "CleanupSearch.h"
#include "library/Trash.h"
#include "platform/Background.h"

#include <QPointer>

#include <cstddef>
#include <optional>
#include <utility>

namespace ovra {

// The lambda captures the index by reference, so the index must outlive the store.
CleanupStore::CleanupStore(md::MetadataIndex& index, Trash* trash, QObject* parent)
    : CleanupStore(
          [&index](CleanupKind kind, const QStringList& scopes) {
              return CleanupSearch::run(index, kind, scopes);
          },
          trash, parent)
{
}

CleanupStore::CleanupStore(Search search, Trash* trash, QObject* parent)
    : CleanupSummary(parent)
    , m_search(std::move(search))
{
    // Trash calls remove with the paths it moved to the Trash.
    if (trash) trash->registerStore(this, [this](const QSet<QString>& paths) { remove(paths); });
}

CleanupStore::~CleanupStore() = default;

QFuture<void> CleanupStore::load(const QStringList& scopes, qint64 token)
{
    bool startNow = false;
    // m_requests decides whether a run starts now; waiters are released by finishWaiters once no
    // further run is queued.
    QFuture<void> done = m_requests.ask(scopes, token, startNow);
    if (startNow) start(scopes, token);
    return done;
}

void CleanupStore::start(const QStringList& scopes, qint64 token)
{
    m_requests.started(token);
    m_trashedDuringLoad.clear();
    setLoading(true);
    searchFrom(0, scopes, token);
}

void CleanupStore::searchFrom(int index, const QStringList& scopes, qint64 token)
{
    // Past the last kind, the run is over.
    if (index >= int(kAllCleanupKinds.size())) return finish(token);
    const CleanupKind kind = kAllCleanupKinds[std::size_t(index)];
    // Captures copies of the search function and scopes, so the worker never touches the store.
    const auto searching = m_tasks.run(background::Pool::index, [search = m_search, kind, scopes] {
        return search(kind, scopes);
    });
    // Each kind's completion starts the next one, so only one search is in flight at a time.
    background::then(searching, this,
                     [this, index, scopes, token, kind](const SpotlightResult& result) {
                         store(kind, result);
                         searchFrom(index + 1, scopes, token);
                     });
}

void CleanupStore::finish(qint64 token)
{
    m_trashedDuringLoad.clear();
    // A queued request starts right away; loading stays true across chained runs, and
    // setLoading(true) in start is then a no-op.
    if (const auto next = m_requests.ended(token)) return start(next->scopes, next->token);
    setLoading(false);
    m_requests.finishWaiters();
}

void CleanupStore::setLoading(bool loading)
{
    // Repeated calls with the same value emit nothing.
    if (m_loading == loading) return;
    m_loading = loading;
    emit loadingChanged();
    emit changed();
}

void CleanupStore::store(CleanupKind kind, SpotlightResult result)
{
    // E.g. 10 items with 2 already trashed (3 MB in all): totalCount drops by 2 and totalSize by 3
    // MB.
    if (!m_trashedDuringLoad.isEmpty()) {
        const qsizetype before = result.items.size();
        qint64 bytes = 0;
        result.items.removeIf([&](const FileItem& item) {
            if (!m_trashedDuringLoad.contains(item.path)) return false;
            bytes += item.size;
            return true;
        });
        result.totalCount -= before - result.items.size();
        result.totalSize -= bytes;
    }
    // Replaces the kind's earlier result.
    m_results.insert(kind, std::move(result));
    emit resultsChanged(kind);
    emit changed();
}

std::optional<SpotlightResult> CleanupStore::result(CleanupKind kind) const
{
    const auto found = m_results.constFind(kind);
    if (found == m_results.cend()) return std::nullopt;
    return *found;
}

qint64 CleanupStore::totalReclaimable() const
{
    return listedBytes(nullptr);
}

qint64 CleanupStore::bytesAmong(const QSet<QString>& paths) const
{
    return listedBytes(&paths);
}

// A file listed by two kinds (an old video that is also a forgotten download) adds its size only
// once; with a null filter, every listed path counts.
qint64 CleanupStore::listedBytes(const QSet<QString>* only) const
{
    qint64 total = 0;
    QSet<QString> seen;
    for (CleanupKind kind : kAllCleanupKinds) {
        const auto found = m_results.constFind(kind);
        if (found == m_results.cend()) continue;
        for (const FileItem& item : found->items) {
            if (only && !only->contains(item.path)) continue;
            if (seen.contains(item.path)) continue;
            seen.insert(item.path);
            total += item.size;
        }
    }
    return total;
}

void CleanupStore::remove(const QSet<QString>& paths)
{
    if (paths.isEmpty()) return;
    // Remembered so that kinds still to come in this run drop these paths as well.
    if (m_loading) m_trashedDuringLoad.unite(paths);
    for (CleanupKind kind : kAllCleanupKinds) {
        const auto found = m_results.find(kind);
        if (found == m_results.end()) continue;
        qsizetype removed = 0;
        qint64 bytes = 0;
        QList<FileItem> kept;
        kept.reserve(found->items.size());
        for (const FileItem& item : std::as_const(found->items)) {
            if (paths.contains(item.path)) {
                ++removed;
                bytes += item.size;
            } else {
                kept.append(item);
            }
        }
        // Kinds that lost nothing emit no signals.
        if (removed == 0) continue;
        found->items = std::move(kept);
        found->totalCount -= removed;
        found->totalSize -= bytes;
        emit resultsChanged(kind);
        emit changed();
    }
}

} // namespace ovra
