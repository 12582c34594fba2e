#include "ui/DotsButton.h"
#include "ui/FilterPill.h"
#include "ui/FolderShape.h"
#include "ui/SectionTitle.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"
#include "ui/ThemeStyle.h"
#include "ui/WindowDragArea.h"

#include <QApplication>
#include <QImage>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace ovra;

namespace {

// The points the outline passes through, in order: move and line targets and
// the end of every curve.
QList<QPointF> onCurvePoints(const QPainterPath& path)
{
    QList<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        const bool curveEnd = element.type == QPainterPath::CurveToDataElement &&
                              (i + 1 == path.elementCount() ||
                               path.elementAt(i + 1).type != QPainterPath::CurveToDataElement);
        if (element.isMoveTo() || element.isLineTo() || curveEnd)
            points << QPointF(element.x, element.y);
    }
    return points;
}

void send(QWidget* widget, QEvent::Type type, QPoint local, Qt::MouseButtons buttons)
{
    const QPointF global = widget->mapToGlobal(QPointF(local));
    QMouseEvent event(type, QPointF(local), global,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

TEST(FolderShape, OutlineOfTheCardsTab)
{
    const FolderShape shape{0.36, 16, 16};
    const QList<QPointF> points = onCurvePoints(shape.path(QRectF(0, 0, 200, 120)));
    const QList<QPointF> expected{{0, 16},    {16, 0},    {58, 0},   {86, 16}, {184, 16}, {200, 32},
                                  {200, 104}, {184, 120}, {16, 120}, {0, 104}, {0, 16}};
    EXPECT_EQ(points, expected);
}

TEST(FolderShape, ZeroRadiusGivesSharpCornersAndTheSameShoulder)
{
    const FolderShape shape{0.36, 16, 0};
    const QPainterPath path = shape.path(QRectF(10, 20, 200, 120));
    // Corners of no size add no points of their own.
    QList<QPointF> points = onCurvePoints(path);
    points.erase(std::unique(points.begin(), points.end()), points.end());
    const QList<QPointF> expected{{10, 20},   {68, 20},  {96, 36}, {210, 36},
                                  {210, 140}, {10, 140}, {10, 20}};
    EXPECT_EQ(points, expected);
}

TEST(SectionTitle, CountUsesTheLocalesGroupingAndShowsApart)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    SectionTitle title(QStringLiteral("Recent"), 1234, false);
    EXPECT_EQ(title.countText(), QStringLiteral("1,234"));
    EXPECT_FALSE(title.isLoading());
    title.setCount(std::nullopt);
    EXPECT_TRUE(title.countText().isEmpty());
    title.setLoading(true);
    EXPECT_TRUE(title.isLoading());
    QLocale::setDefault(saved);
}

TEST(SharedButtons, FilterPillKeepsItsSizeWhenActivated)
{
    FilterPill pill(QStringLiteral("Kind"), QStringLiteral("Images"), false);
    const QSize inactive = pill.sizeHint();
    pill.setActive(true);
    EXPECT_EQ(pill.sizeHint(), inactive);
    EXPECT_EQ(inactive.height(), 30);
    pill.setValue(QStringLiteral("Any"));
    EXPECT_LT(pill.sizeHint().width(), inactive.width());
    ASSERT_NE(pill.menu(), nullptr);
    EXPECT_EQ(pill.popupMode(), QToolButton::InstantPopup);

    DotsButton dots;
    EXPECT_EQ(dots.sizeHint(), QSize(38, 24));
    ASSERT_NE(dots.menu(), nullptr);
}

TEST(WindowDragArea, MovesOnlyPastTheDragDistanceAndZoomsOnDoubleClick)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* area = new WindowDragArea;
    layout->addWidget(area);
    window.setGeometry(100, 100, 400, 200);
    window.show();
    const QPoint start = window.pos();
    const int distance = QApplication::startDragDistance();

    // A twitch smaller than the drag distance leaves the window where it is.
    send(area, QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton);
    send(area, QEvent::MouseMove, {50 + distance / 2, 50}, Qt::LeftButton);
    send(area, QEvent::MouseButtonRelease, {50 + distance / 2, 50}, Qt::NoButton);
    EXPECT_EQ(window.pos(), start);

    // A real drag moves it (by hand here: the offscreen platform has no
    // system move).
    send(area, QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton);
    send(area, QEvent::MouseMove, {50 + distance + 30, 60}, Qt::LeftButton);
    send(area, QEvent::MouseButtonRelease, {50 + distance + 30, 60}, Qt::NoButton);
    EXPECT_EQ(window.pos(), start + QPoint(distance + 30, 10));

    send(area, QEvent::MouseButtonDblClick, {50, 50}, Qt::LeftButton);
    EXPECT_TRUE(window.isMaximized());
    send(area, QEvent::MouseButtonRelease, {50, 50}, Qt::NoButton);
    send(area, QEvent::MouseButtonDblClick, {50, 50}, Qt::LeftButton);
    EXPECT_FALSE(window.isMaximized());
}

