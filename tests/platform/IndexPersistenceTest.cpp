#include "platform/metadata/IndexPersistence.h"
#include "platform/Checksum.h"
#include "platform/UserFile.h"
#include "platform/XdgPaths.h"
#include "platform/metadata/AttributeCache.h"
#include "platform/metadata/IndexWalker.h"
#include "platform/metadata/MetadataIndex.h"
#include "platform/metadata/TableFile.h"
#include "support/FixtureFiles.h"
#include "support/TestHome.h"
#include "support/Wait.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace ovra;
using namespace ovra::md;
using ovra::test::TestHome;

namespace {

std::shared_ptr<TableSet> setOf(const QString& root)
{
    auto set = std::make_shared<TableSet>();
    set->tables.push_back(walkScope(root, nullptr, AttributeMap(), {1}).table);
    return set;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The same tables as the version before wrote them: each entry without the
// handle digest that ends it now.
QByteArray asVersionWithoutHandles(const QByteArray& file)
{
    constexpr qsizetype kHeaderBytes = 24;
    constexpr qsizetype kEntryBytesBefore = 65;
    constexpr qsizetype kHandleBytes = 4;
    constexpr qsizetype kFolderBytes = 22;
    qsizetype at = kHeaderBytes;
    QByteArray payload;
    const auto number = [&](auto value) {
        std::memcpy(&value, file.constData() + at, sizeof value);
        return value;
    };
    const auto copy = [&](qsizetype bytes) {
        payload += file.mid(at, bytes);
        at += bytes;
    };
    const auto copyBytes = [&] { copy(8 + qsizetype(number(std::uint64_t()))); };
    const auto copyCounted = [&](qsizetype each) {
        copy(8 + qsizetype(number(std::uint64_t())) * each);
    };
    const std::uint32_t types = number(std::uint32_t());
    copy(4);
    for (std::uint32_t i = 0; i < types; ++i) {
        copy(2);
        copyBytes();
    }
    const std::uint32_t tables = number(std::uint32_t());
    copy(4);
    for (std::uint32_t t = 0; t < tables; ++t) {
        copyBytes();
        copy(8 + 4);
        const std::uint64_t entries = number(std::uint64_t());
        copy(8);
        for (std::uint64_t e = 0; e < entries; ++e) {
            copy(kEntryBytesBefore);
            at += kHandleBytes;
        }
        copyCounted(kFolderBytes);
        copyBytes();
        copy(8); // the count of extras, whose bytes follow
        copyBytes();
    }
    QByteArray header(kHeaderBytes, '\0');
    const std::uint32_t magic = number(std::uint32_t()), version = 2;
    const std::uint64_t size = std::uint64_t(payload.size());
    const std::uint64_t sum = checksum(payload.constData(), std::size_t(payload.size()));
    std::memcpy(header.data(), file.constData(), sizeof magic);
    std::memcpy(header.data() + 4, &version, sizeof version);
    std::memcpy(header.data() + 8, &size, sizeof size);
    std::memcpy(header.data() + 16, &sum, sizeof sum);
    return header + payload;
}

// The version a cache file (big-endian, as QDataStream writes) or a tables
// file (the machine's order) says it is in.
std::uint32_t cacheVersion(const QByteArray& file)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.constData() + 4);
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
           std::uint32_t(bytes[2]) << 8 | std::uint32_t(bytes[3]);
}

std::uint32_t tablesVersion(const QByteArray& file)
{
    std::uint32_t version = 0;
    std::memcpy(&version, file.constData() + 4, sizeof version);
    return version;
}

