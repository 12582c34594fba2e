/*
 * Drives one queue of music files through a replaceable playback engine, turning commands (play,
 * toggle, next, previous, seek, volume) into engine calls and mirroring the results in notifying
 * properties. The engine's position, length, end and failure signals come back through
 * connectBackend, so the shown time, automatic advance and failed state follow it. Each property
 * changes through a private setter that emits only when the value differs. startCurrent is the one
 * path that loads a source: it clears the failed flag and shows the file's stored duration until
 * the engine reports one.
 */
#include "Player.h"

#include "MediaPlayerBackend.h"
#include "PlayerBackend.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

namespace ovra {

namespace {

bool sameFiles(const QList<FileItem>& a, const QList<FileItem>& b)
{
    // Sizes are compared first because this form of std::equal reads as many items of b as a
    // holds.
    return a.size() == b.size() && std::equal(a.cbegin(), a.cend(), b.cbegin());
}

} // namespace

Player::Player(QObject* parent)
    : Player(std::make_unique<MediaPlayerBackend>(), parent)
{
}

Player::Player(std::unique_ptr<PlayerBackend> backend, QObject* parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_random([](int count) { return int(QRandomGenerator::system()->bounded(count)); })
{
    // The unique_ptr is the engine's only owner; a Qt parent would delete it too.
    m_backend->setParent(nullptr);
    // Pushes the initial volume so the engine and the property agree from the start.
    m_backend->setVolume(m_volume);
    connectBackend();
}

Player::~Player()
{
    // Members are destroyed after this body, so the engine's signals are cut here to keep them
    // from reaching a player being torn down.
    m_backend->disconnect(this);
}

void Player::connectBackend()
{
    connect(m_backend.get(), &PlayerBackend::positionChanged, this,
            [this](double seconds) { setCurrentTime(std::isfinite(seconds) ? seconds : 0.0); });
    connect(m_backend.get(), &PlayerBackend::durationChanged, this, [this](double seconds) {
        // Zero, negative or non-finite lengths are ignored, keeping the stored duration set by
        // startCurrent.
        if (std::isfinite(seconds) && seconds > 0) setDuration(seconds);
    });
    connect(m_backend.get(), &PlayerBackend::ended, this, &Player::trackEnded);
    connect(m_backend.get(), &PlayerBackend::failed, this, &Player::trackFailed);
}

std::optional<FileItem> Player::current() const
{
    if (!m_index || *m_index < 0 || *m_index >= m_queue.size()) return std::nullopt;
    return m_queue.at(*m_index);
}

void Player::setShuffle(bool shuffle)
{
    if (m_shuffle == shuffle) return;
    m_shuffle = shuffle;
    emit shuffleChanged();
}

void Player::setRepeatOne(bool repeatOne)
{
    if (m_repeatOne == repeatOne) return;
    m_repeatOne = repeatOne;
    emit repeatOneChanged();
}

void Player::setVolume(double volume)
{
    // The engine is told even when the value is unchanged; only the signal depends on a change.
    const bool changed = m_volume != volume;
    m_volume = volume;
    m_backend->setVolume(volume);
    if (changed) emit volumeChanged();
}

void Player::volumeUp()
{
    // 0.95 + 0.1 gives 1.05, held to 1.0.
    setVolume(std::min(m_volume + kVolumeStep, 1.0));
}

void Player::volumeDown()
{
    const double lower = m_volume - kVolumeStep;
    // 0.05 - 0.1 gives -0.05, held to 0.
    setVolume(lower >= 0 ? lower : 0.0);
}

void Player::play(const FileItem& item, const QList<FileItem>& list)
{
    QList<FileItem> music;
    for (const FileItem& candidate : list)
        if (candidate.category == FileCategory::music) music.append(candidate);
    if (!music.contains(item)) music = {item};
    const qsizetype found = music.indexOf(item);
    setQueue(music);
    setIndex(int(found < 0 ? 0 : found));
    startCurrent();
}

void Player::togglePlay()
{
    if (!current()) return;
    if (m_isPlaying) {
        pause();
    } else if (m_hasFailed) {
        // The engine holds nothing playable: try the file afresh, it may
        // have come back.
        startCurrent();
    } else {
        // Resumes from where the pause left the engine, without reloading the source.
        m_backend->play();
        setPlaying(true);
        emit started();
    }
}

void Player::pause()
{
    if (!m_isPlaying) return;
    m_backend->pause();
    setPlaying(false);
}

void Player::next()
{
    if (!m_index || m_queue.isEmpty()) return;
    const int count = int(m_queue.size());
    // Shuffle may pick the current file again; in order, index 3 of 4 wraps to 0.
    const int target = m_shuffle ? m_random(count) : (*m_index + 1) % count;
    setIndex(target);
    startCurrent();
}

void Player::previous()
{
    if (!m_index || m_queue.isEmpty()) return;
    if (m_currentTime > kRestartThreshold) {
        seek(0);
        return;
    }
    const int count = int(m_queue.size());
    // Index 0 of 5 gives (0 - 1 + 5) % 5 = 4, wrapping to the last file.
    setIndex((*m_index - 1 + count) % count);
    startCurrent();
}

void Player::seek(double seconds)
{
    m_backend->seek(seconds);
    // The shown time moves at once rather than waiting for the engine's next position report.
    setCurrentTime(seconds);
}

void Player::startCurrent()
{
    const std::optional<FileItem> item = current();
    if (!item) return;
    m_hasFailed = false;
    m_backend->setSource(item->path);
    setCurrentTime(0);
    setDuration(item->duration.value_or(0.0));
    m_backend->play();
    setPlaying(true);
    emit started();
}

void Player::trackEnded()
{
    if (!current()) return;
    // Repeat-one rewinds and plays the same file; playing stays true and started is not emitted
    // again.
    if (m_repeatOne) {
        seek(0);
        m_backend->play();
        return;
    }
    // The last file in order stops and is rewound, so a later play starts it from the top.
    if (!m_shuffle && m_index == m_queue.size() - 1) {
        setPlaying(false);
        m_backend->pause();
        seek(0);
        return;
    }
    next();
}

// A file that cannot be played stops the player where it stands. Moving on by
// itself would run through a queue of unreadable files without end (each
// failure starting the next), and "playing" with nothing to hear misleads.
void Player::trackFailed()
{
    if (!current() || m_hasFailed) return;
    m_hasFailed = true;
    m_backend->pause();
    setPlaying(false);
    setCurrentTime(0);
}

void Player::setQueue(const QList<FileItem>& queue)
{
    // Compared before assigning, so queueChanged fires only for a different list.
    const bool changed = !sameFiles(m_queue, queue);
    m_queue = queue;
    if (changed) emit queueChanged();
}

void Player::setIndex(std::optional<int> index)
{
    if (m_index == index) return;
    m_index = index;
    emit indexChanged();
}

void Player::setPlaying(bool playing)
{
    if (m_isPlaying == playing) return;
    m_isPlaying = playing;
    emit isPlayingChanged();
}

void Player::setCurrentTime(double seconds)
{
    if (m_currentTime == seconds) return;
    m_currentTime = seconds;
    emit currentTimeChanged();
}

void Player::setDuration(double seconds)
{
    if (m_duration == seconds) return;
    m_duration = seconds;
    emit durationChanged();
}

} // namespace ovra
