/*
 * Shows the player's current file in a rounded panel: artwork, title and artist, a seekable
 * progress bar with elapsed and remaining times, and a row of shuffle, previous, play or pause,
 * next and repeat buttons. The player's signals drive three refreshers: showCurrent for the file,
 * showTime for the bar and times, and showModes for the buttons' symbols and names. The buttons
 * and the bar call back into the player, and the player's signals then update the panel. The panel
 * hides itself while no file is current. The static helpers hold the arithmetic as functions of
 * their arguments alone.
 */
#include "MiniPlayer.h"
#include "FocusRing.h"

#include "ElidingLabel.h"
#include "Symbols.h"
#include "Theme.h"
#include "library/Fmt.h"
#include "services/Player.h"
#include "ui/ThumbnailView.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace ovra {

namespace {

constexpr int kTitleSize = 12;
constexpr int kArtistSize = 11;
constexpr int kTimeSize = 9;
constexpr int kTextSpacing = 2;
constexpr int kProgressSpacing = 4;
constexpr int kControlSide = 22;
constexpr int kControlSymbolSize = 12;
constexpr int kPlaySide = 32;
constexpr int kPlaySymbolSize = 13;
constexpr double kTrackOpacity = 0.1;

} // namespace

// One symbol button of the control row; the play or pause button is drawn
// on a filled circle.
class MiniPlayerControl : public QAbstractButton {
public:
    MiniPlayerControl(int side, int symbolSize, bool onCircle, QWidget* parent)
        : QAbstractButton(parent)
        , m_side(side)
        , m_symbolSize(symbolSize)
        , m_onCircle(onCircle)
    {
        setFixedSize(side, side);
        // Tab reaches the button, but a click does not give it focus, so the ring appears only in
        // keyboard use.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
    }

    QString symbol() const { return m_symbol; }
    bool isActive() const { return m_active; }
    void show(const QString& symbol, bool active)
    {
        // An unchanged symbol and state skip the repaint; showModes sets every button on each
        // call.
        if (symbol == m_symbol && active == m_active) return;
        m_symbol = symbol;
        m_active = active;
        update();
    }

    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor color = m_active ? Theme::ink() : Theme::secondary();
        // The play button draws a filled ink circle with its symbol on it in the background
        // colour. The others draw only the symbol, in ink when active and in the secondary colour
        // otherwise.
        if (m_onCircle) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::ink());
            painter.drawEllipse(QRectF(rect()));
            color = Theme::bg();
        }
        // A held press dims the symbol to 60% of its alpha.
        if (isDown()) color.setAlphaF(color.alphaF() * 0.6);
        // Centres the symbol: a 22-point button with a 12-point symbol is inset by 5 on each side,
        // and the 32-point play button with its 13-point symbol by 9.5.
        const double inset = (m_side - m_symbolSize) / 2.0;
        Symbols::paint(painter, m_symbol, QRectF(rect()).adjusted(inset, inset, -inset, -inset),
                       color);
        if (FocusRing::shows(this)) FocusRing::paint(painter, QRectF(rect()), FocusRing::kRadius);
    }

private:
    int m_side;
    int m_symbolSize;
    bool m_onCircle;
    QString m_symbol;
    bool m_active = false;
};

// The 3-point bar with its played part; a press or a drag anywhere on it (or
// just beyond it) seeks.
class MiniPlayerProgress : public QWidget {
public:
    MiniPlayerProgress(Player& player, QWidget* parent)
        : QWidget(parent)
        , m_player(player)
    {
        // The widget is taller than the bar by the hit margin above and below, which widens the
        // band a press can land on.
        setFixedHeight(MiniPlayer::kBarHeight + 2 * MiniPlayer::kBarHitMargin);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        // Tab reaches the bar, and the arrows seek as a drag would.
        setFocusPolicy(Qt::TabFocus);
        setObjectName(QStringLiteral("miniPlayerPosition"));
        setAccessibleName(tr("Position"));
    }

