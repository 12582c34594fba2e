/*
 * Checks the Thumbnails service against a fake picture generator and a fake icon drawer, both
 * wired up by Loader. The tests cover how requested sides round up to cache buckets and how
 * versions enter the cache key. They also cover when a larger entry may answer a smaller request,
 * and falling back to an icon when the generator has no picture or the disk keeps holding it up.
 * The last groups check the order in which a single worker takes queued requests and how entries
 * leave the cache by count and by bytes.
 */
#include "services/Thumbnails.h"
#include "support/FakeThumbnailGenerator.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

using namespace ovra;

namespace {

using Type = ThumbnailRepresentation::Type;

// Format_RGB32 uses four bytes per pixel, which is the per-picture size the byte-limit test
// computes.
QImage solid(int side, QColor colour)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A future that never finishes is recorded as a failed expectation rather than stopping the test
// at that point.
Thumbnail wait(QFuture<Thumbnail> future)
{
    // Answers are delivered through this thread's event loop.
    EXPECT_TRUE(test::eventually([&] { return future.isFinished(); }));
    return future.result();
}

// Answers every request with a picture of the side asked for, of the type the
// test sets; a path naming something missing has no picture.
struct Loader {
    // The generator lambda reads type and diskAsleep, which are declared before generator, so they
    // are already built when the lambda is stored. The last argument is passed to Thumbnails as
    // given.
    explicit Loader(int threads = 2)
        : generator(std::make_shared<test::FakeThumbnailGenerator>(
              [this](const QString& path, int pixelSide) -> std::optional<ThumbnailRepresentation> {
                  // No picture at all, which the Thumbnails service answers with the drawn icon.
                  if (path.contains(u"missing")) return std::nullopt;
                  // An icon with an empty image and the third field set, given only while
                  // diskAsleep is set; the fallback test expects Thumbnails to ask again rather
                  // than accept it.
                  if (path.contains(u"asleep") && diskAsleep)
                      return ThumbnailRepresentation{Type::icon, QImage(), true};
                  // The type is read on every call, so a test can switch it after construction, as
                  // the audio test does with lowQualityThumbnail.
                  return ThumbnailRepresentation{type.load(), solid(pixelSide, Qt::red)};
              }))
        , thumbnails(
              generator,
              [this](const FileIconFacts&, int side) {
                  // Counted so a test can check that the icon was drawn only once.
                  iconCalls.fetch_add(1);
                  // Records whether the icon was drawn on the application's main thread, for the
                  // fallback test to check.
                  onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
                  return solid(side, Qt::blue);
              },
              threads, std::chrono::milliseconds(200))
    {
    }
    // Runs before any member is destroyed, so requests the fake is still holding end before
    // thumbnails and its worker threads go away.
    ~Loader() { generator->releaseAll(); }

    // Atomics because the generator and icon callbacks run on worker threads while the test thread
    // reads and writes them.
    std::atomic<Type> type{Type::thumbnail};
    std::atomic_bool diskAsleep{true}; // files named "asleep" are held up by the disk
    std::shared_ptr<test::FakeThumbnailGenerator> generator;
    std::atomic<int> iconCalls{0};
    std::atomic<bool> onGuiThread{false};
    // Declared last, so it is built after everything its callbacks touch and destroyed before all
    // of it.
    Thumbnails thumbnails;
};

} // namespace

TEST(ThumbnailBuckets, SidesRoundUpToFourSizes)
{
    // Each side rounds up to the next of 64, 160, 320 and 640, e.g. 64.5 gives 160 and 300 gives
    // 320. Anything above 640, and NaN, gives 640; zero and negatives give 64.
    const std::pair<double, int> cases[] = {
        {0, 64},       {10, 64},   {64, 64},    {64.5, 160},         {160, 160}, {300, 320},
        {320.01, 640}, {640, 640}, {5000, 640}, {std::nan(""), 640}, {-5, 64}};
    for (const auto& [side, bucket] : cases)
        EXPECT_EQ(Thumbnails::bucket(side), bucket) << side;
    // With no version passed, the middle field of the key is 0.
    EXPECT_EQ(Thumbnails::cacheKey(160, QStringLiteral("/Users/example/cat.jpg")),
              QStringLiteral("160|0|/Users/example/cat.jpg"));
}

