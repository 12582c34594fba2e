/*
 * Tests the startup pipeline's order of work: it loads each sidebar collection, waits for each
 * result, hands images to text recognition, then runs the documents pass, the source and cleanup
 * stores and the duplicate scan. Every fake step writes one line to a shared log, so most tests
 * compare that log with an expected sequence. The fixture's steps() wires lambdas that answer at
 * once or hold a promise until answer() supplies a result, and settle() runs the event loop so
 * queued continuations go on. The token passed to start() names a run, and several tests check
 * that a newer token stops an older run. The last test runs the real steps over a library store
 * and a fixture home.
 */
#include "app/StartupPipeline.h"
#include "library/LibraryStore.h"
#include "platform/metadata/MetadataIndex.h"

#include "support/FixtureFiles.h"
#include "support/QtApp.h"
#include "support/TestHome.h"
#include "support/Wait.h"

#include <QPromise>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

using namespace ovra;

namespace {

using Promise = std::shared_ptr<QPromise<SpotlightResult>>;

// Builds an image item under a fixed Pictures path. The width defaults to 1024, and std::nullopt
// stands for a width that was never read.
FileItem image(const QString& name, std::optional<int> width = 1024)
{
    FileItem item;
    item.path = QStringLiteral("/home/u/Pictures/") + name;
    item.name = name;
    item.category = FileCategory::images;
    item.pixelWidth = width;
    return item;
}

// Reduces items to their names in the same order, so log lines and assertions can compare lists by
// name alone.
QStringList names(const QList<FileItem>& items)
{
    QStringList out;
    for (const FileItem& item : items)
        out << item.name;
    return out;
}

// A source or cleanup store that answers at once, or holds its load while told to.
template <typename Summary> class FakeStore : public Summary {
public:
    // The log is held by reference, so it must outlive the store. The fixture declares `log`
    // before the stores, so it is built first and destroyed last.
    FakeStore(QString name, QStringList& log)
        : m_name(std::move(name))
        , m_log(log)
    {
    }
    // Logs "<name> <token>", for example "sources 0". While `holds` is false it returns a finished
    // future. Otherwise it starts a new promise that the test must finish or cancel before the
    // pipeline moves past this store.
    QFuture<void> load(const QStringList&, qint64 token) override
    {
        m_log << QStringLiteral("%1 %2").arg(m_name).arg(token);
        if (!holds) return QtFuture::makeReadyFuture();
        // Each held load replaces the promise from the one before. A test that needs an older
        // run's promise must copy `held` before the next start().
        held = std::make_shared<QPromise<void>>();
        held->start();
        return held->future();
    }

    // Set by a test before start() to keep the next load open.
    bool holds = false;
    std::shared_ptr<QPromise<void>> held;

private:
    QString m_name;
    QStringList& m_log;
};

class FakeSources : public FakeStore<SourceSummary> {
public:
    using FakeStore::FakeStore;
    int groupCount() const override { return 0; }
};

class FakeCleanup : public FakeStore<CleanupSummary> {
public:
    using FakeStore::FakeStore;
    qint64 totalReclaimable() const override { return 0; }
};

class FakeDuplicates : public DuplicateSummary {
public:
    explicit FakeDuplicates(QStringList& log)
        : m_log(log)
    {
    }
    // Starts true and is cleared by scan(), so any later run sees a scanner that has left the idle
    // phase.
    bool isIdle() const override { return idle; }
    QFuture<void> scan(const QStringList&) override
    {
        m_log << QStringLiteral("scan");
        idle = false;
        return QtFuture::makeReadyFuture();
    }
    qint64 exactReclaimable() const override { return 0; }
    bool idle = true;

private:
    QStringList& m_log;
};

// Every call the pipeline makes goes to `log`. A collection answers at once
// once the test has given its result, and waits until then otherwise.
class StartupPipelineTest : public ::testing::Test {
protected:
    // load, result and refreshIndex are always set. With `withEverything` false, indexText,
    // indexContents and the three stores stay unset, which lets a test check that the pipeline
    // skips parts it was not given.
    StartupPipeline::Steps steps(bool withEverything = true)
    {
        StartupPipeline::Steps s;
        s.load = [this](const SidebarItem& item, qint64 token) {
            log << QStringLiteral("load %1 %2").arg(item.title()).arg(token);
            return QtFuture::makeReadyFuture();
        };
        // Logs "wait <title> <token>". An item already answered gets a finished future with its
        // result. Otherwise a started promise is queued under the item, one per wait, so
        // overlapping runs can each wait on the same item until answer() finishes them all.
        s.result = [this](const SidebarItem& item, qint64 token) {
            log << QStringLiteral("wait %1 %2").arg(item.title()).arg(token);
            if (ready.contains(item)) return QtFuture::makeReadyFuture(ready.value(item));
            waiting[item] << std::make_shared<QPromise<SpotlightResult>>();
            waiting[item].last()->start();
            return waiting[item].last()->future();
        };
        s.refreshIndex = [this] {
            log << QStringLiteral("refresh index");
            return QtFuture::makeReadyFuture();
        };
        if (!withEverything) return s;
        s.indexText = [this](const QList<FileItem>& items) {
            log << QStringLiteral("text %1").arg(names(items).join(u','));
        };
        // With `holdsContents` set, the pass stays open through `contentsPass` until the test
        // finishes it.
        s.indexContents = [this] {
            log << QStringLiteral("contents");
            if (!holdsContents) return QtFuture::makeReadyFuture();
            contentsPass = std::make_shared<QPromise<void>>();
            contentsPass->start();
            return contentsPass->future();
        };
        s.sources = &sources;
        s.cleanup = &cleanup;
        s.duplicates = &duplicates;
        return s;
    }