    // Fed by MiniPlayer::showTime. Presses, drags and arrow keys only ask the player to seek, and
    // the bar moves once the player reports the new time.
    void setFraction(double fraction)
    {
        if (fraction == m_fraction) return;
        m_fraction = fraction;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF bar(0, MiniPlayer::kBarHitMargin, width(), MiniPlayer::kBarHeight);
        const double radius = bar.height() / 2;
        QColor track = Theme::primary();
        track.setAlphaF(track.alphaF() * kTrackOpacity);
        painter.setBrush(track);
        painter.drawRoundedRect(bar, radius, radius);
        QRectF played = bar;
        // The played part is at least kMinimumPlayedWidth, so a sliver shows even at 0, and it is
        // never wider than the bar.
        played.setWidth(std::min(
            bar.width(), std::max(m_fraction * bar.width(), MiniPlayer::kMinimumPlayedWidth)));
        painter.setBrush(Theme::ink());
        painter.drawRoundedRect(played, radius, radius);
        if (FocusRing::shows(this)) FocusRing::paint(painter, QRectF(rect()), FocusRing::kRadius);
    }
    void mousePressEvent(QMouseEvent* event) override { seekTo(event->position().x()); }
    void keyPressEvent(QKeyEvent* event) override
    {
        const double duration = m_player.duration();
        double step = 0;
        if (event->key() == Qt::Key_Left) step = -kKeySeekStep;
        if (event->key() == Qt::Key_Right) step = kKeySeekStep;
        // Other keys, and arrows while the duration is not positive, go on to QWidget, so they can
        // reach the parent.
        if (step == 0 || !(duration > 0)) {
            QWidget::keyPressEvent(event);
            return;
        }
        // Five seconds either way, held within the file: at 3 seconds, Left seeks to 0.
        m_player.seek(std::clamp(m_player.currentTime() + step, 0.0, duration));
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QWidget::focusInEvent(event);
        // Repaints so the focus ring appears or goes.
        update();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QWidget::focusOutEvent(event);
        update();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Only a drag with the left button held seeks; a plain hover does nothing.
        if (event->buttons() & Qt::LeftButton) seekTo(event->position().x());
    }

private:
    void seekTo(double x)
    {
        // Nothing seeks when seekTarget has nothing to map, e.g. with no duration or a zero width.
        if (const auto target = MiniPlayer::seekTarget(x, width(), m_player.duration()))
            m_player.seek(*target);
    }

    static constexpr double kKeySeekStep = 5; // seconds

    Player& m_player;
    double m_fraction = 0;
};

