/*
 * Paints a button that is only a symbol, centred in its frame, coloured by its tone and optionally
 * set on a circle in the theme's fill colour. Painting redraws from the stored fields, so each
 * setter only records its value and asks for a repaint. A round button accepts presses only inside
 * the ellipse that fills its rectangle.
 */
#include "SymbolButton.h"
#include "ui/FocusRing.h"

#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace ovra {

namespace {

// A pressed symbol dims, as plain buttons do.
constexpr double kPressedOpacity = 0.55;

} // namespace

SymbolButton::SymbolButton(const QString& symbol, int symbolSize, QSize frame, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_symbolSize(symbolSize)
    , m_frame(frame)
{
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Runs the repaint once now and again on every appearance change.
    followAppearance(this, [this] { update(); });
}

void SymbolButton::setTone(Tone tone)
{
    if (tone == m_tone) return;
    m_tone = tone;
    update();
}

void SymbolButton::setPlate(bool plate)
{
    if (plate == m_plate) return;
    m_plate = plate;
    update();
}

void SymbolButton::setHelp(const QString& text)
{
    setToolTip(text);
    setAccessibleName(text);
}

void SymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    if (m_plate) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::fill());
        painter.drawEllipse(bounds);
    }
    // Set after the plate is drawn, so the plate keeps full opacity while the symbol and focus
    // ring dim.
    if (isDown()) painter.setOpacity(kPressedOpacity);
    // In a 34 by 34 frame, a 14-point symbol spans 10 to 24 on each axis.
    const QRectF symbol(bounds.center().x() - m_symbolSize / 2.0,
                        bounds.center().y() - m_symbolSize / 2.0, m_symbolSize, m_symbolSize);
    Symbols::paint(painter, m_symbol, symbol, toneColor(m_tone));
    if (FocusRing::shows(this)) FocusRing::paint(painter, QRectF(rect()), FocusRing::kRadius);
}

bool SymbolButton::hitButton(const QPoint& pos) const
{
    if (!m_round) return rect().contains(pos);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    return circle.contains(pos);
}

} // namespace ovra
