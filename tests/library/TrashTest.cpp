#include "library/Trash.h"
#include "library/LibraryStore.h"
#include "platform/UserFile.h"
#include "platform/metadata/MetadataIndex.h"
#include "platform/metadata/Query.h"
#include "support/QtApp.h"
#include "support/TestHome.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ovra;
using ovra::test::TestHome;
using ovra::test::waitFor;

namespace {

FileItem seenAt(const QString& path)
{
    // Read here as a store's pool thread would.
    const UserFile::AllowOnThisThread reading;
    return *FileItem::fromPath(path);
}

QStringList namesFound(md::MetadataIndex& index, const QString& scope)
{
    const UserFile::AllowOnThisThread reading;
    const md::MetadataIndex::Results results =
        index.query(md::Query::parse(u"kMDItemFSName == '*'"), {scope}, md::Attr::FSName);
    QStringList names;
    for (std::size_t i = 0; i < results.count(); ++i)
        names << results.path(i).section(u'/', -1);
    names.sort();
    return names;
}

class TrashTest : public ::testing::Test {
protected:
    void SetUp() override { test::ensureApp(); }
    void TearDown() override { QThreadPool::globalInstance()->waitForDone(); }

    TestHome home;
};

} // namespace

TEST_F(TrashTest, APathThatNamesSomethingElseNowStaysAndIsNotForgotten)
{
    const QString a = home.writeFile("Documents/a.txt", "a");
    const QString b = home.writeFile("Documents/b.txt", "b");
    const QString c = home.writeFile("Documents/c.txt", "c");
    const QList<FileItem> items{seenAt(a), seenAt(b), seenAt(c)};
    // Between the listing and the move, two of the names came to hold other things.
    ASSERT_TRUE(QFile::remove(b));
    ASSERT_TRUE(QDir().mkpath(b + "/photos"));
    ASSERT_TRUE(QFile::remove(c));
    ASSERT_EQ(::mkfifo(QFile::encodeName(c).constData(), 0600), 0);

    Trash trash;
    QSet<QString> forgotten;
    QObject store;
    trash.registerStore(&store, [&](const QSet<QString>& paths) { forgotten += paths; });
    const QFuture<Trash::Outcome> moving = trash.moveToTrash(items);
    ASSERT_TRUE(waitFor(moving));
    const Trash::Outcome outcome = moving.result();

    EXPECT_EQ(outcome.moved, QSet<QString>{a});
    EXPECT_EQ(outcome.failed, (QStringList{b, c}));
    EXPECT_EQ(outcome.reasons.value(b), "it has been replaced by a folder");
    EXPECT_EQ(outcome.reasons.value(c), "it has been replaced by a special file");
    EXPECT_EQ(forgotten, QSet<QString>{a});
    EXPECT_TRUE(QFileInfo(b + "/photos").isDir());
    EXPECT_TRUE(QFileInfo::exists(c));
    EXPECT_FALSE(QFileInfo::exists(a));
}

TEST_F(TrashTest, MovedFilesLeaveTheIndexBeforeAnyStoreHears)
{
    home.writeFile("Documents/keep.txt", "k");
    const QString gone = home.writeFile("Documents/gone.txt", "g");
    home.writeFile("Documents/box/inner.txt", "i");
    const QString scope = home.path("Documents");
    md::MetadataIndex index;
    ASSERT_EQ(namesFound(index, scope), (QStringList{"box", "gone.txt", "inner.txt", "keep.txt"}));

    Trash trash;
    trash.registerIndex(&index);
    // What a store that reloads at the news would find.
    QStringList foundWhenTold;
    QObject store;
    trash.registerStore(&store,
                        [&](const QSet<QString>&) { foundWhenTold = namesFound(index, scope); });
    const QFuture<Trash::Outcome> moving =
        trash.moveToTrash(QList<FileItem>{seenAt(gone), seenAt(home.path("Documents/box"))});
    ASSERT_TRUE(waitFor(moving));
    ASSERT_EQ(moving.result().moved.size(), 2);
    EXPECT_EQ(foundWhenTold, QStringList{"keep.txt"});
}