MiniPlayer::MiniPlayer(Player& player, QWidget* parent)
    : QWidget(parent)
    , m_player(player)
    , m_artwork(new ThumbnailView(this))
    , m_title(new ElidingLabel(this))
    , m_artist(new ElidingLabel(this))
    , m_progress(new MiniPlayerProgress(player, this))
    , m_elapsed(new QLabel(this))
    , m_remaining(new QLabel(this))
    , m_shuffle(new MiniPlayerControl(kControlSide, kControlSymbolSize, false, this))
    , m_previous(new MiniPlayerControl(kControlSide, kControlSymbolSize, false, this))
    , m_playPause(new MiniPlayerControl(kPlaySide, kPlaySymbolSize, true, this))
    , m_next(new MiniPlayerControl(kControlSide, kControlSymbolSize, false, this))
    , m_repeat(new MiniPlayerControl(kControlSide, kControlSymbolSize, false, this))
{
    // The rounded panel leaves its corners unpainted, so Qt must not treat the widget as opaque.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    m_artwork->setFixedSize(kArtworkSide, kArtworkSide);
    m_artwork->setCornerRadius(kArtworkRadius);
    m_title->setFont(Theme::monospacedFont(kTitleSize, QFont::Medium));
    m_artist->setFont(Theme::font(kArtistSize));
    m_elapsed->setFont(Theme::font(kTimeSize));
    m_remaining->setFont(Theme::font(kTimeSize));
    m_elapsed->setTextFormat(Qt::PlainText);
    m_remaining->setTextFormat(Qt::PlainText);
    m_remaining->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(kTextSpacing);
    texts->addWidget(m_title);
    texts->addWidget(m_artist);
    auto* header = new QHBoxLayout;
    header->setSpacing(kSpacing);
    header->addWidget(m_artwork);
    header->addLayout(texts, 1);

    auto* times = new QHBoxLayout;
    times->addWidget(m_elapsed);
    times->addStretch(1);
    times->addWidget(m_remaining);
    auto* progress = new QVBoxLayout;
    // The bar's widget reaches beyond the drawn bar by its hit margin.
    progress->setSpacing(std::max(0, kProgressSpacing - kBarHitMargin));
    progress->addWidget(m_progress);
    progress->addLayout(times);

    auto* controls = new QHBoxLayout;
    controls->addWidget(m_shuffle);
    controls->addStretch(1);
    controls->addWidget(m_previous);
    controls->addStretch(1);
    controls->addWidget(m_playPause);
    controls->addStretch(1);
    controls->addWidget(m_next);
    controls->addStretch(1);
    controls->addWidget(m_repeat);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);
    column->addLayout(header);
    column->addLayout(progress);
    column->addLayout(controls);

    // Shuffle and repeat flip the player's own state. The buttons change their look only when the
    // player's signal reaches showModes.
    connect(m_shuffle, &QAbstractButton::clicked, this,
            [this] { m_player.setShuffle(!m_player.shuffle()); });
    connect(m_previous, &QAbstractButton::clicked, &player, &Player::previous);
    connect(m_playPause, &QAbstractButton::clicked, &player, &Player::togglePlay);
    connect(m_next, &QAbstractButton::clicked, &player, &Player::next);
    connect(m_repeat, &QAbstractButton::clicked, this,
            [this] { m_player.setRepeatOne(!m_player.repeatOne()); });

    // Each player signal goes to the refresher for the part it touches; the play state and both
    // modes share showModes.
    connect(&player, &Player::indexChanged, this, &MiniPlayer::showCurrent);
    connect(&player, &Player::queueChanged, this, &MiniPlayer::showCurrent);
    connect(&player, &Player::currentTimeChanged, this, &MiniPlayer::showTime);
    connect(&player, &Player::durationChanged, this, &MiniPlayer::showTime);
    connect(&player, &Player::isPlayingChanged, this, &MiniPlayer::showModes);
    connect(&player, &Player::shuffleChanged, this, &MiniPlayer::showModes);
    connect(&player, &Player::repeatOneChanged, this, &MiniPlayer::showModes);

    // showCurrent may hide the panel at once when nothing is current; the other three calls fill
    // the rest from the player's present state.
    showColours();
    showCurrent();
    showModes();
    showTime();
}

double MiniPlayer::progressFraction(double currentTime, double duration)
{
    // The negated test also rejects a NaN duration. 30 of 120 seconds gives 0.25, 150 of 120
    // clamps to 1, and a zero duration gives 0.
    if (!(duration > 0) || !std::isfinite(currentTime)) return 0;
    return std::clamp(currentTime / duration, 0.0, 1.0);
}

QString MiniPlayer::elapsedText(double currentTime)
{
    return Fmt::duration(currentTime);
}

QString MiniPlayer::remainingText(double currentTime, double duration)
{
    // 100 of 120 seconds reads "-" followed by Fmt::duration(20). A time past the end shows a
    // duration of 0 rather than a negative one.
    const double left = duration - currentTime;
    return QLatin1Char('-') + Fmt::duration(left > 0 ? left : 0.0);
}

QString MiniPlayer::artistText(const FileItem& item)
{
    // An absent artist and an empty one both fall back to the fixed text.
    if (item.artist && !item.artist->isEmpty()) return *item.artist;
    return QStringLiteral("Unknown Artist");
}

std::optional<double> MiniPlayer::seekTarget(double x, double width, double duration)
{
    // A bar squeezed to nothing (a collapsed sidebar mid-layout) has no
    // points to map: it seeks nowhere rather than dividing by zero.
    if (!(duration > 0) || !std::isfinite(duration) || !(width > 0) || !std::isfinite(x))
        return std::nullopt;
    // x = 50 on a 200-wide bar of a 180-second file seeks to 0.25 * 180 = 45. An x beyond either
    // end clamps to the start or the end.
    return std::clamp(x / width, 0.0, 1.0) * duration;
}

