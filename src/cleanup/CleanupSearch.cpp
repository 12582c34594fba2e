/*
 * Describes each cleanup kind for display and finds the files each kind suggests. run picks one of
 * two paths: forgotten downloads list the Downloads folder directly and consult the metadata index
 * only for last-used dates; every other kind runs a metadata query through Spotlight::runBlocking,
 * filters the matches with acceptCleanupItem, and the unused apps are then re-measured and
 * re-sorted by measureAppBundles. Everything here blocks on the file system and the index.
 */
#include "CleanupSearch.h"

#include "platform/DesktopEntry.h"
#include "platform/PathKey.h"
#include "platform/UserFile.h"
#include "platform/XdgPaths.h"
#include "platform/metadata/MetadataIndex.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace ovra {

// Out-of-range kind values fall through the switch to an empty string, as in the sibling lookups
// below.
QString cleanupTitle(CleanupKind kind)
{
    switch (kind) {
    case CleanupKind::installers: return QStringLiteral("Old Installers");
    case CleanupKind::oldDownloads: return QStringLiteral("Forgotten Downloads");
    case CleanupKind::oldScreenshots: return QStringLiteral("Old Screenshots");
    case CleanupKind::bigOldVideos: return QStringLiteral("Big Old Videos");
    case CleanupKind::unusedApps: return QStringLiteral("Unused Apps");
    }
    return {};
}

QString cleanupSymbol(CleanupKind kind)
{
    switch (kind) {
    case CleanupKind::installers: return QStringLiteral("shippingbox");
    case CleanupKind::oldDownloads: return QStringLiteral("arrow.down.circle");
    case CleanupKind::oldScreenshots: return QStringLiteral("camera.viewfinder");
    case CleanupKind::bigOldVideos: return QStringLiteral("film.stack");
    case CleanupKind::unusedApps: return QStringLiteral("app.dashed");
    }
    return {};
}

// The five kinds take five distinct palette positions; an out-of-range value falls back to 0.
int cleanupTintIndex(CleanupKind kind)
{
    switch (kind) {
    case CleanupKind::installers: return 5;
    case CleanupKind::oldDownloads: return 1;
    case CleanupKind::oldScreenshots: return 4;
    case CleanupKind::bigOldVideos: return 0;
    case CleanupKind::unusedApps: return 3;
    }
    return 0;
}

// The thresholds stated here (7, 90, 30 and 180 days, 200 MB) are the ones queryString and
// kForgottenAfterSeconds enforce, so a change to one needs the same change to the other.
QString cleanupDescription(CleanupKind kind)
{
    switch (kind) {
    case CleanupKind::installers:
        return QStringLiteral("Disk images and installer packages older than a week. Once an app "
                              "is installed, these are just taking up space.");
    case CleanupKind::oldDownloads:
        return QStringLiteral("Loose files in Downloads you haven't opened or changed in 3 "
                              "months. Folders inside Downloads are left alone.");
    case CleanupKind::oldScreenshots:
        return QStringLiteral(
            "Screenshots older than 30 days. Most were only needed for a moment.");
    case CleanupKind::bigOldVideos:
        return QStringLiteral("Videos over 200 MB you haven't opened in 6 months.");
    case CleanupKind::unusedApps:
        return QStringLiteral("Apps you haven't opened in 6 months, or ever.");
    }
    return {};
}

