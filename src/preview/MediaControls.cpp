/*
 * Playback bar for a QMediaPlayer owned elsewhere, holding a play/pause button, a position slider
 * and a played/length label. Play loads a pending source first. Slider drags become seeks through
 * seekPosition. follow redraws all three whenever the player's state, position or duration
 * changes.
 */
#include "MediaControls.h"

#include "library/Fmt.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <optional>

namespace ovra {

namespace {

constexpr int kButtonSide = 28;
constexpr int kSymbolSide = 14;
constexpr double kMillisecondsPerSecond = 1000.0;

} // namespace

MediaControls::MediaControls(QMediaPlayer& player, QWidget* parent)
    : QWidget(parent)
    , m_player(player)
    , m_play(new QToolButton(this))
    , m_position(new QSlider(Qt::Horizontal, this))
    , m_time(new QLabel(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(8);
    m_play->setFixedSize(kButtonSide, kButtonSide);
    m_play->setAutoRaise(true);
    m_play->setIconSize(QSize(kSymbolSide, kSymbolSide));
    m_play->setFocusPolicy(Qt::TabFocus);
    m_position->setFocusPolicy(Qt::TabFocus);
    m_position->setAccessibleName(tr("Position"));
    m_time->setTextFormat(Qt::PlainText);
    m_time->setFont(Theme::font(11));
    row->addWidget(m_play);
    row->addWidget(m_position, 1);
    row->addWidget(m_time);

    connect(m_play, &QToolButton::clicked, this, [this] {
        if (m_player.playbackState() == QMediaPlayer::PlayingState) {
            m_player.pause();
            return;
        }
        // A source from setPendingSource reaches the player only at the next Play, and only once;
        // later presses play what is already loaded.
        if (!m_pendingSource.isEmpty()) {
            m_player.setSource(m_pendingSource);
            m_pendingSource.clear();
        }
        m_player.play();
    });
    // The slider's maximum serves as the width: 312 of 1000 on a 200000 ms piece seeks to 62400
    // ms. While the player itself reports no duration, a drag seeks nothing.
    connect(m_position, &QSlider::sliderMoved, this, [this](int value) {
        if (const auto position = seekPosition(value, m_position->maximum(), m_player.duration()))
            m_player.setPosition(*position);
    });
    connect(&m_player, &QMediaPlayer::playbackStateChanged, this, &MediaControls::follow);
    connect(&m_player, &QMediaPlayer::positionChanged, this, &MediaControls::follow);
    connect(&m_player, &QMediaPlayer::durationChanged, this, &MediaControls::follow);
    follow();
}

std::optional<qint64> MediaControls::seekPosition(int x, int width, qint64 duration)
{
    if (width <= 0 || duration <= 0) return std::nullopt;
    // Values past either end clamp to the start or the end of the piece.
    const double fraction = std::clamp(double(x) / width, 0.0, 1.0);
    return qint64(fraction * double(duration));
}

// Keeps the source to load on the next Play, with its length so the label can show it before the
// player knows it.
void MediaControls::setPendingSource(const QUrl& source, qint64 knownDuration)
{
    m_pendingSource = source;
    m_knownDuration = knownDuration;
    follow();
}

void MediaControls::follow()
{
    const bool playing = m_player.playbackState() == QMediaPlayer::PlayingState;
    const QString symbol = playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
    m_play->setIcon(Symbols::icon(symbol, &Theme::primary));
    m_play->setToolTip(playing ? tr("Pause") : tr("Play"));
    m_play->setAccessibleName(m_play->toolTip());
    // The player's duration wins once it is positive; until then the length given with the pending
    // source is shown.
    const qint64 duration = m_player.duration() > 0 ? m_player.duration() : m_knownDuration;
    const qint64 position = m_player.position();
    // The bar counts thousandths of the piece, so it stays put while no length is known.
    constexpr int kSteps = 1000;
    m_position->setMaximum(kSteps);
    // Left alone while the slider is held, so player updates don't pull it from under the drag;
    // otherwise 62400 of 200000 ms sets 312.
    if (!m_position->isSliderDown())
        m_position->setValue(duration > 0 ? int(double(position) / double(duration) * kSteps) : 0);
    const QString played = Fmt::duration(position / kMillisecondsPerSecond);
    const QString length = Fmt::duration(duration / kMillisecondsPerSecond);
    m_time->setText(played + QStringLiteral(" / ") + length);
    // The bar's value as words, as the player's bar gives it: a reader says
    // nothing useful of "312 of 1000".
    const QString said = played + QStringLiteral(" of ") + length;
    // Set only when the words differ, so updates that give the same words leave it untouched.
    if (m_position->accessibleDescription() != said) m_position->setAccessibleDescription(said);
}

} // namespace ovra
