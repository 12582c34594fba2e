/*
 * Benchmarks the metadata index over a file tree, and offers a command that runs one query and
 * prints its matches. runIndexBench makes the tree only when the folder is missing, then times the
 * fdfind and find peers. It builds a cold index only when no attribute cache file exists yet. It
 * then builds the measured index, reports its size and speed against the peers, times a refresh of
 * the unchanged tree, and runs every collection query twice. runQueryCommand opens a content index
 * only when the query reads TextContent, then prints each matching path and a closing total line.
 */
#include "IndexBench.h"

#include "common/BenchOutput.h"
#include "common/TreeGenerator.h"

#include "library/FileCategory.h"
#include "library/Spotlight.h"
#include "platform/XdgPaths.h"
#include "platform/content/ContentIndex.h"
#include "platform/metadata/MetadataIndex.h"
#include "platform/metadata/Query.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace ovra::bench {
namespace {

// Resident memory of this process, in bytes.
double residentBytes()
{
    // statm gives sizes in pages, total first and resident second, so 25,000 resident pages of
    // 4096 bytes give 102,400,000; an unreadable file leaves the count at 0.
    std::ifstream status("/proc/self/statm");
    long pages = 0, resident = 0;
    status >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// Times a peer command with its output thrown away; -1 when it cannot run.
double timeCommand(const QString& program, const QStringList& arguments)
{
    // An empty result means the program is not on PATH, so -1 comes back before any process
    // starts.
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty()) return -1;
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    Stopwatch watch;
    process.start(found, arguments);
    // waitForFinished(-1) waits with no timeout; false, as when the program could not be started,
    // becomes -1. The timed span includes starting the process.
    if (!process.waitForFinished(-1)) return -1;
    return watch.elapsedMs();
}

// name forms the metric names query_<name>_ms and query_<name>_total, sortKey orders the results,
// and accept filters matched files by category.
struct Collection {
    QString name;
    QString query;
    QString sortKey;
    Spotlight::Accept accept;
};

QList<Collection> collections()
{
    // The same tests as the app's collections.
    const auto notFolder =
        Spotlight::Accept::byCategory([](FileCategory c) { return c != FileCategory::folders; });
    QList<Collection> out{
        {"recents", "kMDItemLastUsedDate >= $time.today(-30)", "kMDItemLastUsedDate", notFolder},
        {"large", "kMDItemFSSize > 100000000", "kMDItemFSSize", notFolder},
        {"screenshots", "kMDItemIsScreenCapture == 1", "kMDItemFSContentChangeDate", notFolder},
    };
    // One collection per file category follows, named by its raw value and accepting only that
    // category; apps sort by name, every other category by content change date.
    for (FileCategory c : kAllFileCategories) {
        out.push_back({rawValue(c), spotlightQuery(c),
                       c == FileCategory::apps ? QStringLiteral("kMDItemFSName")
                                               : QStringLiteral("kMDItemFSContentChangeDate"),
                       Spotlight::Accept::byCategory([c](FileCategory o) { return o == c; })});
    }
    return out;
}

} // namespace

