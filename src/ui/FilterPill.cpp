/*
 * Draws a rounded, clickable pill reading "label: value" with a down chevron; a press opens the
 * menu it owns at once. The setters change the text or the active look, then ask for a new layout
 * and a repaint. sizeHint and draw lay out the same three parts in the same order and gaps, so the
 * measured width matches what is painted. paintEvent renders the pill into m_drawn only when its
 * look key changes, and otherwise copies that pixmap and lays the focus ring over it afresh.
 */
#include "FilterPill.h"
#include "FocusRing.h"

#include "Symbols.h"
#include "Theme.h"
#include "ui/PixelCopy.h"

#include <QMenu>
#include <QPainter>

namespace ovra {

namespace {

constexpr int kFontSize = 12;
constexpr int kSpacing = 6;
constexpr int kPaddingX = 12;
constexpr int kHeight = 30;
constexpr int kChevronSize = 9;
constexpr qreal kCornerRadius = 10;
constexpr double kActiveBorderOpacity = 0.35;

} // namespace

FilterPill::FilterPill(const QString& label, const QString& value, bool active, QWidget* parent)
    : QToolButton(parent)
    , m_label(label)
    , m_value(value)
    , m_active(active)
{
    setFont(Theme::font(kFontSize));
    setPopupMode(QToolButton::InstantPopup);
    setMenu(new QMenu(this));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The name joins the label, its colon and the value, e.g. "Kind: All".
    setAccessibleName(labelText() + QLatin1Char(' ') + m_value);
}

void FilterPill::setLabel(const QString& label)
{
    m_label = label;
    updateGeometry();
    update();
}

void FilterPill::setValue(const QString& value)
{
    m_value = value;
    setAccessibleName(labelText() + QLatin1Char(' ') + m_value);
    updateGeometry();
    update();
}

void FilterPill::setActive(bool active)
{
    // An unchanged state skips the repaint, and the width does not depend on it, so no new
    // geometry is asked for.
    if (m_active == active) return;
    m_active = active;
    update();
}

QString FilterPill::labelText() const
{
    return m_label + QLatin1Char(':');
}

QSize FilterPill::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // The widths add up as drawn: label, gap, value, gap, chevron. With a 30-pixel label and a
    // 20-pixel value, the content is 30 + 6 + 20 + 6 + 9 = 71, and the hint is 71 + 24 = 95 by 30.
    const int content = metrics.horizontalAdvance(labelText()) + kSpacing +
                        metrics.horizontalAdvance(m_value) + kSpacing + kChevronSize;
    return {content + 2 * kPaddingX, kHeight};
}

// Drawn once per look and copied after: the bar repaints with every change of
// the list under it, and an anti-aliased outline is slow to fill.
void FilterPill::paintEvent(QPaintEvent*)
{
    const double ratio = devicePixelRatioF();
    const QString key = labelText() + u'|' + m_value + u'|' + (m_active ? u'a' : u'n') +
                        (Theme::isDark() ? u'd' : u'l') + u'|' + QString::number(width()) + u'x' +
                        QString::number(height()) + u'@' + QString::number(ratio);
    // Focus is not in the key, because the ring is painted over the copy each time; gaining or
    // losing focus needs no redraw.
    if (key != m_drawnKey) {
        m_drawn = clearPixmap(QSizeF(size()), ratio);
        QPainter painter(&m_drawn);
        draw(painter);
        m_drawnKey = key;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_drawn);
    if (FocusRing::shows(this)) FocusRing::paint(painter, QRectF(rect()), kCornerRadius);
}

void FilterPill::draw(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());

    // The border is stroked inside the edge: half a pixel in from it.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor border = m_active ? Theme::ink() : Theme::line();
    // Only the active pill's border is softened, to 35% opacity of the ink colour.
    if (m_active) border.setAlphaF(float(kActiveBorderOpacity));
    painter.setPen(QPen(border, 1));
    painter.setBrush(m_active ? Theme::fill() : Theme::card());
    painter.drawRoundedRect(outline, kCornerRadius, kCornerRadius);

    const QFontMetrics metrics = fontMetrics();
    const QString label = labelText();
    qreal x = kPaddingX;
    const QRectF line(0, 0, width(), height());
    painter.setPen(Theme::secondary());
    painter.drawText(line.adjusted(x, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, label);
    x += metrics.horizontalAdvance(label) + kSpacing;
    painter.setPen(Theme::primary());
    painter.drawText(line.adjusted(x, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, m_value);
    x += metrics.horizontalAdvance(m_value) + kSpacing;
    // The chevron is centred vertically: (30 - 9) / 2 = 10.5 points from the top at the fixed
    // height.
    const QRectF chevron(x, (height() - kChevronSize) / 2.0, kChevronSize, kChevronSize);
    Symbols::paint(painter, QStringLiteral("chevron.down"), chevron, Theme::secondary());
}

} // namespace ovra