namespace {

// Holds a first walk, once armed, after it listed its scopes and before it
// publishes what it found; let go when the test ends, whatever happened.
class WalkGate {
public:
    ~WalkGate() { release(); }

    std::function<void()> hook()
    {
        return [this] {
            if (!m_armed.exchange(false)) return;
            std::unique_lock lock(m_mutex);
            m_holding = true;
            m_changed.wait(lock, [this] { return m_released; });
        };
    }
    void arm() { m_armed = true; }
    bool isHolding()
    {
        std::lock_guard lock(m_mutex);
        return m_holding;
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::atomic_bool m_armed = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_released = false;
};

} // namespace

// The first index of a large home takes minutes: a move asked meanwhile, and
// the folder listings behind it, answer at once, the moved files leave every
// query at once, and the tables the walk publishes afterwards, listed before
// the move, do not bring them back.
TEST_F(TrashTest, AMoveDuringTheFirstWalkWaitsForNothingAndStaysGone)
{
    home.writeFile("Documents/keep.txt", "k");
    const QString first = home.writeFile("Documents/first.txt", "1");
    const QString second = home.writeFile("Documents/second.txt", "2");
    const QString listed = home.writeFile("Pictures/listed.png", "p");
    home.writeFile("Pictures/stays.png", "s");
    const QString documents = home.path("Documents"), pictures = home.path("Pictures");
    WalkGate gate;
    md::MetadataIndex::Options options;
    options.afterFirstWalk = gate.hook();
    md::MetadataIndex index(options);
    ASSERT_EQ(namesFound(index, documents), (QStringList{"first.txt", "keep.txt", "second.txt"}));
    Trash trash; // made before the walk, so that it goes after the walk was let go
    trash.registerIndex(&index);

    gate.arm();
    std::thread walk([&] {
        const UserFile::AllowOnThisThread reading;
        index.ensureScopes({pictures});
    });
    bool walkEnded = false;
    const auto endWalk = [&] {
        if (std::exchange(walkEnded, true)) return;
        gate.release();
        walk.join();
    };
    const auto atEnd = qScopeGuard(endWalk);
    ASSERT_TRUE(test::eventually([&] { return gate.isHolding(); }));

    const QFuture<Trash::Outcome> one = trash.moveToTrash(QList<FileItem>{seenAt(first)});
    const QFuture<Trash::Outcome> two =
        trash.moveToTrash(QList<FileItem>{seenAt(second), seenAt(listed)});
    const QFuture<FolderListing> listing = LibraryStore::listFolder(documents);
    ASSERT_TRUE(waitFor(one));
    ASSERT_TRUE(waitFor(two));
    ASSERT_TRUE(waitFor(listing));
    EXPECT_TRUE(gate.isHolding()) << "the walk went on before the moves answered";
    EXPECT_EQ(one.result().moved, QSet<QString>{first});
    EXPECT_EQ(two.result().moved, (QSet<QString>{second, listed}));
    const QList<FileItem> listedNow = listing.result().items;
    EXPECT_TRUE(std::any_of(listedNow.begin(), listedNow.end(),
                            [](const FileItem& item) { return item.name == "keep.txt"; }));
    EXPECT_EQ(namesFound(index, documents), QStringList{"keep.txt"});

    endWalk();
    EXPECT_EQ(namesFound(index, pictures), QStringList{"stays.png"});
    EXPECT_EQ(namesFound(index, documents), QStringList{"keep.txt"});

    // Forgetting is not for good: a file put back under a moved one's name is found.
    home.writeFile("Pictures/listed.png", "back");
    EXPECT_TRUE(test::eventually([&] {
        return namesFound(index, pictures) == QStringList{"listed.png", "stays.png"};
    }));
}

namespace {

QString findTool(const QString& name)
{
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty()) return found;
    return QStandardPaths::findExecutable(name,
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
}

// Nothing when the tool did its work, else why not.
QString runTool(const QString& tool, const QStringList& arguments)
{
    if (tool.isEmpty()) return arguments.value(0) + QStringLiteral(": the tool is not installed");
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(int(test::kPatience.count())))
        return tool + QStringLiteral(" did not end");
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) return {};
    return tool + QStringLiteral(" failed: ") +
           QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
}

