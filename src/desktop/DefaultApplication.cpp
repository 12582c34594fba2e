/*
 * Finds the desktop entry that opens a MIME type from the XDG mimeapps.list files and the
 * mimeinfo.cache files. forMimeType builds a Resolver, which reads every existing list, in order
 * of importance, and the "MIME Cache" group of each applications folder's cache. resolve tries the
 * type and then its ancestors from Qt's MIME database, asking resolveExactly for each.
 * resolveExactly looks through Default Applications, then Added Associations, then the caches, and
 * skips ids that a more important list removed. Each candidate id becomes a file through
 * findEntry, which searches the applications folders in order.
 */
#include "DefaultApplication.h"

#include "platform/XdgPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>

#include <optional>
#include <utility>

namespace ovra::DefaultApplication {

namespace {

const QString kDefaultGroup = QStringLiteral("Default Applications");
const QString kAddedGroup = QStringLiteral("Added Associations");
const QString kRemovedGroup = QStringLiteral("Removed Associations");
const QString kCacheGroup = QStringLiteral("MIME Cache");

using Group = KeyFile::Group;

QStringList splitList(const QString& value)
{
    // Empty fields are dropped: "a.desktop;;b.desktop;" gives two ids, and a missing key's empty
    // value gives none.
    return value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

QStringList configDirs()
{
    QStringList dirs;
    // Only absolute entries are kept, cleaned: "etc/x:/opt//cfg/" gives just "/opt/cfg". An unset
    // variable, or one holding no absolute entry, falls back to /etc/xdg alone.
    for (const QString& dir :
         qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (dir.startsWith(QLatin1Char('/'))) dirs << QDir::cleanPath(dir);
    if (dirs.isEmpty()) dirs << QStringLiteral("/etc/xdg");
    return dirs;
}

QStringList applicationDirs()
{
    // The user's folder comes before each system data folder, so a user's entry of the same id
    // wins in findEntry.
    QStringList dirs{xdg::dataHome() + QStringLiteral("/applications")};
    for (const QString& dir : xdg::dataDirs())
        dirs << dir + QStringLiteral("/applications");
    return dirs;
}

QStringList currentDesktops()
{
    QStringList names;
    // Lowercased to match file names: "GNOME:Unity" gives "gnome" and "unity", so
    // gnome-mimeapps.list is looked for.
    for (const QString& name :
         qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        names << name.toLower();
    return names;
}

// The mimeapps.list files, most important first: the user's configuration, the
// system's, then the lists beside the applications; in each folder the
// desktop's own list ahead of the common one.
QStringList mimeappsLists()
{
    QStringList folders{xdg::configHome()};
    folders << configDirs();
    folders << applicationDirs();
    const QStringList desktops = currentDesktops();
    QStringList files;
    // With XDG_CURRENT_DESKTOP=KDE, the config home yields kde-mimeapps.list and then
    // mimeapps.list, both before any system folder's files.
    for (const QString& folder : folders) {
        for (const QString& desktop : desktops)
            files << folder + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list");
        files << folder + QStringLiteral("/mimeapps.list");
    }
    return files;
}

// Reads every list and cache once, at construction. m_lists keeps the order of mimeappsLists, so
// earlier entries outrank later ones.
class Resolver {
public:
    Resolver()
    {
        for (const QString& path : mimeappsLists()) {
            if (QFileInfo::exists(path)) m_lists << KeyFile::read(path);
        }
        for (const QString& dir : applicationDirs()) {
            const QString cache = dir + QStringLiteral("/mimeinfo.cache");
            // Only the "MIME Cache" group is kept; the rest of the cache file is not used.
            if (QFileInfo::exists(cache)) m_caches << KeyFile::read(cache).group(kCacheGroup);
        }
    }

    std::optional<DesktopEntry> resolve(const QString& mimeType)
    {
        QMimeDatabase database;
        const QMimeType type = database.mimeTypeForName(mimeType);
        // Qt's canonical name is tried first, so an alias finds the associations written for it.
        // An unknown name is tried as written, with no ancestors. The ancestors follow, so a
        // type's own association beats its parent's.
        QStringList types{type.isValid() ? type.name() : mimeType};
        if (type.isValid()) types << type.allAncestors();
        for (const QString& name : types) {
            if (auto entry = resolveExactly(name)) return entry;
        }
        return std::nullopt;
    }

private:
    std::optional<DesktopEntry> resolveExactly(const QString& mimeType)
    {
        // Associations that a more important list removed stay removed below it.
        QSet<QString> removed;
        for (const KeyFile& list : std::as_const(m_lists)) {
            // A default counts only if it names an entry that exists; otherwise the next id is
            // tried. A list's removals are added only after its own defaults, so they block lower
            // lists alone.
            for (const QString& id : splitList(list.group(kDefaultGroup).value(mimeType)))
                if (!removed.contains(id))
                    if (auto entry = findEntry(id)) return entry;
            for (const QString& id : splitList(list.group(kRemovedGroup).value(mimeType)))
                removed.insert(id);
        }
        // Cleared so the added pass builds its removals anew. The set left after that pass holds
        // every list's removals and filters the caches.
        removed.clear();
        for (const KeyFile& list : std::as_const(m_lists)) {
            for (const QString& id : splitList(list.group(kAddedGroup).value(mimeType)))
                if (!removed.contains(id))
                    if (auto entry = findEntry(id)) return entry;
            for (const QString& id : splitList(list.group(kRemovedGroup).value(mimeType)))
                removed.insert(id);
        }
        for (const Group& cache : std::as_const(m_caches)) {
            for (const QString& id : splitList(cache.value(mimeType)))
                if (!removed.contains(id))
                    if (auto entry = findEntry(id)) return entry;
        }
        return std::nullopt;
    }

    QList<KeyFile> m_lists;
    QList<Group> m_caches;
};

} // namespace

std::optional<DesktopEntry> findEntry(const QString& id)
{
    // Anything but a plain file name ending in ".desktop" is refused before any folder is
    // searched.
    if (!id.endsWith(QLatin1String(".desktop")) || id.contains(QLatin1Char('/')))
        return std::nullopt;
    // "kde-foo.desktop" may live as kde/foo.desktop: the id writes folders as
    // dashes. No folder is "." or "..": "..-foo.desktop" names no file beside
    // the applications folder.
    QStringList relatives{id};
    // Only the first dash becomes a folder. In each applications folder the id as written is tried
    // before the folder form, and every form in a user folder beats a system one.
    if (const qsizetype dash = id.indexOf(QLatin1Char('-')); dash > 0) {
        const QString folder = id.left(dash);
        if (folder != QLatin1String(".") && folder != QLatin1String(".."))
            relatives << folder + QLatin1Char('/') + id.mid(dash + 1);
    }
    for (const QString& dir : applicationDirs()) {
        for (const QString& relative : relatives) {
            const QString path = dir + QLatin1Char('/') + relative;
            if (QFileInfo(path).isFile())
                // the first file found decides, even if hidden
                return DesktopEntry::fromKeyFile(KeyFile::read(path), path, id);
        }
    }
    return std::nullopt;
}

std::optional<DesktopEntry> forMimeType(const QString& mimeType)
{
    // A fresh Resolver for each call, so every lookup rereads the lists and caches and sees edits
    // made since the last one.
    return Resolver().resolve(mimeType);
}

} // namespace ovra::DefaultApplication