TEST(ThemeStyle, PlainButtonsTabsAndProminentActionsAreDrawnWithTheTheme)
{
    ThemeStyle style;
    const auto plateOf = [&style](QPushButton& button) {
        button.setStyle(&style);
        button.resize(button.sizeHint());
        QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        button.render(&image);
        // Below the label, clear of the rounded corners and the hairline.
        return image.pixelColor(button.width() / 2, button.height() - 4).rgb();
    };
    QPushButton plain(QStringLiteral("Show in Folder"));
    EXPECT_EQ(plateOf(plain), Theme::card().rgb());

    QPushButton tab(QStringLiteral("Exact Copies"));
    tab.setCheckable(true);
    tab.setChecked(true);
    EXPECT_EQ(plateOf(tab), Theme::ink().rgb());

    QPushButton trash(QStringLiteral("Trash All"));
    ThemeStyle::setButtonRole(&trash, ThemeStyle::ButtonRole::prominent, Theme::red());
    EXPECT_EQ(plateOf(trash), Theme::red().rgb());
    EXPECT_GE(plain.height(), 30);
}

namespace {

// The contrast of two colours as the web's accessibility guidelines count it.
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast any pixel of the columns [from, to) makes with the
// plate: what the eye reads of a label drawn there (anti-aliased edges are
// weaker, the strokes' cores carry the label's own colour). The plate's
// rounded ends and its anti-aliased top and bottom, where the page shows
// through, are left out.
double strongestContrast(const QImage& image, int from, int to, const QColor& plate)
{
    constexpr int kRoundedEnd = 9;
    constexpr int kEdge = 2;
    double best = 1;
    for (int y = kEdge; y < image.height() - kEdge; ++y)
        for (int x = std::max(from, kRoundedEnd); x < std::min(to, image.width() - kRoundedEnd);
             ++x)
            best = std::max(best, contrast(image.pixelColor(x, y), plate));
    return best;
}

struct Rendered {
    QImage image;
    QColor plate;
};

Rendered renderOnPage(QAbstractButton& button, ThemeStyle& style)
{
    button.setStyle(&style);
    button.resize(button.sizeHint());
    QImage image(button.size(), QImage::Format_ARGB32);
    image.fill(Theme::bg());
    button.render(&image, {}, {}, QWidget::DrawChildren);
    // Below the label, clear of the rounded corners.
    return {image, image.pixelColor(button.width() / 2, button.height() - 3)};
}

} // namespace

// A checked button stands on the ink plate: its label and its symbol, made in
// the tone of an unchecked one, must still read there (4.5:1), light and dark.
// The preview sheet's Select Text is such a tool button; the duplicates' tabs
// are checkable push buttons.
TEST(ThemeStyle, ACheckedButtonsLabelAndSymbolReadOnItsPlateLightAndDark)
{
    constexpr int kSymbol = 16;
    for (const auto scheme :
         {ThemeNotifier::DesktopScheme::light, ThemeNotifier::DesktopScheme::dark}) {
        Theme::notifier()->setDesktopScheme(scheme);
        QCoreApplication::processEvents();
        SCOPED_TRACE(scheme == ThemeNotifier::DesktopScheme::dark ? "dark" : "light");
        ThemeStyle style;

        QToolButton selectText;
        selectText.setAutoRaise(true);
        selectText.setCheckable(true);
        selectText.setChecked(true);
        selectText.setIconSize(QSize(kSymbol, kSymbol));
        selectText.setIcon(Symbols::icon(QStringLiteral("text.viewfinder"), &Theme::primary));
        selectText.setText(QStringLiteral("Select Text"));
        selectText.setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        selectText.setFont(Theme::font(13));
        const Rendered tool = renderOnPage(selectText, style);
        EXPECT_EQ(tool.plate.rgb(), Theme::ink().rgb());
        // The symbol stands first, within its side and a margin; the words after.
        const int symbolEnd = kSymbol + 8;
        EXPECT_GE(strongestContrast(tool.image, 0, symbolEnd, tool.plate), 4.5) << "symbol";
        EXPECT_GE(strongestContrast(tool.image, symbolEnd + 2, tool.image.width(), tool.plate), 4.5)
            << "label";

        QPushButton tab(Symbols::icon(QStringLiteral("photo"), &Theme::primary),
                        QStringLiteral("Similar Photos"));
        tab.setCheckable(true);
        tab.setChecked(true);
        tab.setIconSize(QSize(kSymbol, kSymbol));
        const Rendered push = renderOnPage(tab, style);
        EXPECT_EQ(push.plate.rgb(), Theme::ink().rgb());
        const QFontMetrics metrics(tab.font());
        const int contentWidth = kSymbol + 4 + metrics.horizontalAdvance(tab.text());
        const int symbolStart = (tab.width() - contentWidth) / 2;
        EXPECT_GE(
            strongestContrast(push.image, symbolStart - 2, symbolStart + kSymbol + 2, push.plate),
            4.5)
            << "tab's symbol";
        EXPECT_GE(strongestContrast(push.image, symbolStart + kSymbol + 4, tab.width(), push.plate),
                  4.5)
            << "tab's label";
    }
    Theme::notifier()->setDesktopScheme(ThemeNotifier::DesktopScheme::unknown);
}
