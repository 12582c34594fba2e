#include "Thumbnails.h"

#include "desktop/FileIcon.h"
#include "platform/Background.h"
#include "platform/FileTime.h"
#include "platform/PathKey.h"
#include "platform/UniformType.h"
#include "platform/content/ExtractHelper.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace ovra {

namespace {

bool isAudioFile(const QString& path)
{
    const QString extension = pathExtension(path);
    if (extension.isEmpty()) return false;
    const UniformType type = UniformType::forFileName(QStringLiteral("file.") + extension);
    return type.isValid() && type.conforms(UniformType::audio());
}

} // namespace

// The requests not yet started, the newest on top. Each request starts one
// task on the pool, and each task takes whatever request is newest when it
// runs: the pool's own queue then stays first in, first out at one priority,
// which it keeps cheaply, however many requests a fast scroll leaves behind.
class Thumbnails::PendingRequests {
public:
    struct Request {
        QString path;
        int bucket = 0;
        qint64 version = 0;
        std::shared_ptr<QPromise<Thumbnail>> promise;
    };

    void push(Request request)
    {
        const std::lock_guard lock(m_mutex);
        m_requests.push_back(std::move(request));
    }

    std::optional<Request> takeNewest()
    {
        const std::lock_guard lock(m_mutex);
        if (m_requests.empty()) return std::nullopt;
        Request newest = std::move(m_requests.back());
        m_requests.pop_back();
        return newest;
    }

private:
    std::mutex m_mutex;
    std::vector<Request> m_requests;
};

// A least-recently-used map of pictures, bounded by count and by bytes, safe
// for concurrent use.
class Thumbnails::MemoryCache {
public:
    std::optional<Thumbnail> find(const QString& key)
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_index.constFind(key);
        if (it == m_index.cend()) return std::nullopt;
        m_order.splice(m_order.begin(), m_order, it.value());
        return it.value()->thumbnail;
    }

    void insert(const QString& key, const Thumbnail& thumbnail)
    {
        const std::lock_guard lock(m_mutex);
        if (const auto it = m_index.constFind(key); it != m_index.cend()) remove(it.value());
        m_order.push_front(Entry{key, thumbnail, thumbnail.image.sizeInBytes()});
        m_index.insert(key, m_order.begin());
        m_bytes += m_order.front().bytes;
        while (m_order.size() > 1 &&
               (m_order.size() > std::size_t(kCountLimit) || m_bytes > kByteLimit))
            remove(std::prev(m_order.end()));
    }

private:
    struct Entry {
        QString key;
        Thumbnail thumbnail;
        qsizetype bytes = 0;
    };
    using Position = std::list<Entry>::iterator;

    void remove(Position position)
    {
        m_bytes -= position->bytes;
        m_index.remove(position->key);
        m_order.erase(position);
    }

    std::mutex m_mutex;
    std::list<Entry> m_order; // most recently used first
    QHash<QString, Position> m_index;
    qsizetype m_bytes = 0;
};

namespace {
// A disk that held a picture up is given a moment before the next try: the
// asker waits for the picture meanwhile.
constexpr std::chrono::milliseconds kHeldRetry{2000};
} // namespace

Thumbnails& Thumbnails::shared()
{
    static Thumbnails instance(std::make_shared<DesktopThumbnailGenerator>(), fileIcon);
    // Pictures still being made when the application goes would hand their
    // icons to an application that is gone: stop them while it still exists.
    static const bool stopsWithTheApplication = [] {
        qAddPostRoutine([] {
            instance.pool().clear();
            instance.pool().waitForDone();
        });
        return true;
    }();
    Q_UNUSED(stopsWithTheApplication);
    return instance;
}

Thumbnails::Thumbnails(std::shared_ptr<ThumbnailGenerator> generator, IconSource icons, int threads,
                       std::chrono::milliseconds heldRetry)
    : m_generator(std::move(generator))
    , m_icons(std::move(icons))
    , m_cache(std::make_shared<MemoryCache>())
    , m_pending(std::make_shared<PendingRequests>())
    , m_heldRetry(heldRetry.count() > 0 ? heldRetry : kHeldRetry)
{
    if (threads > 0) {
        m_ownPool = std::make_unique<QThreadPool>();
        m_ownPool->setMaxThreadCount(threads);
    }
}

Thumbnails::~Thumbnails()
{
    *m_alive = false;
    // The tasks hold what they use themselves; only a pool of our own must
    // not outlive us with work in it.
    if (m_ownPool) {
        m_ownPool->clear();
        m_ownPool->waitForDone();
    }
}

QThreadPool& Thumbnails::pool()
{
    return m_ownPool ? *m_ownPool : background::pool(background::Pool::thumbnails);
}

int Thumbnails::bucket(double side)
{
    for (const int b : kBuckets)
        if (side <= b) return b;
    return kBuckets.back(); // larger, or not a number
}

