#include "ContentIndexer.h"

#include "../Background.h"
#include "../metadata/MetadataIndex.h"
#include "ContentIndex.h"

#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace ovra::content {

ContentIndexer::ContentIndexer(md::MetadataIndex& index, std::shared_ptr<ContentIndex> contents,
                               QObject* parent)
    : QObject(parent)
    , m_index(index)
    , m_contents(std::move(contents))
{
    m_changed.setSingleShot(true);
    m_changed.setInterval(kFollowDelayMs);
    connect(&m_changed, &QTimer::timeout, this, &ContentIndexer::start);
    m_retry.setSingleShot(true);
    // Not early: a pass that comes before the back-off has passed reads nothing.
    m_retry.setTimerType(Qt::PreciseTimer);
    connect(&m_retry, &QTimer::timeout, this, &ContentIndexer::start);
    m_faultRetry.setSingleShot(true);
    m_faultRetry.setInterval(kFaultRetryMs);
    connect(&m_faultRetry, &QTimer::timeout, this, &ContentIndexer::start);
    // Called on an index thread; removed (waiting for a call in progress) before
    // this indexer goes, and a queued call to a deleted indexer is dropped.
    m_indexHandler = m_index.addChangeHandler([this] {
        QMetaObject::invokeMethod(this, &ContentIndexer::indexChanged, Qt::QueuedConnection);
    });
}

ContentIndexer::~ContentIndexer()
{
    m_index.removeChangeHandler(m_indexHandler);
    // A pass reads the metadata index by reference: it must end first.
    stop();
    m_tasks.cancelAndWait();
}

void ContentIndexer::stop()
{
    m_cancelled->store(true);
    m_changed.stop();
    m_retry.stop();
    m_faultRetry.stop();
    m_tasks.cancelAll();
}

void ContentIndexer::indexChanged()
{
    // Not restarted by every change: a steady stream of them still gets its pass.
    if (m_isFollowing && !m_cancelled->load() && !m_changed.isActive()) m_changed.start();
}

void ContentIndexer::start()
{
    if (m_cancelled->load()) return;
    m_isFollowing = true;
    if (m_isRunning) {
        m_again = true;
        return;
    }
    setRunning(true);
    setProgress(0, 0);
    QPointer<ContentIndexer> self(this);
    auto report = [self](const ContentIndex::Progress& p) {
        QMetaObject::invokeMethod(
            self,
            [self, p] {
                if (self) self->setProgress(qsizetype(p.done), qsizetype(p.total));
            },
            Qt::QueuedConnection);
    };
    struct Outcome {
        std::optional<std::chrono::milliseconds> retryIn;
        WriteFault fault = WriteFault::none;
    };
    const QFuture<Outcome> update =
        m_tasks.run(background::Pool::extraction,
                    [index = &m_index, contents = m_contents, cancelled = m_cancelled, report] {
                        // The files are not even listed while the disk refuses the writes.
                        if (!contents->canWrite())
                            return Outcome{std::nullopt, contents->writeFault()};
                        const ContentIndex::UpdateResult result =
                            contents->update(index->documentStamps(), cancelled.get(), report);
                        return Outcome{result.retryIn, result.fault};
                    });
    background::then(update, this, [this](const Outcome& outcome) {
        setRunning(false);
        setWriteFaultLine(content::writeFaultLine(outcome.fault));
        // A timer, not a wait: no pass sits on a thread while the disk recovers.
        const auto& retryIn = outcome.retryIn;
        if (retryIn && !m_cancelled->load() &&
            (!m_retry.isActive() || m_retry.remainingTimeAsDuration() > *retryIn))
            m_retry.start(*retryIn);
        if (outcome.fault != WriteFault::none && !m_cancelled->load()) m_faultRetry.start();
        emit finished();
        if (m_again && !m_cancelled->load()) {
            m_again = false;
            start();
        }
    });
}

void ContentIndexer::setRunning(bool running)
{
    if (m_isRunning == running) return;
    m_isRunning = running;
    emit isRunningChanged();
}

void ContentIndexer::setWriteFaultLine(const QString& line)
{
    if (m_writeFaultLine == line) return;
    m_writeFaultLine = line;
    emit writeFaultLineChanged();
}

void ContentIndexer::setProgress(qsizetype done, qsizetype total)
{
    if (m_done == done && m_total == total) return;
    m_done = done;
    m_total = total;
    emit progressChanged();
}

} // namespace ovra::content