// The same file under an earlier version's number: the records of the
// versions before were laid out as they are now.
void rewriteAsVersion(const QString& path, std::uint32_t version, bool isCache)
{
    QByteArray bytes = fileBytes(path);
    ASSERT_GT(bytes.size(), 8);
    if (isCache) {
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = char(version >> (8 * (3 - i)));
    } else {
        std::memcpy(bytes.data() + 4, &version, sizeof version);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

constexpr double kWritten = 1.7e9;
// A file opened an hour after it was written, as our own earlier read of a
// file we do not own left it: not a use, by the access times kept with it.
constexpr double kOpenedByUs = kWritten + 3600;
const ReadAccess kOurRead{kWritten, kOpenedByUs};

std::optional<Item> itemOf(MetadataIndex& index, const TestHome& home, const char* file)
{
    return index.itemAtPath(home.path(QString::fromUtf8(file)));
}

QStringList indexedNames(MetadataIndex& index, const QStringList& scopes)
{
    const auto r =
        index.query(Query::parse(QStringLiteral("kMDItemFSName == '*'")), scopes, Attr::FSName);
    QStringList out;
    for (std::size_t i = 0; i < r.count(); ++i)
        out << r.path(i).section(u'/', -1);
    return out;
}

} // namespace

// Where the file system keeps no birth time, an entry's handle digest is what
// tells it from a file made again on its inode: a save keeps it. A file of
// the version before, whose entries hold none, still loads, with the digests
// not known.
TEST(IndexPersistenceTest, HandleDigestsAreKeptAndTablesSavedWithoutThemStillLoad)
{
    TestHome home;
    const UserFile::AllowOnThisThread directReads; // as the index's own threads read and save
    home.writeFile(QStringLiteral("Scope/a.txt"), "a");
    home.writeFile(QStringLiteral("Scope/box/b.txt"), "b");
    auto table =
        std::make_shared<Table>(*setOf(home.path(QStringLiteral("Scope")))->tables.front());
    ASSERT_EQ(table->entries.size(), 3u);
    for (std::size_t i = 0; i < table->entries.size(); ++i)
        table->entries[i].handle = std::uint32_t(0xC0DE00 + i);
    const QString file = home.path(QStringLiteral("cache/metadata-index.tables"));
    ASSERT_TRUE(TableFile::save(file, {table}));

    const auto saved = TableFile::load(file);
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_EQ(saved.front()->entries.size(), table->entries.size());
    for (std::size_t i = 0; i < table->entries.size(); ++i)
        EXPECT_EQ(saved.front()->entries[i].handle, table->entries[i].handle);

    const QString before = home.path(QStringLiteral("cache/before.tables"));
    QFile written(before);
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.write(asVersionWithoutHandles(fileBytes(file)));
    written.close();
    const auto loaded = TableFile::load(before);
    ASSERT_EQ(loaded.size(), 1u);
    ASSERT_EQ(loaded.front()->entries.size(), table->entries.size());
    for (std::size_t i = 0; i < table->entries.size(); ++i) {
        const Entry& e = loaded.front()->entries[i];
        EXPECT_EQ(e.handle, 0u);
        EXPECT_EQ(e.inode, table->entries[i].inode);
        EXPECT_EQ(e.created, table->entries[i].created);
        EXPECT_EQ(loaded.front()->name(e), table->name(table->entries[i]));
    }
}

// Saves pile up while the follower applies changes: however many are asked
// while one is writing, the file ends with the tables as they are now, and a
// start that indexed nothing leaves the last run's file alone.
TEST(IndexPersistenceTest, SavesAskedMeanwhileEndWithTheNewestTablesOnDisk)
{
    TestHome home;
    const UserFile::AllowOnThisThread directReads; // the walks, called as a worker would
    const QString file = xdg::appCacheDir() + QStringLiteral("/metadata-index.tables");
    QStringList roots;
    std::vector<std::shared_ptr<TableSet>> sets;
    for (int i = 0; i < 12; ++i) {
        home.writeFile(QStringLiteral("Scope%1/file.txt").arg(i), "x");
        roots << home.path(QStringLiteral("Scope%1").arg(i));
        sets.push_back(setOf(roots.back()));
    }
    CurrentTables current;
    {
        IndexPersistence persistence(xdg::appCacheDir(), true, current);
        persistence.saveTables();
        persistence.waitForSaves();
        EXPECT_FALSE(QFile::exists(file));
        for (const auto& set : sets) {
            current.publish(set, 0);
            persistence.saveTables();
        }
    }
    const auto saved = TableFile::load(file);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front()->root, roots.back());
}