QString MiniPlayer::titleText() const
{
    // Reads the label, so it returns what the panel shows. That text stays from the last file
    // while the panel is hidden.
    return m_title->text();
}

QString MiniPlayer::shownArtistText() const
{
    return m_artist->text();
}

QString MiniPlayer::shownElapsedText() const
{
    return m_elapsed->text();
}

QString MiniPlayer::shownRemainingText() const
{
    return m_remaining->text();
}

QAbstractButton* MiniPlayer::shuffleButton() const
{
    return m_shuffle;
}

QAbstractButton* MiniPlayer::previousButton() const
{
    return m_previous;
}

QAbstractButton* MiniPlayer::playPauseButton() const
{
    return m_playPause;
}

QAbstractButton* MiniPlayer::nextButton() const
{
    return m_next;
}

QAbstractButton* MiniPlayer::repeatButton() const
{
    return m_repeat;
}

QWidget* MiniPlayer::progressBar() const
{
    return m_progress;
}

void MiniPlayer::showCurrent()
{
    const std::optional<FileItem> item = m_player.current();
    // With nothing current, the panel hides and keeps its last file's texts.
    if (!item) {
        hide();
        return;
    }
    // A panel without a parent yet would show as a window of its own.
    if (isHidden() && parentWidget()) show();
    m_artwork->setItem(*item);
    m_title->setText(item->displayTitle());
    m_artist->setText(artistText(*item));
}

void MiniPlayer::showTime()
{
    const double time = m_player.currentTime();
    const double duration = m_player.duration();
    m_progress->setFraction(progressFraction(time, duration));
    m_elapsed->setText(elapsedText(time));
    m_remaining->setText(remainingText(time, duration));
    // The bar's description reads the elapsed text, then " of ", then the duration in the same
    // format as the elapsed time.
    m_progress->setAccessibleDescription(m_elapsed->text() + QStringLiteral(" of ") +
                                         elapsedText(duration));
}

void MiniPlayer::showModes()
{
    m_shuffle->show(QStringLiteral("shuffle"), m_player.shuffle());
    // Accessible names follow the state. The symbols alone do not tell a screen reader whether
    // shuffle or repeat is on, or what the play button will do.
    m_shuffle->setAccessibleName(m_player.shuffle() ? tr("Shuffle On") : tr("Shuffle Off"));
    m_previous->setAccessibleName(tr("Previous"));
    m_playPause->setAccessibleName(m_player.isPlaying() ? tr("Pause") : tr("Play"));
    m_next->setAccessibleName(tr("Next"));
    m_repeat->setAccessibleName(m_player.repeatOne() ? tr("Repeat One On") : tr("Repeat Off"));
    m_previous->show(QStringLiteral("backward.fill"), false);
    m_playPause->show(
        m_player.isPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), false);
    m_next->show(QStringLiteral("forward.fill"), false);
    // Repeat lights up and switches to its "repeat.1" symbol only while repeat-one is on.
    m_repeat->show(m_player.repeatOne() ? QStringLiteral("repeat.1") : QStringLiteral("repeat"),
                   m_player.repeatOne());
}

void MiniPlayer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline lies inside the edge: half the pen's width in.
    const QRectF panel = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(Theme::fill());
    painter.setPen(QPen(Theme::line(), 1));
    painter.drawRoundedRect(panel, kCornerRadius, kCornerRadius);
}

void MiniPlayer::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A palette change reapplies the Theme colours that the children were given explicitly, which
    // they would otherwise keep.
    if (event->type() == QEvent::PaletteChange) {
        showColours();
        update();
    }
}

void MiniPlayer::showColours()
{
    m_title->setColor(Theme::primary());
    m_artist->setColor(Theme::secondary());
    // The time labels take their colour through a copy of their own palette, changing only the
    // text role.
    for (QLabel* label : {m_elapsed, m_remaining}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Theme::secondary());
        label->setPalette(palette);
    }
    m_artwork->setPrimaryColor(Theme::primary());
}

} // namespace ovra