    // Records the result in `ready`, so later waits return at once. It then finishes every promise
    // already waiting on the item. take() removes the list, so no promise is finished twice.
    void answer(const SidebarItem& item, QList<FileItem> items = {})
    {
        SpotlightResult result;
        result.items = std::move(items);
        ready.insert(item, result);
        for (const Promise& promise : waiting.take(item)) {
            promise->addResult(result);
            promise->finish();
        }
    }
    // Gives an empty result to each startup collection not answered yet. Answers a test set
    // earlier, with their items, are kept.
    void answerAll()
    {
        for (const SidebarItem& item : StartupPipeline::startupList())
            if (!ready.contains(item)) answer(item);
    }

    // One pass of the event loop, enough here for continuations on finished futures to run.
    static void settle() { QCoreApplication::processEvents(); }

    QStringList log;
    bool holdsContents = false; // the words-inside-documents pass runs until ended
    std::shared_ptr<QPromise<void>> contentsPass;
    // Results by collection. An entry here makes every later wait on that collection return at
    // once.
    QHash<SidebarItem, SpotlightResult> ready;
    // Promises still open, per collection, in the order their waits came.
    QHash<SidebarItem, QList<Promise>> waiting;
    FakeSources sources{QStringLiteral("sources"), log};
    FakeCleanup cleanup{QStringLiteral("cleanup"), log};
    FakeDuplicates duplicates{log};
};

} // namespace