// The cache made from a large index is written record by record: what reads
// back is every record handed over, and a count that does not match them
// leaves the file that was there.
TEST(AttributeCacheFile, RecordsWrittenOneByOneReadBackAndAWrongCountWritesNothing)
{
    const UserFile::AllowOnThisThread directReads; // as the index's own thread saves it
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("metadata-attributes.cache"));
    CachedAttributes song;
    song.size = 4200;
    song.modified = 1700000000.5;
    song.hasContent = true;
    song.content.title = QStringLiteral("Song");
    CachedAttributes sniffed;
    sniffed.size = 12;
    sniffed.typeFromContent = QStringLiteral("public.png");
    const auto both = [&](const AttributeCache::RecordSink& sink) {
        sink("/home/a/song.mp3", song);
        sink("/home/a/no-name", sniffed);
    };
    ASSERT_TRUE(AttributeCache::save(file, 2, both));
    const AttributeMap read = AttributeCache::load(file);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read.at("/home/a/song.mp3").content.title, QStringLiteral("Song"));
    EXPECT_EQ(read.at("/home/a/song.mp3").modified, 1700000000.5);
    EXPECT_EQ(read.at("/home/a/no-name").typeFromContent, QStringLiteral("public.png"));

    EXPECT_FALSE(AttributeCache::save(file, 3, both));
    EXPECT_EQ(AttributeCache::load(file).size(), 2u);
}

// A link where the index keeps its tables or its attribute cache is no file of
// ours: neither is read through it, and a save replaces the link itself, so the
// user's document it names keeps its bytes.
TEST(IndexPersistenceTest, ALinkAtACachesPathIsReplacedNotWrittenThrough)
{
    TestHome home;
    const UserFile::AllowOnThisThread directReads; // as the index's own threads read and save
    home.writeFile(QStringLiteral("Scope/file.txt"), "x");
    home.makeFolder(QStringLiteral("Documents"));
    const auto set = setOf(home.path(QStringLiteral("Scope")));
    const QString tables = home.path(QStringLiteral("cache/metadata-index.tables"));
    const QString attributes = home.path(QStringLiteral("cache/metadata-attributes.cache"));
    ASSERT_TRUE(TableFile::save(tables, {set->tables.front()}));
    ASSERT_TRUE(AttributeCache::save(attributes, {{"/home/a/song.mp3", CachedAttributes{}}}));

    for (const QString& cache : {tables, attributes}) {
        const QString name = cache.section(u'/', -1);
        const QString copy = home.path(QStringLiteral("Documents/") + name);
        ASSERT_TRUE(QFile::rename(cache, copy));
        ASSERT_TRUE(QFile::link(copy, cache));
    }
    EXPECT_TRUE(TableFile::load(tables).empty());
    EXPECT_TRUE(AttributeCache::load(attributes).empty());

    const QByteArray savedTables =
        fileBytes(home.path(QStringLiteral("Documents/metadata-index.tables")));
    const QByteArray savedCache =
        fileBytes(home.path(QStringLiteral("Documents/metadata-attributes.cache")));
    ASSERT_TRUE(TableFile::save(tables, {}));
    ASSERT_TRUE(AttributeCache::save(attributes, AttributeMap()));
    EXPECT_FALSE(QFileInfo(tables).isSymLink());
    EXPECT_FALSE(QFileInfo(attributes).isSymLink());
    EXPECT_EQ(fileBytes(home.path(QStringLiteral("Documents/metadata-index.tables"))), savedTables);
    EXPECT_EQ(fileBytes(home.path(QStringLiteral("Documents/metadata-attributes.cache"))),
              savedCache);
}