TEST(ThumbnailBuckets, AFileRewrittenInPlaceGetsANewPictureTheOldOneIsNotServed)
{
    Loader loader;
    const QString path = QStringLiteral("/documents/report.pdf");
    // The two modification times differ by 60.5 seconds, and the checks below need them to give
    // different versions.
    const qint64 before = Thumbnails::version(1'700'000'000.0);
    const qint64 after = Thumbnails::version(1'700'000'060.5);
    const Thumbnail old = wait(loader.thumbnails.load(path, 160, before));
    EXPECT_EQ(old.version, before);
    EXPECT_TRUE(loader.thumbnails.cached(path, 160, before));
    EXPECT_FALSE(loader.thumbnails.cached(path, 160, after));

    const Thumbnail fresh = wait(loader.thumbnails.load(path, 160, after));
    EXPECT_EQ(fresh.version, after);
    EXPECT_NE(fresh.image.cacheKey(), old.image.cacheKey());
    // The second version was not served from the first entry, so the generator was asked twice.
    EXPECT_EQ(loader.generator->requests().size(), 2);
}

TEST(ThumbnailBuckets, LargerPicturesServeSmallerRequestsNeverTheReverse)
{
    Loader loader;
    const QString path = QStringLiteral("/pictures/cat.jpg");
    // 300 falls in bucket 320, so the generator is asked for 320 × kScale pixels.
    const Thumbnail loaded = wait(loader.thumbnails.load(path, 300));
    EXPECT_EQ(loaded.image.width(), 320 * Thumbnails::kScale);
    EXPECT_FALSE(loaded.isIcon);

    // Every request whose bucket is at most 320 is a hit on the 320 entry; 400 rounds to 640 and
    // misses.
    for (const double side : {10.0, 100.0, 320.0}) {
        const auto hit = loader.thumbnails.cached(path, side);
        ASSERT_TRUE(hit) << side;
        EXPECT_EQ(hit->image.cacheKey(), loaded.image.cacheKey());
    }
    EXPECT_FALSE(loader.thumbnails.cached(path, 400));

    wait(loader.thumbnails.load(path, 400));
    const auto requests = loader.generator->requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[1].pixelSide, 640 * Thumbnails::kScale);

    // A small request is served at once, without asking again, by the smallest
    // entry that is large enough.
    const QFuture<Thumbnail> small = loader.thumbnails.load(path, 50);
    // Already finished on return: a cache hit needs no trip through the event loop.
    EXPECT_TRUE(small.isFinished());
    EXPECT_EQ(small.result().image.cacheKey(), loaded.image.cacheKey());
    // 500 rounds to 640, which only the second, larger entry can answer.
    EXPECT_EQ(loader.thumbnails.cached(path, 500)->image.width(), 640 * Thumbnails::kScale);
    EXPECT_EQ(loader.generator->requests().size(), 2);
}

TEST(ThumbnailBuckets, UrlsOfOnePathShareEntries)
{
    Loader loader;
    // A URL made from a local file, the same path percent-encoded, and the plain path all reach
    // one entry. 160 hits because 100 also rounds to 160.
    wait(loader.thumbnails.load(QUrl::fromLocalFile(QStringLiteral("/tmp/a b.png")), 100));
    EXPECT_TRUE(loader.thumbnails.cached(QUrl(QStringLiteral("file:///tmp/a%20b.png")), 100));
    EXPECT_TRUE(loader.thumbnails.cached(QStringLiteral("/tmp/a b.png"), 160));
}

TEST(ThumbnailFallback, NoPictureGivesTheIconOnceAndCachesIt)
{
    Loader loader;
    const QString path = QStringLiteral("/nowhere/missing.bin");
    // A path containing "missing" gets no picture, so the answer is the blue icon from the drawer.
    const Thumbnail first = wait(loader.thumbnails.load(path, 100));
    EXPECT_TRUE(first.isIcon);
    EXPECT_EQ(first.path, path);
    EXPECT_EQ(first.image.pixelColor(0, 0), QColor(Qt::blue));
    // Icon files are read and drawn where the picture was tried, never on the GUI thread.
    EXPECT_FALSE(loader.onGuiThread);

    // 150 rounds to the same bucket 160 as 100, and the cached icon answers without calling the
    // generator or the drawer again.
    const Thumbnail second = wait(loader.thumbnails.load(path, 150));
    EXPECT_TRUE(second.isIcon);
    EXPECT_EQ(loader.generator->requests().size(), 1);
    EXPECT_EQ(loader.iconCalls, 1);
}

// A picture the disk held up is no answer: the loader tries again after a
// while, its asker waiting, and the picture arrives once the disk answers. A
// disk that never answers gets the icon after the last try, cached nowhere,
// so the file is drawn again the next time it is shown.
TEST(ThumbnailFallback, APictureTheDiskHeldUpArrivesOnceTheDiskAnswers)
{
    Loader loader;
    const QString path = QStringLiteral("/network/asleep.pdf");
    const QFuture<Thumbnail> waiting = loader.thumbnails.load(path, 100);
    // Two or more requests for one load show a retry happened while the future was still open.
    ASSERT_TRUE(test::eventually([&] { return loader.generator->requests().size() >= 2; }));
    EXPECT_FALSE(waiting.isFinished());
    loader.diskAsleep = false;
    const Thumbnail arrived = wait(waiting);
    EXPECT_FALSE(arrived.isIcon);
    EXPECT_EQ(arrived.image.pixelColor(0, 0), QColor(Qt::red));

    loader.diskAsleep = true;
    const QString other = QStringLiteral("/network/asleep-too.pdf");
    EXPECT_TRUE(wait(loader.thumbnails.load(other, 100)).isIcon);
    const qsizetype tries = loader.generator->requests().size();
    EXPECT_TRUE(wait(loader.thumbnails.load(other, 100)).isIcon);
    // The icon given after the last try was not cached, so the second load asks the generator
    // again.
    EXPECT_GT(loader.generator->requests().size(), tries);
}

TEST(ThumbnailFallback, AudioCountsAsIconUnlessFullyRendered)
{
    // Type::icon counts as an icon whatever the second argument is, and Type::thumbnail with true
    // does not.
    EXPECT_TRUE(Thumbnails::isIcon(Type::icon, false));
    EXPECT_TRUE(Thumbnails::isIcon(Type::icon, true));
    EXPECT_FALSE(Thumbnails::isIcon(Type::thumbnail, true));

    Loader loader;
    loader.type = Type::lowQualityThumbnail;
    // With lowQualityThumbnail, the .mp3 counts as an icon, while the .mp4 and the file without an
    // extension do not.
    EXPECT_TRUE(wait(loader.thumbnails.load(QStringLiteral("/music/song.mp3"), 64)).isIcon);
    EXPECT_FALSE(wait(loader.thumbnails.load(QStringLiteral("/videos/clip.mp4"), 64)).isIcon);
    EXPECT_FALSE(wait(loader.thumbnails.load(QStringLiteral("/files/no-extension"), 64)).isIcon);
}

TEST(ThumbnailQueue, NewestRequestFirstAndCancelledOnesDropped)
{
    // One worker, so while the blocker holds it, the four loads below wait in the queue.
    Loader loader(1);
    QFuture<Thumbnail> blocker = loader.thumbnails.load(QStringLiteral("/block/one"), 64);
    ASSERT_TRUE(loader.generator->waitUntilBlocked());

    QFuture<Thumbnail> a = loader.thumbnails.load(QStringLiteral("/a"), 64);
    QFuture<Thumbnail> b = loader.thumbnails.load(QStringLiteral("/b"), 64);
    QFuture<Thumbnail> gone = loader.thumbnails.load(QStringLiteral("/scrolled-away"), 64);
    QFuture<Thumbnail> c = loader.thumbnails.load(QStringLiteral("/c"), 64);
    gone.cancel();
    // Work already started completes and is cached even when nobody waits.
    blocker.cancel();
    // Lets the held request finish, after which the worker takes the queued ones.
    loader.generator->release(1);

    for (auto* future : {&a, &b, &c})
        wait(*future);
    // The blocker comes first because it had already started; the rest run newest first, and the
    // cancelled one never reaches the generator.
    EXPECT_EQ(loader.generator->requestedPaths(), (QStringList{"/block/one", "/c", "/b", "/a"}));
    EXPECT_TRUE(gone.isCanceled());
    EXPECT_TRUE(loader.thumbnails.cached(QStringLiteral("/block/one"), 64));
}

TEST(ThumbnailMemory, LeastRecentlyUsedLeaveBeyondTheCountLimit)
{
    Loader loader(4);
    const auto path = [](int i) { return QStringLiteral("/many/%1.png").arg(i); };
    QList<QFuture<Thumbnail>> loads;
    // Exactly kCountLimit entries; side 10 rounds to bucket 64.
    for (int i = 0; i < Thumbnails::kCountLimit; ++i)
        loads.append(loader.thumbnails.load(path(i), 10));
    for (const auto& future : loads)
        wait(future);
    loads.clear();
    // Every lookup counts as a use: this makes 1 the least recently used.
    for (int i = 0; i < Thumbnails::kCountLimit; ++i)
        ASSERT_TRUE(loader.thumbnails.cached(path(i), 10)) << i;
    ASSERT_TRUE(loader.thumbnails.cached(path(0), 10));

    // One entry over the limit pushes out exactly one: the least recently used, 1.
    wait(loader.thumbnails.load(path(Thumbnails::kCountLimit), 10));
    EXPECT_TRUE(loader.thumbnails.cached(path(0), 10));
    EXPECT_FALSE(loader.thumbnails.cached(path(1), 10));
    EXPECT_TRUE(loader.thumbnails.cached(path(2), 10));
}

TEST(ThumbnailMemory, LargePicturesAreBoundedByBytesBeforeCount)
{
    Loader loader;
    // One 640-bucket picture: 640 × kScale pixels on each side, at four bytes per RGB32 pixel.
    const qsizetype pictureBytes =
        qsizetype(640 * Thumbnails::kScale) * 640 * Thumbnails::kScale * 4;
    // The number of such pictures that fit in kByteLimit. Loading one more than that must push out
    // the oldest, path 0.
    const int fits = int(Thumbnails::kByteLimit / pictureBytes);
    const auto path = [](int i) { return QStringLiteral("/large/%1.png").arg(i); };
    for (int i = 0; i <= fits; ++i)
        wait(loader.thumbnails.load(path(i), 640));
    EXPECT_FALSE(loader.thumbnails.cached(path(0), 640));
    EXPECT_TRUE(loader.thumbnails.cached(path(1), 640));
    EXPECT_TRUE(loader.thumbnails.cached(path(fits), 640));
}