int runIndexBench(const Arguments& args)
{
    const long files = args.integer("--files", 1000000);
    const int threads = int(args.integer("--threads", 0));
    // The scratch directory, with any tree generated in it, is removed when the function returns,
    // so without --dir every run generates again.
    QTemporaryDir scratch;
    QString dir = args.text("--dir");
    if (dir.isEmpty()) dir = scratch.path() + "/tree";
    dir = QFileInfo(dir).absoluteFilePath();
    if (!QFileInfo(dir).isDir()) {
        Stopwatch watch;
        generateTree(dir, files);
        report("index", "generate_ms", watch.elapsedMs(), "ms");
    }
    QTemporaryDir scratchCache;
    // --cache DIR keeps the attribute cache between runs, so the cold build (the
    // first read of every picture, song and video) is measured once per tree.
    const QString cacheDir = args.text("--cache", scratchCache.path());
    // With this file already in the cache directory, the cold build is skipped and its two figures
    // are not reported.
    const bool cacheExists = QFileInfo::exists(cacheDir + "/metadata-attributes.cache");

    // Peers first, so the kernel's caches are equally warm for everyone.
    const bool peers = !args.flag("--no-peers");
    // A discarded warm-up run; only the second fdfind time is kept.
    if (peers) timeCommand("fdfind", {"-u", "-t", "f", ".", dir});
    const double fd = peers ? timeCommand("fdfind", {"-u", "-t", "f", ".", dir}) : -1;
    const double find = peers ? timeCommand("find", {dir, "-printf", "%s %T@ %p\n"}) : -1;

    md::MetadataIndex::Options options;
    options.cacheDir = cacheDir;
    options.threads = threads;
    // Taken before either index exists, so the later difference spans both builds.
    const double rssBefore = residentBytes();
    double buildCold = 0;
    if (!cacheExists) {
        md::MetadataIndex cold(options);
        Stopwatch watch;
        cold.ensureScopes({dir});
        buildCold = watch.elapsedMs();
        report("index", "build_cold_cache_ms", buildCold, "ms");
        report("index", "content_reads", double(cold.stats().contentReads), "files");
    }
    // Times construction through waitForCache apart from the walk that follows.
    Stopwatch cacheWatch;
    md::MetadataIndex index(options);
    index.waitForCache();
    report("index", "attribute_cache_load_ms", cacheWatch.elapsedMs(), "ms");
    Stopwatch watch;
    index.ensureScopes({dir});
    const double build = watch.elapsedMs();
    const auto stats = index.stats();
    report("index", "files", double(stats.files), "files");
    report("index", "folders", double(stats.folders), "folders");
    report("index", "build_ms", build, "ms");
    // Divided over files and folders together; the max with 1 keeps an empty tree from dividing by
    // zero. For example 110,000,000 bytes over 1,000,000 files and 100,000 folders give 100 bytes.
    report("index", "table_bytes_per_file",
           double(stats.memoryBytes) /
               double(std::max<std::size_t>(1, stats.files + stats.folders)),
           "bytes");
    report("index", "rss_bytes_per_file",
           (residentBytes() - rssBefore) /
               double(std::max<std::size_t>(1, stats.files + stats.folders)),
           "bytes");
    if (fd > 0) {
        report("index", "fd_ms", fd, "ms");
        report("index", "ratio_build_to_fd", build / fd, "ratio");
    }
    // Inverted on purpose, find's time over the build's, so a value above 1 means the index built
    // faster than find ran; a skipped or failed peer gives -1 and is left out.
    if (find > 0) {
        report("index", "find_ms", find, "ms");
        report("index", "ratio_find_to_build", find / build, "ratio");
    }

    // Nothing changed since the build, so this times a refresh that finds no work.
    Stopwatch refreshWatch;
    index.refresh();
    const double refresh = refreshWatch.elapsedMs();
    report("index", "refresh_unchanged_ms", refresh, "ms");
    report("index", "ratio_refresh_to_build", refresh / build, "ratio");

    for (const Collection& c : collections()) {
        // The first run warms the per-thread caches; the second is the one that counts.
        Spotlight::runBlocking(index, c.query, {dir}, c.sortKey, 3000, c.accept);
        Stopwatch q;
        const SpotlightResult r =
            Spotlight::runBlocking(index, c.query, {dir}, c.sortKey, 3000, c.accept);
        report("index", "query_" + c.name + "_ms", q.elapsedMs(), "ms");
        report("index", "query_" + c.name + "_total", double(r.totalCount), "files");
    }
    return 0;
}

int runQueryCommand(const Arguments& args)
{
    if (args.size() < 2) {
        std::fprintf(
            stderr,
            "usage: ovra-mdbench query FOLDER 'QUERY STRING' [--sort ATTRIBUTE] [--limit N]\n");
        return 2;
    }
    const QString folder = QFileInfo(args.word(0)).absoluteFilePath();
    const QString queryString = args.word(1);
    // Parsed here only to reject bad input and to see which attributes it reads; runBlocking is
    // given the string again.
    const md::Query parsed = md::Query::parse(queryString);
    if (!parsed.isValid()) {
        std::fprintf(stderr, "%s\n", qPrintable(parsed.errorString()));
        return 2;
    }
    const QString sort = args.text("--sort", "kMDItemFSContentChangeDate");
    const qsizetype limit = args.integer("--limit", 3000);
    // Words come from a content index as in the app, though not the app's own
    // database: an update drops every file outside the list it is given, and this
    // list is only the folder's.
    md::MetadataIndex::Options options;
    // referencedAttributes is a mask with one bit per attribute at its Attr position, so this
    // tests the TextContent bit.
    const bool readsWords =
        parsed.referencedAttributes() & (std::uint64_t(1) << unsigned(md::Attr::TextContent));
    if (readsWords) {
        content::ContentIndex::Options contentOptions;
        contentOptions.databasePath =
            xdg::appCacheDir() + QStringLiteral("/mdbench-content.sqlite");
        options.contentIndex = std::make_shared<content::ContentIndex>(contentOptions);
        if (!options.contentIndex->isOpen()) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(contentOptions.databasePath));
            return 1;
        }
    }
    md::MetadataIndex index(options);
    if (readsWords) {
        // The folder is walked first because the update is given the stamps of the documents this
        // index found; a failed update exits with 1.
        index.ensureScopes({folder});
        const auto update = options.contentIndex->update(index.documentStamps());
        if (!update.succeeded) {
            std::fprintf(stderr, "the content index could not be brought up to date\n");
            return 1;
        }
    }
    const SpotlightResult r = Spotlight::runBlocking(index, queryString, {folder}, sort, limit, {});
    for (const FileItem& item : r.items)
        std::printf("%s\n", qPrintable(item.path));
    std::printf("total %lld size %lld\n", static_cast<long long>(r.totalCount),
                static_cast<long long>(r.totalSize));
    return 0;
}

} // namespace ovra::bench