// ext4 made with 128-byte inodes: it keeps no birth time, counts change times
// in whole seconds and hands a freed inode number to the next file at once.
// Made from an image beside `folder` and mounted there while it lives; where
// the machine can't mount one, `unavailable` says why.
class DiskWithoutBirthTimes {
public:
    explicit DiskWithoutBirthTimes(const QString& folder)
        : m_folder(folder)
    {
        if (::geteuid() != 0) {
            m_unavailable = QStringLiteral("mounting a file system needs root");
            return;
        }
        const QString mkfs = findTool(QStringLiteral("mkfs.ext4"));
        const QString mount = findTool(QStringLiteral("mount"));
        if (mkfs.isEmpty() || mount.isEmpty()) {
            m_unavailable = QStringLiteral("mkfs.ext4 or mount is not installed");
            return;
        }
        const QString image = folder + QStringLiteral(".img");
        QFile file(image);
        if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) ||
            !file.resize(kImageBytes)) {
            m_unavailable = QStringLiteral("no room for the image");
            return;
        }
        file.close();
        m_unavailable = runTool(mkfs, {"-q", "-F", "-I", "128", image});
        if (!m_unavailable.isEmpty()) return;
        m_unavailable = runTool(mount, {"-o", "loop", image, folder});
        m_mounted = m_unavailable.isEmpty();
    }
    ~DiskWithoutBirthTimes()
    {
        // Detached even while something still holds it open: the test's folder
        // is removed next.
        if (m_mounted) ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    DiskWithoutBirthTimes(const DiskWithoutBirthTimes&) = delete;
    DiskWithoutBirthTimes& operator=(const DiskWithoutBirthTimes&) = delete;

    QString unavailable() const { return m_unavailable; }
    QString path(const QString& relative) const { return m_folder + u'/' + relative; }

private:
    static constexpr qint64 kImageBytes = 16 * 1024 * 1024;

    QString m_folder;
    QString m_unavailable;
    bool m_mounted = false;
};

// A file system mounted at `folder` by `tool` (given the folder last) while it
// lives; where the machine can't mount one, `unavailable` says why.
class Mount {
public:
    Mount(const QString& folder, const QString& tool, const QStringList& arguments)
        : m_folder(folder)
        , m_tool(tool)
        , m_arguments(arguments)
    {
        if (::geteuid() != 0)
            m_unavailable = QStringLiteral("mounting a file system needs root");
        else if (!QDir().mkpath(folder))
            m_unavailable = QStringLiteral("the folder to mount on can't be made");
        else
            m_unavailable = mount();
    }
    ~Mount()
    {
        if (m_mounted) ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    QString unavailable() const { return m_unavailable; }
    QString path(const QString& relative) const { return m_folder + u'/' + relative; }

    // Unmounted and mounted again; nothing when that worked, else why not.
    QString again()
    {
        if (::umount2(QFile::encodeName(m_folder).constData(), 0) != 0)
            return QStringLiteral("the mount is busy");
        m_mounted = false;
        return mount();
    }

private:
    QString mount()
    {
        const QString problem = runTool(findTool(m_tool), m_arguments + QStringList{m_folder});
        m_mounted = problem.isEmpty();
        return problem;
    }

    QString m_folder;
    QString m_tool;
    QStringList m_arguments;
    QString m_unavailable;
    bool m_mounted = false;
};

struct statx statOf(const QString& path)
{
    struct statx st {};
    ::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW,
            STATX_INO | STATX_CTIME | STATX_BTIME, &st);
    return st;
}

// The item the index holds for a name in a scope, as the screens take it.
std::optional<FileItem> indexedItem(md::MetadataIndex& index, const QString& scope,
                                    const QString& name)
{
    const UserFile::AllowOnThisThread reading;
    const md::MetadataIndex::Results results =
        index.query(md::Query::parse(u"kMDItemFSName == '*'"), {scope}, md::Attr::FSName);
    for (std::size_t i = 0; i < results.count(); ++i)
        if (results.path(i).section(u'/', -1) == name)
            return FileItem::fromMetadata(results.item(i, false));
    return std::nullopt;
}

Trash::Outcome moved(const FileItem& item)
{
    Trash trash;
    const QFuture<Trash::Outcome> moving = trash.moveToTrash(QList<FileItem>{item});
    if (!waitFor(moving)) return {};
    return moving.result();
}

} // namespace

