#include "FocusRing.h"

#include "Theme.h"

#include <QPainter>
#include <QPen>
#include <QWidget>

namespace ovra {

namespace {

// The same blue in both looks, a little lighter on the dark ground.
constexpr QRgb kLightRing = 0x0a64d8;
constexpr QRgb kDarkRing = 0x4c9bff;

} // namespace

QColor FocusRing::colour()
{
    return QColor(Theme::isDark() ? kDarkRing : kLightRing);
}

void FocusRing::paint(QPainter& painter, const QRectF& rect, double radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour(), kWidth));
    painter.setBrush(Qt::NoBrush);
    const double inset = kWidth / 2;
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.restore();
}

bool FocusRing::shows(const QWidget* widget)
{
    return widget->hasFocus();
}

} // namespace ovra
