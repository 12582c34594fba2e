#pragma once

#include <QColor>
#include <QRectF>

class QPainter;
class QWidget;

namespace ovra {

// The one look of the keyboard's focus: a ring in an accent that stands out
// on the light and the dark ground alike, drawn by the style for the stock
// controls and by the controls that paint themselves.
class FocusRing {
public:
    FocusRing() = delete;

    static constexpr double kWidth = 2;
    static constexpr double kRadius = 8;

    static QColor colour();
    // The ring along the inside of `rect`, its corners rounded by `radius`.
    static void paint(QPainter& painter, const QRectF& rect, double radius);
    // Whether a widget that paints itself shows the ring now: it holds the
    // keyboard focus in the active window.
    static bool shows(const QWidget* widget);
};

} // namespace ovra