// Where no birth time is kept, a file deleted and made again at once takes the
// inode number back and, within the same second, the change time too: the
// file system's handle for it still differs. Picked from the disk or from the
// index, the first file's item never moves the second.
TEST_F(TrashTest, WithoutBirthTimesAFileMadeAgainOnItsInodeStays)
{
    const DiskWithoutBirthTimes disk(home.path("media/disk"));
    if (!disk.unavailable().isEmpty()) GTEST_SKIP() << disk.unavailable().toStdString();
    const QString scope = disk.path("Documents");
    const QString path = disk.path("Documents/picked.txt");
    ASSERT_TRUE(QDir().mkpath(scope));
    const auto write = [&](const QByteArray& content) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    };
    ASSERT_TRUE(write("picked"));
    const struct statx picked = statOf(path);
    if (picked.stx_mask & STATX_BTIME) GTEST_SKIP() << "this file system keeps birth times";
    md::MetadataIndex index;
    const std::optional<FileItem> fromIndex = indexedItem(index, scope, "picked.txt");
    ASSERT_TRUE(fromIndex);
    const FileItem fromDisk = seenAt(path);

    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(write("made again"));
    if (statOf(path).stx_ino != picked.stx_ino)
        GTEST_SKIP() << "the new file got another inode: there is nothing to tell apart";

    for (const FileItem& seen : {fromDisk, *fromIndex}) {
        const Trash::Outcome outcome = moved(seen);
        EXPECT_TRUE(outcome.moved.isEmpty());
        EXPECT_EQ(outcome.reasons.value(path), "it has been replaced by another file");
        EXPECT_EQ(test::contentOf(path), "made again");
    }
    // Seen again, it is the one that moves.
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(moved(seenAt(path)).moved, QSet<QString>{path});
}

// A folder's change time moves with what it holds. The index takes it again
// when it lists the folder, though the listing of the folder above, where its
// entry stands, did not change: the folder picked from the index still moves.
TEST_F(TrashTest, WithoutBirthTimesAFolderChangedInsideStillMoves)
{
    const DiskWithoutBirthTimes disk(home.path("media/disk"));
    if (!disk.unavailable().isEmpty()) GTEST_SKIP() << disk.unavailable().toStdString();
    const QString scope = disk.path("Documents");
    ASSERT_TRUE(QDir().mkpath(disk.path("Documents/box")));
    const QString box = disk.path("Documents/box");
    md::MetadataIndex index;
    ASSERT_TRUE(indexedItem(index, scope, "box"));
    const double before = fileCreationSeconds(statOf(box));

    // Change times count whole seconds here: files are added until the box's moves.
    int added = 0;
    ASSERT_TRUE(test::eventually([&] {
        QFile(box + QStringLiteral("/added-%1.txt").arg(++added)).open(QIODevice::WriteOnly);
        return fileCreationSeconds(statOf(box)) != before;
    }));
    const QString last = QStringLiteral("added-%1.txt").arg(added);
    ASSERT_TRUE(test::eventually([&] { return indexedItem(index, scope, last).has_value(); }));

    const std::optional<FileItem> seen = indexedItem(index, scope, "box");
    ASSERT_TRUE(seen);
    const Trash::Outcome outcome = moved(*seen);
    EXPECT_EQ(outcome.moved, QSet<QString>{box}) << outcome.reasons.value(box).toStdString();
}

