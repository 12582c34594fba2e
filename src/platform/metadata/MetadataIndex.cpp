/*
 * Implements MetadataIndex as a thin front over IndexStore, which owns the options, the current
 * tables, their persistence and the scopes that keep the tables in step with the disk. A query
 * first makes sure its scopes are walked, refreshes when the scopes ask for it, and then evaluates
 * over one snapshot of the tables. `itemAtPath` answers a single file from a current table entry,
 * or else from statx, the file's type, the recently-used list, its download origins and a content
 * read. `documentStamps` and `stats` scan a snapshot. The first store made also fixes the
 * allocator's thresholds for the process.
 */
#include "MetadataIndex.h"

#include "../EntryIdentity.h"
#include "../FileTime.h"
#include "../PathKey.h"
#include "../UniformType.h"
#include "../XdgPaths.h"
#include "../content/ContentIndex.h"
#include "IndexPersistence.h"
#include "IndexQuery.h"
#include "IndexScopes.h"
#include "IndexState.h"

#include <QFile>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace ovra::md {
namespace {

// Left to itself, the allocator raises its thresholds after the first large
// array is freed (a walk frees many) until it keeps up to 64 MB free at the top
// of every thread's heap for good. Fixed thresholds keep arrays of up to 32 MB
// (a query's hits) on the heap for reuse, and give back what lies free above
// 8 MB once a walk's arrays and the attribute cache go.
void keepFreedMemoryReturnable()
{
    // A function-local static is initialised once, and thread-safely, so mallopt runs once per
    // process however many indexes are made.
    static const bool once = [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 8 << 20);
        return true;
    }();
    (void)once;
}

MetadataIndex::Options withDefaults(MetadataIndex::Options options)
{
    keepFreedMemoryReturnable();
    // Empty paths and a non-positive thread count are replaced; the other options pass through
    // unchanged.
    if (options.cacheDir.isEmpty()) options.cacheDir = xdg::appCacheDir();
    if (options.recentlyUsedFile.isEmpty())
        options.recentlyUsedFile = xdg::dataHome() + QStringLiteral("/recently-used.xbel");
    if (options.threads <= 0) options.threads = int(std::thread::hardware_concurrency());
    return options;
}

} // namespace

// The index's parts: the tables as they are now, what is kept on disk, the
// scopes kept in step with the disk, and the queries over them.
class IndexStore {
public:
    // Members are initialised in declaration order, and persistence and scopes take m_tables and
    // fields of m_options, so those two must stay declared above them.
    explicit IndexStore(MetadataIndex::Options options)
        : m_options(withDefaults(std::move(options)))
        , m_persistence(m_options.cacheDir, m_options.persistCache, m_tables,
                        m_options.readsSavedLater)
        , m_scopes(m_tables, m_persistence, m_options.recentlyUsedFile, m_options.threads,
                   m_options.watchLimit, m_options.beforeCatchUp, m_options.afterFirstWalk,
                   m_options.stallRetry, m_options.helpers)
    {
    }

    IndexScopes& scopes() { return m_scopes; }
    IndexPersistence& persistence() { return m_persistence; }
    int threadCount() const { return m_options.threads; }

    MetadataIndex::Results query(const Query& query, const QStringList& scopes,
                                 std::optional<Attr> sortKey, std::size_t maxResults,
                                 const std::function<bool()>& isCancelled, bool ordered)
    {
        if (!query.isValid()) return {};
        // Both steps may block: a walk of uncovered scopes, then a refresh. The snapshot is taken
        // only afterwards, so the query sees what they produced.
        m_scopes.ensureScopes(scopes);
        if (m_scopes.needsRefreshBeforeQuery()) m_scopes.refresh();
        // The evaluator holds its own snapshot, so a refresh that publishes new tables meanwhile
        // does not change this answer; a null content index is passed through as is.
        return IndexQuery(m_tables.snapshot(), m_options.threads, m_options.contentIndex.get())
            .run(query, scopes, sortKey, maxResults, isCancelled, ordered);
    }

