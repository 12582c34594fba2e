/*
 * Holds the drawing helpers that browser cards share: they test an image for transparency, fit a
 * shape of a given aspect into a box, stroke borders inside a rectangle and fill capsules. They
 * also break text into a limited number of lines and cache drawn pixmaps under a key that includes
 * the size and pixel ratio.
 */
#include "CardPainting.h"

#include "ui/PixelCopy.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPixmapCache>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace ovra::CardPainting {

// Returns true at the first pixel whose alpha is below 255. An image without an alpha channel
// returns false without scanning.
bool hasClearPixels(const QImage& image)
{
    if (!image.hasAlphaChannel()) return false;
    // Converting to ARGB32 makes every pixel one QRgb, so the scan can read each line as an array.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            if (qAlpha(line[x]) < 255) return true;
    }
    return false;
}

QRectF fitted(double aspect, const QRectF& box)
{
    // An empty box, or an aspect that is zero, negative or NaN, gives an empty rect.
    if (box.isEmpty() || !(aspect > 0)) return {};
    double height = box.height();
    double width = height * aspect;
    // Starts at full height and narrows only when the width overflows. For example, aspect 2 in a
    // 100×80 box gives 160 wide, which overflows, so the result becomes 100×50, centred.
    if (width > box.width()) {
        width = box.width();
        height = width / aspect;
    }
    return QRectF(box.center() - QPointF(width / 2, height / 2), QSizeF(width, height));
}

void strokeInside(QPainter& painter, const QRectF& rect, double radius, const QColor& color,
                  double width)
{
    // A pen is centred on its path. Insetting by half its width keeps the whole stroke inside
    // `rect`, and the reduced radius keeps the corners concentric with the outer shape.
    const double half = width / 2;
    const QRectF inner = rect.adjusted(half, half, -half, -half);
    const double innerRadius = std::max(0.0, radius - half);
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, width));
    painter.drawRoundedRect(inner, innerRadius, innerRadius);
    painter.restore();
}

void capsule(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& outline)
{
    // A radius of half the height rounds the ends fully. The outline is drawn only when it is not
    // fully transparent.
    const double radius = rect.height() / 2;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
    if (outline.alpha() > 0) strokeInside(painter, rect, radius, outline, 1);
}

QStringList wrappedLines(const QString& text, const QFont& font, double width, int maxLines)
{
    QStringList lines;
    // Empty text, fewer than one allowed line, or a width that is not positive gives no lines.
    if (text.isEmpty() || maxLines < 1 || !(width > 0)) return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // The last allowed line elides the rest of the text rather than wrapping it. With maxLines
        // 1, the single line is the whole text, elided.
        if (lines.size() == maxLines - 1) {
            // The last allowed line takes whatever is left, cut to fit.
            const QString rest = text.mid(line.textStart()).simplified();
            lines << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // Trimmed to drop the break's trailing space.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QPixmap cachedPixmap(const QString& key, QSizeF size, double ratio,
                     const std::function<void(QPainter&)>& draw)
{
    // The size and pixel ratio join the caller's key, so one drawing is cached per device size.
    const QString fullKey = key + u'|' + QString::number(size.width()) + u'x' +
                            QString::number(size.height()) + u'@' + QString::number(ratio);
    QPixmap pixmap;
    if (QPixmapCache::find(fullKey, &pixmap)) return pixmap;
    pixmap = clearPixmap(size, ratio);
    {
        QPainter painter(&pixmap);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                               QPainter::SmoothPixmapTransform);
        draw(painter);
    }
    QPixmapCache::insert(fullKey, pixmap);
    return pixmap;
}

double lineHeight(const QFont& font)
{
    // Rounded up to whole pixels.
    return std::ceil(QFontMetricsF(font).height());
}

} // namespace ovra::CardPainting
