/*
 * Builds or reuses a home folder tree, then times the app's cleanup searches and download-source
 * grouping over it. When the root lacks a .generated marker, generateTree fills it,
 * addCleanupFiles adds installers, aged loose files and the user's own apps, and addOrigins tags
 * every eighth file with a download address; the marker is written last, so a later run with the
 * same --dir skips all of this. HOME and the XDG variables are then pointed at the root before the
 * metadata index walks it. After one untimed warming pass, each cleanup kind and the source
 * grouping are run repeatedly, and their medians are reported and summed.
 */
#include "CleanupBench.h"

#include "common/BenchOutput.h"
#include "common/TreeGenerator.h"

#include "cleanup/CleanupSearch.h"
#include "cleanup/SourceStore.h"
#include "library/LibraryStore.h"
#include "platform/metadata/MetadataIndex.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace ovra::bench {
namespace {

// Bench name carried by every report line of this file.
constexpr const char* kBench = "cleanup";
// One file in this many gets a download origin.
constexpr long kOriginEvery = 8;
// addOrigins cycles through these in order, so the addresses spread over twelve hosts, among them
// names with multi-label suffixes and a bare IP address.
constexpr std::array<const char*, 12> kHosts{
    "github.com",           "objects.githubusercontent.com",
    "files.slack.com",      "drive.google.com",
    "www.dropbox.com",      "cdn.discordapp.com",
    "mail.google.com",      "www.example.org",
    "downloads.site.co.uk", "releases.ubuntu.com",
    "192.168.1.20",         "static.shop.com.au"};

// Creates or empties the file, extends it to size bytes, and sets both access and modification
// time to when, with any fraction of a second dropped. If open fails, the file is simply not made
// and nothing is reported.
void touch(const QString& path, qint64 size, double when)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (size > 0 && ::ftruncate(fd, off_t(size)) != 0) {
        // Left small where sparse files are not kept.
    }
    // Index 0 is the access time and index 1 the modification time, as futimens expects.
    const timespec times[2] = {{time_t(when), 0}, {time_t(when), 0}};
    ::futimens(fd, times);
    ::close(fd);
}

// What the generated tree lacks for the cleanup kinds: installers and loose
// old files directly in Downloads, and the user's own apps.
void addCleanupFiles(const QString& root, double now)
{
    const QString downloads = root + QStringLiteral("/Downloads");
    const std::array<const char*, 7> installers{"iso",      "img",        "deb", "rpm",
                                                "AppImage", "flatpakref", "run"};
    // Two thousand files: every third (i = 0, 3, 6, ...) is an installer whose extension cycles
    // through the seven, e.g. i = 3 gives setup-3.rpm; the rest are loose PDFs such as
    // loose-1.pdf.
    for (int i = 0; i < 2000; ++i) {
        // Ages cycle from 1 to 400 days: i = 0 is one day old, i = 399 is 400 days old, and i =
        // 400 is one day old again.
        const double when = now - double(1 + i % 400) * 86400.0;
        const QString name =
            i % 3 == 0 ? QStringLiteral("setup-%1.%2")
                             .arg(i)
                             .arg(QLatin1String(installers[size_t(i) % installers.size()]))
                       : QStringLiteral("loose-%1.pdf").arg(i);
        // Sizes grow by 37 bytes per index, from 1000 up to 1000 + 1999 × 37 = 74963 bytes.
        touch(downloads + u'/' + name, 1000 + i * 37, when);
    }
    // Made here because touch opens with O_CREAT, which does not create parent folders.
    QDir().mkpath(root + QStringLiteral("/Applications"));
    QDir().mkpath(root + QStringLiteral("/.local/share/applications"));
    // 150 AppImages aged 30 + 3i days (30 to 477), each paired with a desktop entry whose Exec
    // line names it.
    for (int i = 0; i < 150; ++i) {
        const double when = now - double(30 + i * 3) * 86400.0;
        touch(root + QStringLiteral("/Applications/Tool%1.AppImage").arg(i), 5'000'000 + i, when);
        const QString entry =
            root + QStringLiteral("/.local/share/applications/org.bench.App%1.desktop").arg(i);
        QFile file(entry);
        if (file.open(QIODevice::WriteOnly))
            file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=App %1\nExec=%2\n")
                           .arg(i)
                           .arg(root + QStringLiteral("/Applications/Tool%1.AppImage").arg(i))
                           .toUtf8());
        file.close();
        // The entry's times are set only after the file is closed, so the write cannot leave its
        // modification time at the present.
        const timespec times[2] = {{time_t(when), 0}, {time_t(when), 0}};
        ::utimensat(AT_FDCWD, QFile::encodeName(entry).constData(), times, 0);
    }
}

// Gives every kOriginEvery-th file a browser's download address; returns how many.
long addOrigins(const QString& root)
{
    // seen counts every regular file met; given counts successful attribute writes and picks both
    // the host and the number in the URL, so a failed write leaves no gap in either.
    long seen = 0, given = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root.toStdString(), error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // A walk error stops the walk; files already tagged keep their origins.
        if (error) break;
        if (!it->is_regular_file(error)) continue;
        // Picks files 0, 8, 16, ... in walk order, and that order follows the filesystem's
        // directory listing.
        if (seen++ % kOriginEvery != 0) continue;
        // E.g. for given = 13 and a file named report.pdf: host index 13 % 12 = 1, and the path is
        // /files/13/report.pdf.
        const std::string url = std::string("https://") + kHosts[size_t(given) % kHosts.size()] +
                                "/files/" + std::to_string(given) + "/" +
                                it->path().filename().string();
        // On a filesystem without user attributes the call fails, and that file is skipped without
        // being counted.
        if (::setxattr(it->path().c_str(), "user.xdg.origin.url", url.data(), url.size(), 0) == 0)
            ++given;
    }
    return given;
}