namespace CleanupSearch {

namespace {

const QString kSizeKey = QStringLiteral("kMDItemFSSize");
// 256 KiB, i.e. 262144 bytes.
constexpr std::int64_t kMaxEntryBytes = 256 * 1024;

// By its path: an application item carries its entry's Name, not its file name.
bool isDesktopEntry(const FileItem& item)
{
    // A case-sensitive suffix test.
    return item.path.endsWith(QLatin1String(".desktop"));
}

// Whether a desktop entry is an application's: of that type and not hidden.
bool isApplicationEntry(const QString& path)
{
    // Read as every user file is: looking at an app must not make it look used
    // to the next search.
    const std::optional<UserFile> file = UserFile::open(path);
    if (!file) return false;
    bool wasCut = false;
    // Entries are a few kilobytes; anything far larger is not one.
    const QByteArray text = file->readHead(kMaxEntryBytes, &wasCut);
    if (wasCut) return false;
    const KeyFile::Group main = KeyFile::parse(text).group(QStringLiteral("Desktop Entry"));
    // Only the exact value "true" hides an entry, and Type must be exactly "Application".
    const bool hidden = main.value(QStringLiteral("Hidden")) == QLatin1String("true");
    return main.value(QStringLiteral("Type")) == QLatin1String("Application") && !hidden;
}

// Returns 0 for an empty path, a failed stat, or anything that is not a regular file. stat follows
// symbolic links, so a link reports the size of its target.
qint64 regularFileSize(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
}

bool folderIsWritable(const QString& path)
{
    // The parent folder, e.g. "/home/u/x.desktop" gives "/home/u"; a top-level "/x" gives "",
    // which is checked as "/". Moving a file out needs write access to its folder, not to the file
    // itself.
    const QString folder = path.section(u'/', 0, -2);
    return ::access(QFile::encodeName(folder.isEmpty() ? QStringLiteral("/") : folder).constData(),
                    W_OK) == 0;
}

} // namespace

// "$time.today(-n)" means n days before today. The ".ts" name test ends in c, which makes the
// match case-insensitive, and "!= *" selects items that have no last-used date at all, i.e. never
// opened. 200000000 is in bytes.
QString queryString(CleanupKind kind)
{
    switch (kind) {
    case CleanupKind::installers:
        return QStringLiteral("kMDItemContentTypeTree == 'org.ovra.installer' && "
                              "kMDItemFSContentChangeDate < $time.today(-7)");
    case CleanupKind::oldDownloads: return {};
    case CleanupKind::oldScreenshots:
        return QStringLiteral(
            "kMDItemIsScreenCapture == 1 && kMDItemFSContentChangeDate < $time.today(-30)");
    case CleanupKind::bigOldVideos:
        return QStringLiteral("kMDItemContentTypeTree == 'public.movie' && kMDItemFSName != "
                              "'*.ts'c && kMDItemFSSize > 200000000 && kMDItemFSContentChangeDate "
                              "< $time.today(-180) && (kMDItemLastUsedDate < $time.today(-180) || "
                              "kMDItemLastUsedDate != *)");
    case CleanupKind::unusedApps:
        return QStringLiteral("kMDItemContentTypeTree == 'com.apple.application-bundle' && "
                              "(kMDItemLastUsedDate < $time.today(-180) || kMDItemLastUsedDate != "
                              "*)");
    }
    return {};
}

QStringList userApplicationFolders()
{
    return {xdg::home() + QStringLiteral("/Applications"),
            xdg::dataHome() + QStringLiteral("/applications")};
}

QStringList scopesFor(CleanupKind kind, const QStringList& scopes)
{
    return kind == CleanupKind::unusedApps ? userApplicationFolders() : scopes;
}

bool acceptCleanupItem(const FileItem& item, CleanupKind kind)
{
    // kDistantPast marks an unknown modification date, so it is rejected along with folders.
    if (kind != CleanupKind::unusedApps) {
        // A file whose modification date is unknown is not known to be old.
        return item.category != FileCategory::folders && item.modified > kDistantPast;
    }
    // The checks run from cheapest to costliest: category, then folder access, and only then
    // reading a desktop entry from disk.
    if (item.category != FileCategory::apps) return false;
    // Only what the user may move to the Trash is suggested.
    if (!folderIsWritable(item.path)) return false;
    if (isDesktopEntry(item)) {
        // The desktop file id is the app's identity; an entry that is not an
        // application (a link, a hidden entry) is not one.
        return isApplicationEntry(item.path) && !item.name.isEmpty();
    }
    return true;
}

SpotlightResult measureAppBundles(const SpotlightResult& found)
{
    SpotlightResult out;
    out.totalCount = found.totalCount;
    // totalCount keeps the query's full count, which can exceed the listed items, while totalSize
    // below sums only the listed ones.
    out.items = found.items;
    // What the Trash takes: an entry's program lies elsewhere (often a
    // system one, shared) and stays where it is.
    for (FileItem& item : out.items)
        item.size = regularFileSize(item.path);
    // The stable sort keeps the query's order among equal sizes.
    std::stable_sort(out.items.begin(), out.items.end(),
                     [](const FileItem& a, const FileItem& b) { return a.size > b.size; });
    for (const FileItem& item : out.items)
        out.totalSize += item.size;
    return out;
}

SpotlightResult forgottenDownloads(md::MetadataIndex& index, const QString& downloads, double now)
{
    SpotlightResult out;
    // E.g. now = 10,000,000 gives a cutoff of 10,000,000 − 7,776,000 = 2,224,000.
    const double cutoff = now - kForgottenAfterSeconds;
    const QDir folder(downloads);
    const QStringList names =
        folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::NoSort);
    for (const QString& name : names) {
        const std::optional<FileItem> item = FileItem::fromPath(folder.filePath(name));
        // Entries that fromPath cannot describe are skipped.
        if (!item || item->category == FileCategory::apps ||
            item->category == FileCategory::folders)
            continue;
        // An unknown modification date (the distant past) says nothing of age.
        if (item->modified <= kDistantPast || item->modified >= cutoff) continue;
        const std::optional<md::Item> record = index.itemAtPath(item->path);
        // With no index record or no last-used date, the modification date alone decides.
        if (record && record->lastUsedDate && *record->lastUsedDate >= cutoff) continue;
        out.items.append(*item);
    }
    std::stable_sort(out.items.begin(), out.items.end(),
                     [](const FileItem& a, const FileItem& b) { return a.size > b.size; });
    // No list limit applies here, so the count equals the listed items.
    out.totalCount = out.items.size();
    for (const FileItem& item : out.items)
        out.totalSize += item.size;
    return out;
}

SpotlightResult run(md::MetadataIndex& index, CleanupKind kind, const QStringList& scopes,
                    const std::function<bool()>& isCancelled)
{
    // This path uses the wall clock and ignores both the scopes and isCancelled.
    if (kind == CleanupKind::oldDownloads) {
        return forgottenDownloads(index, xdg::userDir(xdg::UserDir::Downloads),
                                  double(QDateTime::currentSecsSinceEpoch()));
    }
    const SpotlightResult found = Spotlight::runBlocking(
        index, queryString(kind), scopesFor(kind, scopes), kSizeKey, kListLimit,
        [kind](const FileItem& item) { return acceptCleanupItem(item, kind); }, isCancelled);
    // Only the unused apps are re-measured; other kinds return the query's result unchanged.
    return kind == CleanupKind::unusedApps ? measureAppBundles(found) : found;
}

} // namespace CleanupSearch

} // namespace ovra