qint64 Thumbnails::version(double modifiedSeconds)
{
    // An unknown time (the distant past) is no version at all.
    if (!std::isfinite(modifiedSeconds) || modifiedSeconds <= kDistantPast) return 0;
    return std::llround(modifiedSeconds * 1000.0);
}

QString Thumbnails::cacheKey(int bucket, const QString& path, qint64 version)
{
    return QString::number(bucket) + u'|' + QString::number(version) + u'|' + path;
}

bool Thumbnails::isIcon(ThumbnailRepresentation::Type type, bool isAudio)
{
    using Type = ThumbnailRepresentation::Type;
    if (type == Type::icon) return true;
    return isAudio && type != Type::thumbnail;
}

std::optional<Thumbnail> Thumbnails::cached(const QString& path, double side, qint64 version) const
{
    const int wanted = bucket(side);
    for (const int b : kBuckets) {
        if (b < wanted) continue;
        if (auto hit = m_cache->find(cacheKey(b, path, version))) return hit;
    }
    return std::nullopt;
}

std::optional<Thumbnail> Thumbnails::cached(const QUrl& url, double side) const
{
    return cached(url.path(), side);
}

QFuture<Thumbnail> Thumbnails::load(const QString& path, double side, qint64 version)
{
    if (auto hit = cached(path, side, version)) return QtFuture::makeReadyFuture(std::move(*hit));
    const int b = bucket(side);
    // The asker's future is this promise's: a fallback icon is drawn on the GUI
    // thread after the work, and cancelling the future still reaches the work.
    auto promise = std::make_shared<QPromise<Thumbnail>>();
    QFuture<Thumbnail> future = promise->future();
    promise->start();
    m_pending->push({path, b, version, promise});
    Attempt attempt{m_generator, m_cache, m_icons, {}, 0, 0, {}, &pool(), m_alive, m_heldRetry};
    const QFuture<void> task = background::run(pool(), [attempt, pending = m_pending]() mutable {
        // Requests given up on are passed over, so this task's turn goes to
        // one still wanted.
        while (const auto request = pending->takeNewest()) {
            if (request->promise->isCanceled()) {
                request->promise->finish();
                continue;
            }
            attempt.path = request->path;
            attempt.bucket = request->bucket;
            attempt.version = request->version;
            attempt.promise = request->promise;
            if (!generate(attempt)) tryAgainLater(std::move(attempt));
            return;
        }
    });
    // No thread will draw it: one request goes unanswered, as cancelled.
    if (task.isCanceled()) {
        if (const auto request = m_pending->takeNewest()) {
            request->promise->future().cancel();
            request->promise->finish();
        }
    }
    return future;
}

QFuture<Thumbnail> Thumbnails::load(const QUrl& url, double side)
{
    return load(url.path(), side);
}

// A timer of the GUI thread starts the next try, so no thread of the pool
// waits while the disk catches up.
void Thumbnails::tryAgainLater(Attempt attempt)
{
    QObject* gui = background::guiThread();
    const std::chrono::milliseconds wait = attempt.retry * (1 << (attempt.tries - 1));
    ++attempt.tries;
    QMetaObject::invokeMethod(
        gui,
        [gui, wait, attempt = std::move(attempt)] {
            QTimer::singleShot(wait, gui, [attempt] {
                if (!attempt.alive->load() || attempt.promise->isCanceled()) {
                    attempt.promise->finish();
                    return;
                }
                background::run(*attempt.pool, [attempt] {
                    if (!generate(attempt)) tryAgainLater(attempt);
                });
            });
        },
        Qt::QueuedConnection);
}

bool Thumbnails::generate(const Attempt& attempt)
{
    const QString& path = attempt.path;
    const std::shared_ptr<MemoryCache>& cache = attempt.cache;
    const std::shared_ptr<QPromise<Thumbnail>>& promise = attempt.promise;
    const int bucket = attempt.bucket;
    const qint64 version = attempt.version;
    if (promise->isCanceled()) {
        promise->finish();
        return true;
    }
    const int pixelSide = bucket * kScale;
    const QString key = cacheKey(bucket, path, version);
    const auto representation = attempt.generator->generateBestRepresentation(path, pixelSide);
    if (representation && representation->isForNow && attempt.tries < content::kStallTries &&
        background::guiThread())
        return false;
    if (representation && !representation->image.isNull()) {
        const Thumbnail thumbnail{path, representation->image,
                                  isIcon(representation->type, isAudioFile(path)), version};
        cache->insert(key, thumbnail);
        promise->addResult(thumbnail);
        promise->finish();
        return true;
    }

    // No picture: the file's icon, cached like a picture so the file is not
    // tried again at this size, unless the disk held the drawing up. Drawn
    // here too: the icon theme is ours and thread-safe, so the GUI thread never
    // reads an icon file.
    const QImage icon = attempt.icons ? attempt.icons(fileIconFacts(path), pixelSide) : QImage();
    const Thumbnail thumbnail{path, icon, true, version};
    if (!representation || !representation->isForNow) cache->insert(key, thumbnail);
    promise->addResult(thumbnail);
    promise->finish();
    return true;
}

} // namespace ovra