    std::optional<Item> itemAtPath(const QString& path);
    std::vector<content::FileStamp> documentStamps() const;
    MetadataIndex::Stats stats() const;

private:
    MetadataIndex::Options m_options;
    CurrentTables m_tables;
    IndexPersistence m_persistence;
    // Last: its follower's thread works on everything above.
    IndexScopes m_scopes;
};

std::optional<Item> IndexStore::itemAtPath(const QString& rawPath)
{
    const QString path = pathKey(rawPath);
    if (path.isEmpty()) return std::nullopt;
    const QByteArray local = QFile::encodeName(path);
    // A path that does not survive encoding to the local file-name form and back cannot be named
    // on disk as given, so it gets no item.
    if (QFile::decodeName(local) != path) return std::nullopt;
    // Hidden paths are judged below the home folder when the file is inside it.
    const QString home = pathKey(xdg::home());
    // With home /home/u, /home/u/.config/x leaves ".config/x" and is hidden, while a dot-folder
    // above home does not hide files inside home; outside home, /opt/.x/y leaves "opt/.x/y", also
    // hidden.
    const QString relative = pathIsInside(path, home) ? pathBelow(path, home) : path.mid(1);
    for (const QStringView part : QStringView(relative).split(u'/', Qt::SkipEmptyParts))
        if (part.startsWith(u'.')) return std::nullopt;

    struct statx st {};
    // AT_SYMLINK_NOFOLLOW stats a symbolic link itself, which then fails the
    // folder-or-regular-file test below.
    if (statx(AT_FDCWD, local.constData(), AT_SYMLINK_NOFOLLOW,
              STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_ATIME | STATX_CTIME |
                  STATX_BTIME | STATX_INO,
              &st) != 0)
        return std::nullopt;

    // A current entry of the table answers without reading the file again.
    auto state = m_tables.snapshot();
    // The table entry is trusted only when size, modification time and inode all still match what
    // statx reports; any difference reads the file afresh.
    if (const Table* table = coveringTable(*state, path); table && table->rootFolder != kNone) {
        const std::uint32_t entry = table->find(local.toStdString());
        if (entry != kNone) {
            const Entry& e = table->entries[entry];
            if (e.size == std::int64_t(st.stx_size) &&
                e.modified == fileTimeSeconds(st.stx_mtime) && e.inode == st.stx_ino)
                return itemFromEntry(*table, entry);
        }
    }

    const bool isFolder = S_ISDIR(st.stx_mode);
    if (!isFolder && !S_ISREG(st.stx_mode)) return std::nullopt;
    Item item;
    item.path = path;
    // The name is the last path component, except for the root, which keeps "/".
    item.fsName = path == QStringLiteral("/") ? path : path.section(u'/', -1);
    if (!isFolder) item.fsSize = std::int64_t(st.stx_size);
    item.contentChangeDate = fileTimeSeconds(st.stx_mtime);
    item.creationDate = fileCreationSeconds(st);
    item.contentCreationDate = item.creationDate;
    item.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    item.inode = st.stx_ino;
    // The handle is derived from the same statx result, so it describes the entry just checked.
    const EntryHandle handle = entryHandleAt(AT_FDCWD, local.constData(), st);
    item.handle = handle.digest;
    item.mount = handle.mount;
    item.isDirectory = isFolder;
    const UniformType type = isFolder ? UniformType::folder() : UniformType::forFile(path);
    if (type.isValid()) {
        item.contentType = type.identifier();
        item.uniformType = type;
        item.contentTypeTree = type.tree();
    }
    if (!isFolder) {
        const double accessed = fileTimeSeconds(st.stx_atime);
        // An access time counts as a use only when it lies more than kUsedAfterWriteSeconds after
        // the last write, so the access made by the write itself is not taken for a use.
        if (accessed > *item.contentChangeDate + kUsedAfterWriteSeconds)
            item.lastUsedDate = accessed;
        // The recently-used file is read on every call; when both sources have a date, the later
        // one wins.
        const auto recent = readRecentlyUsed(m_options.recentlyUsedFile);
        if (auto it = recent.find(path); it != recent.end())
            item.lastUsedDate =
                item.lastUsedDate ? std::max(*item.lastUsedDate, it.value()) : it.value();
        item.whereFroms = readWhereFroms(local);
        if (ContentReader::needsRead(type)) {
            const ContentAttributes c = ContentReader::read(path, type);
            applyContent(item, c);
            // A screen capture is either reported by the content read, or an image whose file name
            // looks like a screenshot.
            item.isScreenCapture = c.isScreenCapture || (type.conforms(UniformType::image()) &&
                                                         isScreenshotFileName(*item.fsName));
        }
    }
    return item;
}