// A file only chmod-ed, and a folder given a new file, since they were seen
// keep their handles, which tell them whatever their change times say: picked
// from the disk or from the index, they move.
TEST_F(TrashTest, WithoutBirthTimesAChmodOrANewFileInsideStillMoves)
{
    const DiskWithoutBirthTimes disk(home.path("media/disk"));
    if (!disk.unavailable().isEmpty()) GTEST_SKIP() << disk.unavailable().toStdString();
    const QString scope = disk.path("Documents");
    const QStringList files{disk.path("Documents/from-disk.txt"),
                            disk.path("Documents/from-index.txt")};
    const QStringList folders{disk.path("Documents/FromDisk"), disk.path("Documents/FromIndex")};
    for (const QString& folder : folders)
        ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& file : files)
        ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    if (statOf(files[0]).stx_mask & STATX_BTIME)
        GTEST_SKIP() << "this file system keeps birth times";
    md::MetadataIndex index;
    const std::optional<FileItem> fileFromIndex = indexedItem(index, scope, "from-index.txt");
    const std::optional<FileItem> folderFromIndex = indexedItem(index, scope, "FromIndex");
    ASSERT_TRUE(fileFromIndex && folderFromIndex);
    const QList<FileItem> seen{seenAt(files[0]), seenAt(folders[0]), *fileFromIndex,
                               *folderFromIndex};

    // Change times count whole seconds here: changed until every one has moved.
    int round = 0;
    ASSERT_TRUE(test::eventually([&] {
        ++round;
        for (const QString& file : files)
            ::chmod(QFile::encodeName(file).constData(), round % 2 ? 0600 : 0644);
        for (const QString& folder : folders)
            QFile(folder + QStringLiteral("/download-%1.txt").arg(round))
                .open(QIODevice::WriteOnly);
        return std::all_of(seen.begin(), seen.end(), [](const FileItem& item) {
            return fileCreationSeconds(statOf(item.path)) != item.identity.birth;
        });
    }));

    Trash trash;
    const QFuture<Trash::Outcome> moving = trash.moveToTrash(seen);
    ASSERT_TRUE(waitFor(moving));
    EXPECT_EQ(moving.result().moved, QSet<QString>(files.begin(), files.end()) +
                                         QSet<QString>(folders.begin(), folders.end()))
        << moving.result().reasons.values().join(u'\n').toStdString();
}

// An overlay over a file system without birth times passes its inode numbers
// and whole-second change times through and gives no handle to open a file
// by: a file made again within its second shares all three. The handle that
// only tells the file (Linux 6.5) differs, and the file stays; where no handle
// of any kind is given, the file stays too.
TEST_F(TrashTest, AnOverlayHomeKeepsAFileMadeAgainWithinItsSecond)
{
    const DiskWithoutBirthTimes disk(home.path("media/disk"));
    if (!disk.unavailable().isEmpty()) GTEST_SKIP() << disk.unavailable().toStdString();
    for (const char* layer : {"lower", "upper", "work"})
        ASSERT_TRUE(QDir().mkpath(disk.path(layer)));
    const Mount overlay(home.path("media/home"), QStringLiteral("mount"),
                        {"-t", "overlay", "overlay", "-o",
                         "lowerdir=" + disk.path("lower") + ",upperdir=" + disk.path("upper") +
                             ",workdir=" + disk.path("work")});
    if (!overlay.unavailable().isEmpty()) GTEST_SKIP() << overlay.unavailable().toStdString();
    const QString scope = overlay.path("Documents");
    const QString path = overlay.path("Documents/picked.txt");
    ASSERT_TRUE(QDir().mkpath(scope));
    const auto write = [&](const QByteArray& content) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    };
    // Made again until the new file lands within the second of the first.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QFile::remove(path);
        ASSERT_TRUE(write("picked"));
        const struct statx picked = statOf(path);
        if (picked.stx_mask & STATX_BTIME) GTEST_SKIP() << "this overlay keeps birth times";
        // The last attempt's index saved its tables, which hold the file made
        // before this one: this attempt's index must see the disk.
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                      QStringLiteral("/Ovra/metadata-index.tables"));
        md::MetadataIndex index;
        const std::optional<FileItem> fromIndex = indexedItem(index, scope, "picked.txt");
        ASSERT_TRUE(fromIndex);
        ASSERT_EQ(fromIndex->identity.birth, fileCreationSeconds(picked));
        const FileItem fromDisk = seenAt(path);
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(write("made again"));
        const struct statx madeAgain = statOf(path);
        if (madeAgain.stx_ino != picked.stx_ino ||
            madeAgain.stx_ctime.tv_sec != picked.stx_ctime.tv_sec ||
            madeAgain.stx_ctime.tv_nsec != picked.stx_ctime.tv_nsec)
            continue;

        for (const FileItem& seen : {fromDisk, *fromIndex}) {
            const Trash::Outcome outcome = moved(seen);
            EXPECT_TRUE(outcome.moved.isEmpty());
            EXPECT_EQ(test::contentOf(path), "made again");
            // A kernel before 6.5 gives no handle here at all.
            if (seen.identity.handle != 0) {
                EXPECT_EQ(outcome.reasons.value(path), "it has been replaced by another file");
            }
        }
        return;
    }
    GTEST_SKIP() << "the file was never made again on its inode within its second";
}

