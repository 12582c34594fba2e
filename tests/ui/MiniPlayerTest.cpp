/*
 * Tests the mini player panel against a Player driven by a FakePlayerBackend, whose reportDuration
 * and reportPosition push progress into the player and whose calls list records the requests it
 * receives. The static helpers are checked on their own with worked numbers. The panel tests then
 * click its buttons and send mouse events to its progress bar, checking both what the panel shows
 * and what the player does.
 */
#include "ui/MiniPlayer.h"
#include "services/Player.h"
#include "support/FakePlayerBackend.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <utility>

using namespace ovra;
using ovra::test::FakePlayerBackend;

namespace {

// Builds a file under /music with an optional artist; below, nullopt and an empty string both show
// as no artist.
FileItem song(const QString& name, std::optional<QString> artist = std::nullopt)
{
    FileItem item;
    item.path = QStringLiteral("/music/") + name;
    item.name = name;
    item.category = FileCategory::music;
    item.artist = std::move(artist);
    return item;
}

// Sends a mouse event at x, halfway down the widget; a double x lets the tests aim at fractions of
// the width and at points outside it. A move names no triggering button but keeps the held ones,
// as a drag does.
void press(QWidget* widget, double x, Qt::MouseButtons buttons = Qt::LeftButton,
           QEvent::Type type = QEvent::MouseButtonPress)
{
    const QPointF local(x, widget->height() / 2.0);
    QMouseEvent event(type, local, widget->mapToGlobal(local),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// The Player owns the backend through the unique_ptr, so the raw pointer is valid while the player
// lives. Members are destroyed in reverse order, so host, and the MiniPlayer parented to it, go
// before the player.
struct Panel {
    FakePlayerBackend* backend = new FakePlayerBackend;
    Player player{std::unique_ptr<PlayerBackend>(backend)};
    QWidget host;
    MiniPlayer* mini = new MiniPlayer(player, &host);

    Panel() { host.resize(252, 200); }
};

} // namespace

TEST(MiniPlayerHelpers, ProgressAndTimes)
{
    // Position over length: 30 of 120 is 0.25; a length of 0, a NaN position and an overrun all
    // stay within 0 to 1.
    EXPECT_EQ(MiniPlayer::progressFraction(30, 120), 0.25);
    EXPECT_EQ(MiniPlayer::progressFraction(30, 0), 0.0);
    EXPECT_EQ(MiniPlayer::progressFraction(130, 120), 1.0) << "past the end the bar stays full";
    EXPECT_EQ(MiniPlayer::progressFraction(NAN, 120), 0.0);

    EXPECT_EQ(MiniPlayer::elapsedText(65), QStringLiteral("1:05"));
    // Length minus position, shown with a minus sign: 95 - 30 = 65 s gives -1:05; an overrun shows
    // -0:00.
    EXPECT_EQ(MiniPlayer::remainingText(30, 95), QStringLiteral("-1:05"));
    EXPECT_EQ(MiniPlayer::remainingText(0, 0), QStringLiteral("-0:00"));
    EXPECT_EQ(MiniPlayer::remainingText(130, 120), QStringLiteral("-0:00"));

    EXPECT_EQ(MiniPlayer::artistText(song("a.mp3")), QStringLiteral("Unknown Artist"));
    EXPECT_EQ(MiniPlayer::artistText(song("a.mp3", QString())), QStringLiteral("Unknown Artist"));
    EXPECT_EQ(MiniPlayer::artistText(song("a.mp3", QStringLiteral("Nina"))),
              QStringLiteral("Nina"));
}

TEST(MiniPlayerHelpers, SeekTargets)
{
    // x over the bar width, times the length: 50/200 of 120 s is 30 s; points beyond either end
    // give 0 or 120.
    EXPECT_EQ(MiniPlayer::seekTarget(50, 200, 120), 30.0);
    EXPECT_EQ(MiniPlayer::seekTarget(-40, 200, 120), 0.0);
    EXPECT_EQ(MiniPlayer::seekTarget(260, 200, 120), 120.0);
    EXPECT_FALSE(MiniPlayer::seekTarget(50, 200, 0)) << "no length known yet";
    // A bar squeezed to no width seeks nowhere (it used to divide by zero).
    EXPECT_FALSE(MiniPlayer::seekTarget(0, 0, 120));
    // A width of zero or less yields no target, whatever x is.
    EXPECT_FALSE(MiniPlayer::seekTarget(3, 0, 120));
    EXPECT_FALSE(MiniPlayer::seekTarget(3, -1, 120));
}

TEST(MiniPlayerPanel, ShowsTheCurrentFileAndFollowsThePlayer)
{
    Panel panel;
    panel.host.show();
    EXPECT_FALSE(panel.mini->isVisible()) << "nothing current, no panel";

    const QList<FileItem> songs{song("One.mp3"), song("Two.mp3", QStringLiteral("Nina"))};
    // Playback makes the panel appear; with no duration reported yet, the remaining time shows
    // -0:00.
    panel.player.play(songs[0], songs);
    EXPECT_TRUE(panel.mini->isVisible());
    EXPECT_EQ(panel.mini->shownArtistText(), QStringLiteral("Unknown Artist"));
    EXPECT_EQ(panel.mini->shownRemainingText(), QStringLiteral("-0:00"));

    panel.mini->nextButton()->click();
    EXPECT_EQ(panel.player.index(), 1);
    EXPECT_EQ(panel.mini->titleText(), songs[1].displayTitle());
    EXPECT_EQ(panel.mini->shownArtistText(), QStringLiteral("Nina"));

    // A length of 200 s and a position of 65 s give 1:05 elapsed and 135 s remaining, shown as
    // -2:15.
    panel.backend->reportDuration(200);
    panel.backend->reportPosition(65);
    EXPECT_EQ(panel.mini->shownElapsedText(), QStringLiteral("1:05"));
    EXPECT_EQ(panel.mini->shownRemainingText(), QStringLiteral("-2:15"));

    panel.mini->playPauseButton()->click();
    EXPECT_FALSE(panel.player.isPlaying());
    panel.mini->shuffleButton()->click();
    panel.mini->repeatButton()->click();
    EXPECT_TRUE(panel.player.shuffle());
    EXPECT_TRUE(panel.player.repeatOne());
    panel.mini->previousButton()->click(); // more than 3 s in: back to the start
    EXPECT_EQ(panel.player.index(), 1);
    EXPECT_EQ(panel.player.currentTime(), 0.0);
}

TEST(MiniPlayerPanel, TheBarSeeksWherePressedAndNowhereWithoutRoom)
{
    Panel panel;
    panel.host.show();
    const FileItem one = song("One.mp3");
    panel.player.play(one, {one});
    QWidget* bar = panel.mini->progressBar();

    // No length known: a press does nothing.
    press(bar, bar->width() / 2.0);
    // The backend's log holds no seek request at all.
    EXPECT_TRUE(panel.backend->calls.filter(QStringLiteral("seek")).isEmpty());

    panel.backend->reportDuration(100);
    // A quarter of the width of a 100 s track seeks to about 25 s; the tolerance allows for the
    // pixel position.
    press(bar, bar->width() / 4.0);
    EXPECT_NEAR(panel.player.currentTime(), 25.0, 0.01);
    // Moves with the button held keep seeking, clamped at both ends even far outside the bar.
    press(bar, bar->width() * 2.0, Qt::LeftButton, QEvent::MouseMove);
    EXPECT_EQ(panel.player.currentTime(), 100.0);
    press(bar, -30, Qt::LeftButton, QEvent::MouseMove);
    EXPECT_EQ(panel.player.currentTime(), 0.0);

    // A drag on a bar with no width seeks nowhere.
    panel.backend->reportPosition(40);
    // Pins the width to zero and applies it at once, so the press and move below meet a bar with
    // no width.
    bar->setFixedWidth(0);
    bar->resize(0, bar->height());
    // Counts the seeks so far, so the check below sees only requests from the presses on the empty
    // bar.
    const qsizetype seeks = panel.backend->calls.filter(QStringLiteral("seek")).size();
    press(bar, 0);
    press(bar, 5, Qt::LeftButton, QEvent::MouseMove);
    EXPECT_EQ(panel.backend->calls.filter(QStringLiteral("seek")).size(), seeks);
    // The position reported above, 40 s, is left as it was.
    EXPECT_EQ(panel.player.currentTime(), 40.0);
}