// The previous release's helpers could open only files in the folders their
// sandbox granted, and a media file or PDF elsewhere was cached as read with
// nothing found. A cache of that version is taken up with those records alone
// not trusted: such a file is read once more, keeping the access times of our
// earlier read; what the other records hold stands, pictures' empty records
// too (the app reads pictures itself), and the cache is written anew in this
// version.
TEST(AttributeCacheFile, EmptyHelperReadsOfTheSandboxedVersionAreReadOnceMore)
{
    TestHome home;
    const UserFile::AllowOnThisThread directReads; // the index's threads, called as a worker
    const QString song =
        home.writeFile(QStringLiteral("Music/song.wav"),
                       test::wavBytes(2.0, {.title = QStringLiteral("Song")}), kWritten);
    TestHome::setTimes(song, kOpenedByUs, std::nullopt);
    const QString tune =
        home.writeFile(QStringLiteral("Music/tune.wav"), test::wavBytes(3.0), kWritten);
    const QString photo =
        home.writeFile(QStringLiteral("Pictures/photo.png"), test::pngBytes(40, 30), kWritten);
    const auto record = [](const QString& path) {
        CachedAttributes r;
        r.size = QFileInfo(path).size();
        r.modified = kWritten;
        r.hasContent = true;
        return r;
    };
    CachedAttributes unopened = record(song);
    unopened.readAccess = kOurRead;
    CachedAttributes read = record(tune);
    read.content.title = QStringLiteral("Kept"); // not what the file says
    read.content.durationSeconds = 99;
    const QString file = xdg::appCacheDir() + QStringLiteral("/metadata-attributes.cache");
    ASSERT_TRUE(AttributeCache::save(file, {{song.toStdString(), unopened},
                                            {tune.toStdString(), read},
                                            {photo.toStdString(), record(photo)}}));
    rewriteAsVersion(file, 2, true);

    const QStringList scopes{home.path(QStringLiteral("Music")),
                             home.path(QStringLiteral("Pictures"))};
    {
        MetadataIndex index;
        EXPECT_EQ(indexedNames(index, scopes).size(), 3);
        EXPECT_EQ(index.stats().contentReads, 1u);
        const auto songItem = itemOf(index, home, "Music/song.wav");
        ASSERT_TRUE(songItem && songItem->durationSeconds);
        EXPECT_NEAR(*songItem->durationSeconds, 2.0, 0.1);
        EXPECT_EQ(songItem->title, QStringLiteral("Song"));
        EXPECT_FALSE(songItem->lastUsedDate) << "our earlier read was taken for a use";
        const auto tuneItem = itemOf(index, home, "Music/tune.wav");
        ASSERT_TRUE(tuneItem);
        EXPECT_EQ(tuneItem->title, QStringLiteral("Kept"));
        EXPECT_EQ(tuneItem->durationSeconds, 99);
        const auto photoItem = itemOf(index, home, "Pictures/photo.png");
        ASSERT_TRUE(photoItem);
        EXPECT_FALSE(photoItem->pixelWidth);
    }
    EXPECT_EQ(cacheVersion(fileBytes(file)), 3u);
    const AttributeMap saved = AttributeCache::load(file);
    ASSERT_TRUE(saved.count(song.toStdString()));
    EXPECT_EQ(saved.at(song.toStdString()).content.title, QStringLiteral("Song"));
    EXPECT_EQ(saved.at(song.toStdString()).readAccess, kOurRead);
    ASSERT_TRUE(saved.count(tune.toStdString()));
    EXPECT_EQ(saved.at(tune.toStdString()).content.title, QStringLiteral("Kept"));
}