// Taken by value, so sorting leaves the caller's list untouched; for an even count it returns the
// upper of the two middle values, e.g. {4, 1, 3, 2} gives 3.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int runCleanupBench(const Arguments& args)
{
    // Defaults are 100000 generated files and 3 runs per measurement.
    const long files = args.integer(QStringLiteral("--files"), 100000);
    const int repeat = int(args.integer(QStringLiteral("--repeat"), 3));
    QTemporaryDir temporary;
    // The temporary folder is used only when --dir is absent, and it is removed when
    // runCleanupBench returns.
    const QString root =
        args.text(QStringLiteral("--dir"), temporary.path() + QStringLiteral("/home"));
    // The marker makes a given --dir reusable, so later runs measure the very same tree.
    const bool generate = !QFileInfo::exists(root + QStringLiteral("/.generated"));

    if (generate) {
        const double now = double(QDateTime::currentSecsSinceEpoch());
        Stopwatch watch;
        generateTree(root, files);
        addCleanupFiles(root, now);
        const long origins = addOrigins(root);
        // Written last, so an interrupted generation leaves no marker and is redone the next time.
        QFile(root + QStringLiteral("/.generated")).open(QIODevice::WriteOnly);
        report(kBench, QStringLiteral("generate"), watch.elapsedMs(), "ms");
        report(kBench, QStringLiteral("files with origin"), double(origins), "files");
    }

    // The whole app reads its folders from these.
    qputenv("HOME", root.toUtf8());
    // Set after generating and before the index or any store is made, so the folders the app
    // derives from these variables lie inside root.
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/.config")).toUtf8());

    md::MetadataIndex index;
    const QStringList scopes = LibraryStore::defaultScopes();
    {
        Stopwatch watch;
        // The application folders are walked on top of the default scopes.
        index.ensureScopes(scopes + CleanupSearch::userApplicationFolders());
        report(kBench, QStringLiteral("index walk"), watch.elapsedMs(), "ms");
    }
    // Warming: the first asking reads each file's origin once and the type
    // texts; the app has done this by the time anyone opens the hub.
    {
        Stopwatch watch;
        // Results are thrown away; the pass only pays the first-run costs, so the timed loops
        // below measure warm runs.
        for (CleanupKind kind : kAllCleanupKinds)
            CleanupSearch::run(index, kind, scopes);
        SourceStore::Classifications warm;
        SourceStore::grouped(SourceStore::gather(index, scopes), warm);
        report(kBench, QStringLiteral("first run (cold origins)"), watch.elapsedMs(), "ms");
    }

    double total = 0;
    for (CleanupKind kind : kAllCleanupKinds) {
        std::vector<double> times;
        SpotlightResult result;
        // Each kind runs repeat times; the median damps outliers, and result keeps the last run
        // for the item count in the label.
        for (int r = 0; r < repeat; ++r) {
            Stopwatch watch;
            result = CleanupSearch::run(index, kind, scopes);
            times.push_back(watch.elapsedMs());
        }
        const double ms = median(times);
        total += ms;
        // Gives labels such as "<kind> (42 items)", with the kind's raw value first.
        report(kBench, rawValue(kind) + QStringLiteral(" (%1 items)").arg(result.totalCount), ms,
               "ms");
    }
    {
        // The store's first load classifies every file; a reload finds the
        // answers of the files it has seen.
        std::vector<double> firstTimes, reloadTimes, gatherTimes;
        qsizetype groups = 0, grouped = 0;
        // Each repeat starts with empty classifications, so the inner loop's first pass classifies
        // every file and its second reuses those answers, giving one first-load time and one
        // reload time per repeat.
        for (int r = 0; r < repeat; ++r) {
            SourceStore::Classifications classifications;
            for (std::vector<double>* times : {&firstTimes, &reloadTimes}) {
                Stopwatch watch;
                const auto downloads = SourceStore::gather(index, scopes);
                // Gathering is read from the same stopwatch before grouping, and both passes add
                // to it, so gatherTimes holds twice as many values as each other list.
                gatherTimes.push_back(watch.elapsedMs());
                const auto result = SourceStore::grouped(downloads, classifications);
                // The stopwatch is not restarted, so this figure covers gathering plus grouping.
                times->push_back(watch.elapsedMs());
                // Overwritten on every pass, so the reported counts come from the last reload.
                groups = result.size();
                grouped = 0;
                for (const auto& group : result)
                    grouped += group.items.size();
            }
        }
        const double first = median(firstTimes);
        // Only the first load is added to the total, alongside each kind's median.
        total += first;
        report(kBench, QStringLiteral("source grouping: gathering from the index"),
               median(gatherTimes), "ms");
        report(kBench,
               QStringLiteral("source grouping, first load (%1 files, %2 sources)")
                   .arg(grouped)
                   .arg(groups),
               first, "ms");
        report(kBench, QStringLiteral("source grouping, reload"), median(reloadTimes), "ms");
    }
    report(kBench, QStringLiteral("five kinds and grouping"), total, "ms");
    return 0;
}

} // namespace ovra::bench
