/*
 * Draws a button that sits among the browser's cards as a dashed, rounded outline holding a plus
 * symbol above the "Add to Favourites" label. The outline starts kTopPadding below the widget's
 * top, and the widget's height is fixed to that padding plus the outline. Hovering swaps the faded
 * primary stroke for the secondary tone: the enter and leave events set m_hovering and repaint. A
 * change of theme appearance also repaints it, and the focus ring is drawn over the whole widget
 * only while FocusRing::shows allows it.
 */
#include "AddFolderCard.h"
#include "ui/FocusRing.h"

#include "CardPainting.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace ovra {

namespace {

constexpr double kCornerRadius = 16;
constexpr double kLineWidth = 1.5;
// Drawn and left out, in points; a pen counts its dashes in line widths.
constexpr double kDash = 5;
constexpr double kGap = 4;
// The outline's opacity while the pointer is elsewhere, applied to the primary tone through
// fadedBy.
constexpr double kIdleOpacity = 0.15;
constexpr int kPlusSize = 18;
constexpr int kLabelSize = 12;
constexpr double kStackSpacing = 8;
constexpr int kMinimumWidth = 120;

// The one source of the caption: the text, the accessible name, the width hint and the painted
// label all read it here.
QString label()
{
    return AddFolderCard::tr("Add to Favourites");
}

} // namespace

AddFolderCard::AddFolderCard(QWidget* parent)
    : QAbstractButton(parent)
{
    // Like the cards, it never takes the keyboard from the view it stands in.
    setFocusPolicy(Qt::TabFocus);
    // Only the width follows the layout; the height stays fixed at the padding plus the outline.
    setFixedHeight(kTopPadding + kOutlineHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(label());
    setAccessibleName(label());
    if (ThemeNotifier* notifier = Theme::notifier())
        connect(notifier, &ThemeNotifier::appearanceChanged, this, qOverload<>(&QWidget::update));
}

QRect AddFolderCard::outlineRect() const
{
    return QRect(0, kTopPadding, width(), kOutlineHeight);
}

QSize AddFolderCard::sizeHint() const
{
    // The hint asks for the label's width plus kTopPadding on each side, and never less than
    // kMinimumWidth.
    const int text = int(QFontMetricsF(Theme::font(kLabelSize)).horizontalAdvance(label()));
    return {std::max(kMinimumWidth, text + 2 * kTopPadding), kTopPadding + kOutlineHeight};
}

// Below the label's width the painted text is elided rather than the card refusing to shrink.
QSize AddFolderCard::minimumSizeHint() const
{
    return {kMinimumWidth, kTopPadding + kOutlineHeight};
}

void AddFolderCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);

    const QRectF outline(outlineRect());
    const QColor stroke = m_hovering ? Theme::secondary() : fadedBy(Theme::primary(), kIdleOpacity);
    QPen pen(stroke, kLineWidth);
    // Dash lengths are given in line widths: 5 / 1.5 ≈ 3.33 and 4 / 1.5 ≈ 2.67.
    pen.setDashPattern({kDash / kLineWidth, kGap / kLineWidth});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The stroke is centred on its path, so the path is inset by half a line to keep the whole
    // stroke inside the outline. The radius shrinks by the same half so that the stroke's outer
    // edge keeps kCornerRadius.
    const double half = kLineWidth / 2;
    painter.drawRoundedRect(outline.adjusted(half, half, -half, -half), kCornerRadius - half,
                            kCornerRadius - half);

    const QFont font = Theme::font(kLabelSize);
    const double textHeight = CardPainting::lineHeight(font);
    // The plus, the spacing and one text line are centred as one stack. With a line height of 15
    // the stack is 18 + 8 + 15 = 41, so it starts 20.5 above the outline's centre.
    const double stackHeight = kPlusSize + kStackSpacing + textHeight;
    const double top = outline.center().y() - stackHeight / 2;
    Symbols::paint(painter, QStringLiteral("plus"),
                   QRectF(outline.center().x() - kPlusSize / 2.0, top, kPlusSize, kPlusSize),
                   Theme::secondary());
    painter.setFont(font);
    painter.setPen(Theme::secondary());
    const QRectF text(outline.left(), top + kPlusSize + kStackSpacing, outline.width(), textHeight);
    // A label wider than the outline loses its end to an ellipsis instead of running past the
    // dashes.
    painter.drawText(text, Qt::AlignCenter,
                     QFontMetricsF(font).elidedText(label(), Qt::ElideRight, text.width()));
    if (FocusRing::shows(this)) FocusRing::paint(painter, QRectF(rect()), FocusRing::kRadius);
}

void AddFolderCard::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void AddFolderCard::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace ovra
