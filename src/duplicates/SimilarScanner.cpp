#include "DuplicateScanner.h"
#include "platform/Background.h"
#include "platform/FeaturePrint.h"
#include "platform/content/ExtractHelper.h"
#include "platform/content/ExtractProtocol.h"
#include "platform/thumbnails/HelperPicture.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <functional>
#include <mutex>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

namespace ovra::DuplicateScanner {

namespace {

std::optional<double> sideRatio(const FileItem& file)
{
    if (!file.pixelWidth || !file.pixelHeight || *file.pixelWidth < 1 || *file.pixelHeight < 1)
        return std::nullopt;
    const double w = *file.pixelWidth;
    const double h = *file.pixelHeight;
    return std::min(w, h) / std::max(w, h);
}

class Links {
public:
    explicit Links(qsizetype n)
        : m_parent(std::size_t(n))
    {
        std::iota(m_parent.begin(), m_parent.end(), qsizetype(0));
    }
    qsizetype root(qsizetype i)
    {
        while (m_parent[std::size_t(i)] != i) {
            auto& parent = m_parent[std::size_t(i)];
            parent = m_parent[std::size_t(parent)];
            i = parent;
        }
        return i;
    }
    void link(qsizetype i, qsizetype j) { m_parent[std::size_t(root(j))] = root(i); }

private:
    std::vector<qsizetype> m_parent;
};

} // namespace

namespace {

using Print = std::optional<std::vector<float>>;

// Photos asked of one helper at a time: it decodes the next while the print of
// the last is made here. Fewer when there are too few photos to keep every
// thread busy with requests this large.
constexpr qsizetype kPhotosPerRequest = 8;

qsizetype photosPerRequest(qsizetype photos, int threads)
{
    return std::clamp(photos / (qsizetype(std::max(threads, 1)) * 4), qsizetype(1),
                      kPhotosPerRequest);
}

// The prints of `paths`, each photo decoded by a helper at a reduced size (the
// JPEG decoder scales in the DCT, so a 12-megapixel photo is never decoded
// whole): none for a photo that could not be decoded, or that crashed or
// outlasted its helper, which costs that helper alone.
std::vector<Print> printsOf(content::HelperPool& helpers, const QStringList& paths)
{
    std::vector<QByteArray> requests;
    requests.reserve(std::size_t(paths.size()));
    for (const QString& path : paths)
        requests.push_back(
            HelperPicture::request(content::protocol::PictureKind::Image, path, kPhotoDecodeSide));
    std::vector<Print> prints(requests.size());
    helpers.ask(content::protocol::RequestKind::Picture, requests, nullptr,
                [&](std::size_t i, content::HelperReply& reply) {
                    if (const std::optional<RawImage> picture =
                            HelperPicture::fromReply(std::move(reply), kPhotoDecodeSide))
                        prints[i] = FeaturePrint::compute(*picture);
                });
    return prints;
}

} // namespace

std::optional<std::vector<float>> featurePrint(const QString& path, content::HelperPool& helpers)
{
    return printsOf(helpers, {path}).front();
}

QList<DuplicateGroup> similarPhotos(const QList<FileItem>& files, const Progress& progress,
                                    const Workers& workers)
{
    const qsizetype n = files.size();
    if (n == 0) return {};
    content::HelperPool& helpers =
        workers.helpers ? *workers.helpers : content::HelperPool::shared();
    std::vector<Print> prints(static_cast<std::size_t>(n));
    std::mutex lock;
    int done = 0;
    const qsizetype perRequest = photosPerRequest(n, workers.pool ? workers.threadCount : 1);
    const qsizetype requests = (n + perRequest - 1) / perRequest;
    forEach(workers, requests, [&](qsizetype request) {
        const qsizetype first = request * perRequest;
        const qsizetype count = std::min(perRequest, n - first);
        std::vector<Print> printed;
        if (!(workers.isCancelled && workers.isCancelled())) {
            QStringList paths;
            for (qsizetype i = first; i < first + count; ++i)
                paths.append(files[i].path);
            printed = printsOf(helpers, paths);
        }
        // Each request fills prints of its own.
        for (std::size_t i = 0; i < printed.size(); ++i)
            prints[std::size_t(first) + i] = std::move(printed[i]);
        int before;
        int after;
        {
            std::lock_guard guard(lock);
            before = done;
            after = done += int(count);
        }
        if (progress && (after / kPhotoProgressStep > before / kPhotoProgressStep || after == n))
            progress(after, int(n));
    });
    if (workers.isCancelled && workers.isCancelled()) return {};

    QList<qsizetype> valid;
    std::vector<std::optional<double>> ratios(static_cast<std::size_t>(n));
    for (qsizetype i = 0; i < n; ++i) {
        ratios[std::size_t(i)] = sideRatio(files[i]);
        if (prints[std::size_t(i)]) valid.append(i);
    }
    Links links(n);
    for (qsizetype a = 0; a < valid.size(); ++a) {
        const qsizetype i = valid[a];
        for (qsizetype b = a + 1; b < valid.size(); ++b) {
            const qsizetype j = valid[b];
            const auto& ri = ratios[std::size_t(i)];
            const auto& rj = ratios[std::size_t(j)];
            if (ri && rj && std::abs(*ri - *rj) > kShapeTolerance) continue;
            if (FeaturePrint::similarity(*prints[std::size_t(i)], *prints[std::size_t(j)]) >=
                kSimilarityThreshold)
                links.link(i, j);
        }
    }
    QHash<qsizetype, QList<qsizetype>> clusters;
    QList<qsizetype> roots;
    for (qsizetype i : valid) {
        const qsizetype root = links.root(i);
        auto& cluster = clusters[root];
        if (cluster.isEmpty()) roots.append(root);
        cluster.append(i);
    }
    QList<DuplicateGroup> groups;
    for (qsizetype root : roots) {
        const QList<qsizetype>& cluster = clusters[root];
        // A cluster this large is a chain of loosely alike pictures, not copies
        // of one: it is dropped whole rather than split.
        if (cluster.size() < kMinGroupSize || cluster.size() > kMaxGroupSize) continue;
        DuplicateGroup group;
        group.id = QUuid::createUuid();
        for (qsizetype i : cluster) {
            group.files.append(files[i]);
            group.stamps.append(FileStamp{});
        }
        group.keep = pickBestPhoto(group.files);
        groups.append(std::move(group));
    }
    sortByReclaimable(groups);
    return groups;
}

void forEach(const Workers& workers, qsizetype count, const std::function<void(qsizetype)>& body)
{
    if (!workers.pool) {
        for (qsizetype i = 0; i < count; ++i)
            body(i);
        return;
    }
    // Only the borrowed threads are lowered: the calling thread keeps its own
    // priority, which the pool it runs on already chose.
    QThread* const caller = QThread::currentThread();
    const bool lower = workers.lowPriority;
    background::forEach(*workers.pool, workers.threadCount, count, [&](qsizetype i) {
        if (lower && QThread::currentThread() != caller) background::enterIdlePriority();
        body(i);
    });
}

} // namespace ovra::DuplicateScanner
