/*
 * Paints synthetic photographs and derives altered copies of them. scene draws a landscape
 * determined by a seed. variant turns a photo into a resized, recompressed, cropped or brightened
 * copy. jpeg encodes an image in memory, and the recompressed variant uses it for a low-quality
 * round trip.
 */
#include "PhotoGenerator.h"

#include <QBuffer>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdlib>

namespace ovra::bench {

namespace {

// Every scene is drawn in this logical frame and scaled to the asked size.
constexpr double kWidth = 1000.0;
constexpr double kHeight = 750.0;

// Hue is 0–359, saturation 40–239 and value 60–249, so no colour comes out near black.
QColor randomColour(QRandomGenerator& random)
{
    return QColor::fromHsv(random.bounded(360), 40 + random.bounded(200), 60 + random.bounded(190));
}

} // namespace

// Every random draw comes from one generator seeded by `seed`, and the draws are taken in a fixed
// order. So one seed and size paint the same picture each time.
QImage scene(quint32 seed, QSize size, double rotation)
{
    QRandomGenerator random(seed);
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size.width() / kWidth, size.height() / kHeight);
    // A turned camera: rotate about the centre and zoom in enough that no
    // corner shows outside the scene.
    painter.translate(kWidth / 2, kHeight / 2);
    painter.rotate(rotation);
    // The zoom grows 3 % per degree: a 5° turn scales by 1.15.
    painter.scale(1.0 + std::abs(rotation) * 0.03, 1.0 + std::abs(rotation) * 0.03);
    painter.translate(-kWidth / 2, -kHeight / 2);

    // The horizon falls between a quarter and three quarters of the height, from 187.5 to 562.5
    // units.
    const double horizon = kHeight * (0.25 + random.bounded(0.5));
    QLinearGradient sky(0, 0, 0, horizon);
    sky.setColorAt(0, randomColour(random));
    sky.setColorAt(1, randomColour(random));
    // The sky and ground rectangles reach 200 units past every edge and meet at the horizon, so
    // together they cover the whole turned frame.
    painter.fillRect(QRectF(-200, -200, kWidth + 400, horizon + 200), sky);
    QLinearGradient ground(0, horizon, 0, kHeight);
    ground.setColorAt(0, randomColour(random));
    ground.setColorAt(1, randomColour(random));
    painter.fillRect(QRectF(-200, horizon, kWidth + 400, kHeight - horizon + 200), ground);

    // One to three hills are drawn. Each is a jagged line sampled every 100 units from x −200 to
    // 1200, with peaks up to 187.5 units above the horizon, closed back down to it.
    const int hills = 1 + random.bounded(3);
    for (int h = 0; h < hills; ++h) {
        QPainterPath path;
        path.moveTo(-200, horizon);
        for (double x = -200; x <= kWidth + 200; x += 100)
            path.lineTo(x, horizon - random.bounded(kHeight * 0.25));
        path.lineTo(kWidth + 200, horizon);
        path.closeSubpath();
        painter.fillPath(path, randomColour(random));
    }
    // Three to ten filled shapes, each 30–330 units a side, are chosen among ellipse, rectangle
    // and triangle. Then 150 short strokes follow, each ending up to 20 units away on each axis.
    const int bodies = 3 + random.bounded(8);
    for (int b = 0; b < bodies; ++b) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(randomColour(random));
        const QRectF box(random.bounded(kWidth), random.bounded(kHeight),
                         30 + random.bounded(300.0), 30 + random.bounded(300.0));
        switch (random.bounded(3)) {
        case 0: painter.drawEllipse(box); break;
        case 1: painter.drawRect(box); break;
        default:
            painter.drawPolygon(QPolygonF({box.topLeft(), box.bottomRight(), box.bottomLeft()}));
        }
    }
    for (int s = 0; s < 150; ++s) {
        painter.setPen(QPen(randomColour(random), 1 + random.bounded(4)));
        const QPointF from(random.bounded(kWidth), random.bounded(kHeight));
        painter.drawLine(from,
                         from + QPointF(random.bounded(40.0) - 20, random.bounded(40.0) - 20));
    }
    return image;
}

const char* variantName(Variant variant)
{
    switch (variant) {
    case Variant::resized: return "resized";
    case Variant::recompressed: return "recompressed";
    case Variant::cropped: return "cropped";
    case Variant::brighter: return "brighter";
    }
    return "";
}

QImage variant(const QImage& photo, Variant variant)
{
    switch (variant) {
    case Variant::resized:
        return photo.scaled(photo.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    case Variant::recompressed: {
        QImage again;
        // The copy makes a round trip through JPEG at quality 30, so it keeps its pixel size but
        // loses detail.
        again.loadFromData(jpeg(photo, 30), "JPEG");
        return again;
    }
    case Variant::cropped: {
        // 5 % off the right and the bottom edge.
        const int w = photo.width() * 95 / 100;
        const int h = photo.height() * 95 / 100;
        return photo.copy(0, 0, w, h);
    }
    case Variant::brighter: {
        QImage out = photo.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < out.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < out.width(); ++x) {
                const QRgb p = row[x];
                // Each channel gains 30 and is clamped, so 240 becomes 255 rather than wrapping.
                row[x] = qRgb(std::min(255, qRed(p) + 30), std::min(255, qGreen(p) + 30),
                              std::min(255, qBlue(p) + 30));
            }
        }
        return out;
    }
    }
    return photo;
}

QByteArray jpeg(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

} // namespace ovra::bench