// The saved tables keep what was read of each file too. Those of the previous
// release are taken up with their media files and PDFs read with nothing found
// marked unread: the catch-up behind them reads each once more, in a folder
// that did not change as in one listed again, and keeps our earlier read's
// access times; the files that held attributes are not read. The tables are
// then saved in this version, and the next start trusts them, even for a file
// whose second read found nothing either.
TEST(IndexPersistenceTest, EmptyHelperReadsOfTheSandboxedVersionAreReadOnceMore)
{
    TestHome home;
    const UserFile::AllowOnThisThread directReads; // the index's threads, called as a worker
    home.writeFile(QStringLiteral("Music/song.wav"),
                   test::wavBytes(2.0, {.title = QStringLiteral("Song")}), kWritten);
    home.writeFile(QStringLiteral("Music/tune.wav"), test::wavBytes(3.0), kWritten);
    home.writeFile(QStringLiteral("Music/broken.mp3"), "x", kWritten);
    const QString talk = home.path(QStringLiteral("Talks/talk.pdf"));
    home.makeFolder(QStringLiteral("Talks"));
    ASSERT_TRUE(test::writePdf(talk, {.pages = 2}));
    TestHome::setTimes(talk, std::nullopt, kWritten);
    const QStringList scopes{home.path(QStringLiteral("Music")),
                             home.path(QStringLiteral("Talks"))};
    {
        MetadataIndex first;
        EXPECT_EQ(indexedNames(first, scopes).size(), 4);
    }
    TestHome::setTimes(talk, kOpenedByUs, std::nullopt);

    // The tables as the previous release saved them.
    const QString file = xdg::appCacheDir() + QStringLiteral("/metadata-index.tables");
    std::vector<std::shared_ptr<const Table>> tables;
    for (const std::shared_ptr<Table>& table : TableFile::load(file)) {
        const auto entryOf = [&](const char* name) -> Entry* {
            const std::uint32_t entry =
                table->find(home.path(QString::fromUtf8(name)).toStdString());
            return entry == kNone ? nullptr : &table->entries[entry];
        };
        const auto extraOf = [&](const char* name) -> Extra* {
            const Entry* e = entryOf(name);
            return e && e->extra != kNone ? &table->extras[e->extra] : nullptr;
        };
        if (table->root.endsWith(QStringLiteral("/Music"))) {
            ASSERT_TRUE(extraOf("Music/song.wav") && extraOf("Music/tune.wav"));
            ASSERT_TRUE(entryOf("Music/broken.mp3") && !extraOf("Music/broken.mp3"));
            entryOf("Music/song.wav")->extra = kNone;
            extraOf("Music/tune.wav")->content.title = QStringLiteral("Kept"); // not the file's
        } else {
            Extra* pdf = extraOf("Talks/talk.pdf");
            ASSERT_TRUE(pdf);
            EXPECT_EQ(pdf->content.numberOfPages, 2);
            pdf->content = {};
            pdf->readAccess = kOurRead;
        }
        tables.push_back(table);
    }
    ASSERT_EQ(tables.size(), 2u);
    ASSERT_TRUE(TableFile::save(file, tables));
    rewriteAsVersion(file, 3, false);
    // Changed while the app was closed: listed again by the catch-up.
    home.writeFile(QStringLiteral("Talks/notes.txt"), "n");

    for (const std::size_t readsExpected : {3u, 0u}) {
        SCOPED_TRACE(readsExpected);
        MetadataIndex index;
        std::atomic_bool caughtUp = false;
        index.addChangeHandler([&] { caughtUp = true; });
        indexedNames(index, scopes); // answered from the saved tables
        ASSERT_TRUE(test::eventually([&] { return caughtUp.load(); }));
        EXPECT_EQ(indexedNames(index, scopes).size(), 5);
        EXPECT_EQ(index.stats().contentReads, readsExpected);
        const auto song = itemOf(index, home, "Music/song.wav");
        ASSERT_TRUE(song && song->durationSeconds);
        EXPECT_NEAR(*song->durationSeconds, 2.0, 0.1);
        EXPECT_EQ(song->title, QStringLiteral("Song"));
        const auto tune = itemOf(index, home, "Music/tune.wav");
        ASSERT_TRUE(tune);
        EXPECT_EQ(tune->title, QStringLiteral("Kept"));
        const auto pdf = itemOf(index, home, "Talks/talk.pdf");
        ASSERT_TRUE(pdf);
        EXPECT_EQ(pdf->numberOfPages, 2);
        EXPECT_FALSE(pdf->lastUsedDate) << "our earlier read was taken for a use";
        const auto broken = itemOf(index, home, "Music/broken.mp3");
        ASSERT_TRUE(broken);
        EXPECT_FALSE(broken->durationSeconds);
        index.shutDown(); // every table due a save is on the disk
        EXPECT_EQ(tablesVersion(fileBytes(file)), 4u);
    }
}
