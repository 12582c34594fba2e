/*
 * Forwards each PlayerSummary call to the Player it wraps. It relays the player's index, queue,
 * playing and volume signals as the single changed signal, and its started signal as started.
 */
#include "PlayerLink.h"

#include <algorithm>

#include "services/Player.h"

#include <optional>

namespace ovra {

PlayerLink::PlayerLink(Player& player, QObject* parent)
    : PlayerSummary(parent)
    , m_player(player)
{
    connect(&player, &Player::indexChanged, this, &PlayerSummary::changed);
    connect(&player, &Player::queueChanged, this, &PlayerSummary::changed);
    connect(&player, &Player::isPlayingChanged, this, &PlayerSummary::changed);
    connect(&player, &Player::volumeChanged, this, &PlayerSummary::changed);
    connect(&player, &Player::started, this, &PlayerSummary::started);
}

bool PlayerLink::hasCurrent() const
{
    return m_player.current().has_value();
}

QString PlayerLink::currentPath() const
{
    const std::optional<FileItem> current = m_player.current();
    // Returns an empty string when nothing is current.
    return current ? current->path : QString();
}

void PlayerLink::play(const FileItem& item, const QList<FileItem>& list)
{
    m_player.play(item, list);
}

bool PlayerLink::isPlaying() const
{
    return m_player.isPlaying();
}

void PlayerLink::togglePlay()
{
    m_player.togglePlay();
}

void PlayerLink::pause()
{
    m_player.pause();
}

void PlayerLink::next()
{
    m_player.next();
}

void PlayerLink::previous()
{
    m_player.previous();
}

double PlayerLink::volume() const
{
    return m_player.volume();
}

void PlayerLink::setVolume(double volume)
{
    m_player.setVolume(volume);
}

void PlayerLink::toggleShuffle()
{
    m_player.setShuffle(!m_player.shuffle());
}

void PlayerLink::toggleRepeat()
{
    m_player.setRepeatOne(!m_player.repeatOne());
}

void PlayerLink::seekBy(double seconds)
{
    // Without a current file or a positive duration, nothing happens. Otherwise the new time is
    // held between 0 and the duration: seekBy(-5) at 3 seconds seeks to 0, and seekBy(10) with 4
    // seconds left seeks to the end.
    if (!m_player.current() || !(m_player.duration() > 0)) return;
    m_player.seek(std::clamp(m_player.currentTime() + seconds, 0.0, m_player.duration()));
}

} // namespace ovra