// A FUSE file system numbers its nodes anew each time it is mounted, and its
// handles are those numbers: files untouched across a new mount still move,
// picked from the disk or from the index, told by their inode and change time.
TEST_F(TrashTest, AFuseHomeMountedAgainStillMovesItsUntouchedFiles)
{
    const QString source = home.makeFolder("media/source");
    for (const char* name : {"from-disk.txt", "from-index.txt", "other-1.txt", "other-2.txt"})
        home.writeFile(QStringLiteral("media/source/Documents/") + QLatin1String(name), "kept");
    Mount fuse(home.path("media/home"), QStringLiteral("bindfs"), {source});
    if (!fuse.unavailable().isEmpty()) GTEST_SKIP() << fuse.unavailable().toStdString();
    const QString scope = fuse.path("Documents");
    if (statOf(fuse.path("Documents/from-disk.txt")).stx_mask & STATX_BTIME)
        GTEST_SKIP() << "this FUSE file system gives birth times";
    std::optional<FileItem> fromIndex;
    {
        md::MetadataIndex index;
        fromIndex = indexedItem(index, scope, "from-index.txt");
    }
    ASSERT_TRUE(fromIndex);
    const FileItem fromDisk = seenAt(fuse.path("Documents/from-disk.txt"));
    ASSERT_NE(fromDisk.identity.handle, 0u);

    ASSERT_EQ(fuse.again(), QString());
    // Nodes are numbered in the order they are looked up: others first.
    for (const char* name : {"other-1.txt", "other-2.txt", "from-index.txt", "from-disk.txt"})
        statOf(fuse.path("Documents/") + QLatin1String(name));
    EXPECT_NE(seenAt(fromDisk.path).identity.mount, fromDisk.identity.mount);

    for (const FileItem& seen : {fromDisk, *fromIndex}) {
        const Trash::Outcome outcome = moved(seen);
        EXPECT_EQ(outcome.moved, QSet<QString>{seen.path})
            << outcome.reasons.value(seen.path).toStdString();
    }
}

// Handles a saved index holds were taken through a mount that may be gone by
// the next start: the start's look at the disk takes them again, and from then
// on they tell a file only chmod-ed since it was picked.
TEST_F(TrashTest, WithoutBirthTimesASavedIndexTakesItsHandlesAgain)
{
    const DiskWithoutBirthTimes disk(home.path("media/disk"));
    if (!disk.unavailable().isEmpty()) GTEST_SKIP() << disk.unavailable().toStdString();
    const QString scope = disk.path("Documents");
    const QString path = disk.path("Documents/kept.txt");
    ASSERT_TRUE(QDir().mkpath(scope));
    ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly));
    if (statOf(path).stx_mask & STATX_BTIME) GTEST_SKIP() << "this file system keeps birth times";
    {
        md::MetadataIndex index;
        ASSERT_TRUE(indexedItem(index, scope, "kept.txt"));
    }

    md::MetadataIndex index;
    const std::uint16_t mount = seenAt(path).identity.mount;
    ASSERT_NE(mount, 0);
    ASSERT_TRUE(test::eventually([&] {
        const std::optional<FileItem> item = indexedItem(index, scope, "kept.txt");
        return item && item->identity.mount == mount;
    }));
    const FileItem seen = *indexedItem(index, scope, "kept.txt");
    mode_t mode = 0600;
    ASSERT_TRUE(test::eventually([&] {
        mode ^= 0040;
        ::chmod(QFile::encodeName(path).constData(), mode);
        return fileCreationSeconds(statOf(path)) != seen.identity.birth;
    }));
    const Trash::Outcome outcome = moved(seen);
    EXPECT_EQ(outcome.moved, QSet<QString>{path}) << outcome.reasons.value(path).toStdString();
}