// Lists the files a text reader can handle, leaving out folders, noise entries and entries
// forgotten since the snapshot; each stamp carries the path, size and modification time.
std::vector<content::FileStamp> IndexStore::documentStamps() const
{
    std::vector<content::FileStamp> stamps;
    auto state = m_tables.snapshot();
    // Built from the same snapshot, so its table and entry indices match those of the loops below.
    const ForgottenEntries forgotten(*state);
    for (std::uint32_t table = 0; table < state->tables.size(); ++table) {
        const auto& t = state->tables[table];
        for (std::uint32_t i = 0; i < t->entries.size(); ++i) {
            const Entry& e = t->entries[i];
            if (e.isFolder() || (e.flags & IsNoise) || forgotten.contains(table, i)) continue;
            const std::string_view name = t->name(e);
            // The format is judged by the file name alone; names without a text format are
            // skipped.
            if (content::textFormatForFileName(QString::fromUtf8(
                    name.data(), qsizetype(name.size()))) == content::TextFormat::None)
                continue;
            stamps.push_back({t->path(i), e.size, e.modified});
        }
    }
    return stamps;
}

// Counts every entry of every table in one snapshot, noise and forgotten entries included, and
// sums each table's memory.
MetadataIndex::Stats IndexStore::stats() const
{
    MetadataIndex::Stats s;
    auto state = m_tables.snapshot();
    for (const auto& t : state->tables) {
        for (const Entry& e : t->entries)
            (e.isFolder() ? s.folders : s.files)++;
        s.memoryBytes += t->memoryBytes();
    }
    s.contentReads = m_tables.contentReads();
    return s;
}

MetadataIndex::MetadataIndex()
    : MetadataIndex(Options{})
{
}

MetadataIndex::MetadataIndex(Options options)
    : m_store(std::make_unique<IndexStore>(std::move(options)))
{
}

// Defined here, where IndexStore is a complete type, because the unique_ptr's deleter needs its
// definition.
MetadataIndex::~MetadataIndex() = default;

// Each public member only forwards to the store, its scopes or its persistence; MetadataIndex
// holds no other state.
void MetadataIndex::ensureScopes(const QStringList& scopes)
{
    m_store->scopes().ensureScopes(scopes);
}

void MetadataIndex::waitForCache()
{
    m_store->scopes().waitForCache();
}

void MetadataIndex::startReading()
{
    m_store->persistence().startReading();
}

void MetadataIndex::refresh()
{
    m_store->scopes().refresh();
}

void MetadataIndex::forget(const QStringList& paths)
{
    m_store->scopes().forget(paths);
}

void MetadataIndex::stop()
{
    m_store->scopes().stop();
}

void MetadataIndex::shutDown()
{
    m_store->scopes().shutDown();
}

MetadataIndex::ChangeHandlerId MetadataIndex::addChangeHandler(std::function<void()> handler)
{
    return m_store->scopes().addChangeHandler(std::move(handler));
}

void MetadataIndex::removeChangeHandler(ChangeHandlerId id)
{
    m_store->scopes().removeChangeHandler(id);
}

MetadataIndex::Results MetadataIndex::query(const Query& query, const QStringList& scopes,
                                            std::optional<Attr> sortKey, std::size_t maxResults,
                                            const std::function<bool()>& isCancelled, bool ordered)
{
    return m_store->query(query, scopes, sortKey, maxResults, isCancelled, ordered);
}

std::optional<Item> MetadataIndex::itemAtPath(const QString& path)
{
    return m_store->itemAtPath(path);
}

MetadataIndex::Stats MetadataIndex::stats() const
{
    return m_store->stats();
}

int MetadataIndex::threadCount() const
{
    return m_store->threadCount();
}

std::vector<content::FileStamp> MetadataIndex::documentStamps() const
{
    return m_store->documentStamps();
}

} // namespace ovra::md