TEST_F(StartupPipelineTest, LoadsEverythingThenRunsTheBackgroundStepsInOrder)
{
    // Only Screenshots and Images carry items, one each. The text line in the expected log
    // therefore shows the screenshot ahead of the image.
    answer(SidebarItem::smart(SmartCollection::screenshots), {image(QStringLiteral("shot.png"))});
    answer(SidebarItem::category(FileCategory::images), {image(QStringLiteral("a.jpg"))});
    answerAll();
    StartupPipeline pipeline(steps());
    QSignalSpy finished(&pipeline, &StartupPipeline::finished);
    pipeline.start(0);
    settle();

    // Every load comes before any wait, in startupList order. Text goes to recognition as soon as
    // Screenshots and Images are in, ahead of the remaining waits. The documents pass, the stores
    // and the scan follow only the last wait.
    const QStringList expected{"load Images 0",
                               "load Videos 0",
                               "load Music 0",
                               "load Documents 0",
                               "load Archives 0",
                               "load Apps 0",
                               "load Recents 0",
                               "load Large Files 0",
                               "load Screenshots 0",
                               "wait Screenshots 0",
                               "wait Images 0",
                               "text shot.png,a.jpg",
                               "wait Videos 0",
                               "wait Music 0",
                               "wait Documents 0",
                               "wait Archives 0",
                               "wait Apps 0",
                               "wait Recents 0",
                               "wait Large Files 0",
                               "contents",
                               "sources 0",
                               "cleanup 0",
                               "scan"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(StartupPipelineTest, LaterStepsWaitForEveryCollection)
{
    // Every collection but Large Files is answered, so the run must stop at that one wait.
    const SidebarItem large = SidebarItem::smart(SmartCollection::large);
    for (const SidebarItem& item : StartupPipeline::startupList())
        if (!(item == large)) answer(item);
    StartupPipeline pipeline(steps());
    pipeline.start(0);
    settle();
    EXPECT_EQ(log.last(), QStringLiteral("wait Large Files 0"));

    answer(large);
    settle();
    // Answering the last collection releases the whole tail, in order, and nothing else.
    EXPECT_EQ(log.mid(log.indexOf(QStringLiteral("wait Large Files 0")) + 1),
              (QStringList{"contents", "sources 0", "cleanup 0", "scan"}));
}

// Hashing and reading documents each take cores; together they took most of
// the machine on a large home.
TEST_F(StartupPipelineTest, TheDuplicateScanWaitsForTheDocumentsPass)
{
    // The documents pass is held open. Sources and cleanup still run, but the scan and `finished`
    // must wait until the pass ends.
    holdsContents = true;
    answerAll();
    StartupPipeline pipeline(steps());
    QSignalSpy finished(&pipeline, &StartupPipeline::finished);
    pipeline.start(0);
    settle();
    ASSERT_TRUE(contentsPass);
    EXPECT_EQ(log.mid(log.indexOf(QStringLiteral("contents"))),
              (QStringList{"contents", "sources 0", "cleanup 0"}));
    EXPECT_EQ(finished.count(), 0);

    contentsPass->finish();
    settle();
    EXPECT_EQ(log.last(), QStringLiteral("scan"));
    EXPECT_EQ(finished.count(), 1);
}

TEST(StartupPipelineText, TheScreenshotsThenTheFirst1500WideImagesEachOnce)
{
    QList<FileItem> images;
    // 5000 images with widths from 300 to 306 (300 + i % 7), so every one is wide enough. Only the
    // count cap can drop any of them.
    for (int i = 0; i < 5000; ++i)
        images << image(QStringLiteral("%1.jpg").arg(i), 300 + i % 7);
    const QList<FileItem> handed =
        StartupPipeline::textCandidates({image(QStringLiteral("shot.png"))}, images);
    // The one screenshot plus the first 1500 images, kept in their given order: 0.jpg through
    // 1499.jpg.
    ASSERT_EQ(handed.size(), 1 + 1500);
    EXPECT_EQ(handed[1].name, QStringLiteral("0.jpg"));
    EXPECT_EQ(handed.last().name, QStringLiteral("1499.jpg"));

    // A width never read may be wide enough; 299 pixels is not.
    const FileItem shot = image(QStringLiteral("Screenshot.png"));
    // The unknown width is kept, 299 is dropped and exactly 300 is kept. The screenshot, also
    // listed among the images, appears only once, in first place.
    EXPECT_EQ(names(StartupPipeline::textCandidates(
                  {shot}, {image(QStringLiteral("unknown.png"), std::nullopt),
                           image(QStringLiteral("narrow.png"), 299), shot,
                           image(QStringLiteral("exact.png"), 300)})),
              (QStringList{"Screenshot.png", "unknown.png", "exact.png"}));
}

TEST_F(StartupPipelineTest, ANewerTokenStopsTheOlderRunAtItsNextWait)
{
    // No collection is answered, so run 0 stops at its first wait, on Screenshots.
    StartupPipeline pipeline(steps());
    pipeline.start(0);
    settle();
    ASSERT_EQ(log.last(), QStringLiteral("wait Screenshots 0"));
    // Run 1 starts while run 0 still waits. Both runs now have promises queued on the same
    // collections.
    pipeline.start(1);
    settle();
    answerAll(); // answers the waits of both runs
    settle();

    // Only one run gets past its waits. The text, documents and store steps happen once and carry
    // token 1.
    EXPECT_EQ(log.filter(QStringLiteral("text")).size(), 1);
    EXPECT_EQ(log.count(QStringLiteral("contents")), 1);
    EXPECT_FALSE(log.contains(QStringLiteral("sources 0")));
    EXPECT_TRUE(log.contains(QStringLiteral("cleanup 1")));

    // Superseded while a store loads, a run does not go on to the next store.
    log.clear();
    // The sources store now holds its load, so run 2 stops inside it.
    sources.holds = true;
    pipeline.start(2);
    settle();
    const auto heldForTwo = sources.held;
    pipeline.start(3);
    settle();
    // Run 2's load ends after run 3 started, so run 2 must not continue to cleanup.
    heldForTwo->finish();
    sources.held->finish();
    settle();
    EXPECT_FALSE(log.contains(QStringLiteral("cleanup 2")));
    EXPECT_TRUE(log.contains(QStringLiteral("cleanup 3")));
}

TEST_F(StartupPipelineTest, ARefreshBringsTheIndexUpToDateBeforeItsLoadsAndTheSameTokenIsNoRefresh)
{
    answerAll();
    StartupPipeline pipeline(steps());
    pipeline.start(0);
    settle();
    // The first start with token 0 loads without a refresh.
    EXPECT_FALSE(log.contains(QStringLiteral("refresh index"))) << "the first load walks afresh";

    log.clear();
    pipeline.start(0);
    settle();
    // Starting again with the same token does nothing at all.
    EXPECT_TRUE(log.isEmpty());

    pipeline.start(1);
    settle();
    ASSERT_GE(log.size(), 2);
    // A new token refreshes the index first, then loads everything under the new token.
    EXPECT_EQ(log.mid(0, 2), (QStringList{"refresh index", "load Images 1"}));
}

TEST_F(StartupPipelineTest, TheDuplicateScanStartsOnlyFromIdle)
{
    answerAll();
    StartupPipeline pipeline(steps());
    pipeline.start(0);
    settle();
    pipeline.start(1); // the scan has left the idle phase
    settle();
    // The second run finds the scanner no longer idle and does not scan again.
    EXPECT_EQ(log.count(QStringLiteral("scan")), 1);
}

TEST_F(StartupPipelineTest, PartsNotBuiltYetAreSkippedAndACancelledLoadGoesOn)
{
    answerAll();
    // Without text, documents or stores, the run ends right after its last wait and still emits
    // `finished`.
    StartupPipeline bare(steps(false));
    QSignalSpy finished(&bare, &StartupPipeline::finished);
    bare.start(0);
    settle();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(log.last(), QStringLiteral("wait Large Files 0"));

    sources.holds = true;
    StartupPipeline pipeline(steps());
    pipeline.start(0);
    settle();
    // A cancelled store load still counts as done, and the run goes on to cleanup.
    sources.held->future().cancel();
    sources.held->finish();
    settle();
    EXPECT_TRUE(log.contains(QStringLiteral("cleanup 0")));
}

// Over a real library store: the fixture home's pictures reach text
// recognition, and a refresh sees a picture added after the first load.
TEST(StartupPipelineLibrary, HandsTheHomesPicturesToRecognitionAndSeesNewOnesOnRefresh)
{
    test::ensureApp();
    test::TestHome home;
    // A 1440-wide screenshot, a 640-wide picture and a 64-wide icon. Only the first two should
    // reach recognition.
    home.writeFile("Pictures/Screenshot from 2026-02-03 10-11-12.png", test::pngBytes(1440, 900));
    home.writeFile("Pictures/wide.png", test::pngBytes(640, 480));
    home.writeFile("Pictures/icon.png", test::pngBytes(64, 64));
    md::MetadataIndex index;
    LibraryStore library(index);

    AppContext context;
    context.index = &index;
    context.library = &library;
    // The real steps for this context. Only indexText is replaced, to capture names sorted, so the
    // order recognition receives them in does not matter here.
    StartupPipeline::Steps steps = StartupPipeline::stepsFor(context);
    QList<QStringList> handed;
    steps.indexText = [&](const QList<FileItem>& items) {
        QStringList sorted = names(items);
        sorted.sort();
        handed << sorted;
    };
    StartupPipeline pipeline(steps);
    QSignalSpy finished(&pipeline, &StartupPipeline::finished);

    pipeline.start(0);
    ASSERT_TRUE(test::eventually([&] { return finished.size() == 1; }));
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed[0], (QStringList{"Screenshot from 2026-02-03 10-11-12.png", "wide.png"}));

    // A picture added after the first load. Run 1 must refresh the index before it loads, or this
    // file stays unseen.
    home.writeFile("Pictures/later.png", test::pngBytes(800, 600));
    pipeline.start(1);
    ASSERT_TRUE(test::eventually([&] { return finished.size() == 2; }));
    ASSERT_EQ(handed.size(), 2);
    EXPECT_TRUE(handed[1].contains(QStringLiteral("later.png")));
    // Lets the global pool's running work end before this test's locals are destroyed.
    QThreadPool::globalInstance()->waitForDone();
}
