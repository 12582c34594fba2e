/*
 * Lays out and paints the chip row. The layout lives in chipRects, which both heightForWidth and
 * paintEvent call with the width, so the height reserved and the chips painted agree. The lead is
 * a sparkle square as wide as the font size, a spacing, then the text. Chips start one spacing
 * after the lead, and each row is as tall as the larger of a plain text line and a chip.
 */
#include "UnderstoodChips.h"

#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QPainter>

#include <algorithm>

namespace ovra {

namespace {

// All sizes are pixels.
constexpr int kFontSize = 11;
constexpr int kSpacing = 6;
constexpr int kChipPaddingX = 9;
constexpr int kChipPaddingY = 4;
constexpr int kTopPadding = 14;
constexpr float kChipFillOpacity = 0.12f;
constexpr float kChipStrokeOpacity = 0.25f;
const QString kLead = QStringLiteral("Understood as");

// Fill and stroke both use the first pastel: the fill at 12 % opacity, the stroke at 25 %.
QColor chipColor(float opacity)
{
    QColor color = Theme::pastels()[0];
    color.setAlphaF(opacity);
    return color;
}

} // namespace

UnderstoodChips::UnderstoodChips(const QStringList& chips, QWidget* parent)
    : QWidget(parent)
    , m_chips(chips)
{
    setFont(Theme::font(kFontSize));
    // A screen reader reads the row as a group of that name, its chips inside.
    setAccessibleName(kLead);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int UnderstoodChips::rowHeight() const
{
    const QFontMetrics plain(font());
    const QFontMetrics medium(Theme::font(kFontSize, QFont::Medium));
    // The row is tall enough for whichever is taller, the plain lead text or a padded chip.
    return std::max(plain.height(), medium.height() + 2 * kChipPaddingY);
}

int UnderstoodChips::leadWidth() const
{
    // The sparkle is a square kFontSize wide.
    return kFontSize + kSpacing + QFontMetrics(font()).horizontalAdvance(kLead);
}

// A chip that does not fit beside the last one starts a new row under the
// first chip, so every chip stands whole however narrow the window.
QList<QRect> UnderstoodChips::chipRects(int width) const
{
    const QFontMetrics medium(Theme::font(kFontSize, QFont::Medium));
    const int rowStep = rowHeight() + kSpacing;
    const int chipHeight = medium.height() + 2 * kChipPaddingY;
    const int indent = leadWidth() + kSpacing;
    QList<QRect> rects;
    int x = indent;
    int row = 0;
    for (const QString& chip : m_chips) {
        const int chipWidth = medium.horizontalAdvance(chip) + 2 * kChipPaddingX;
        // The x > indent test places a row's first chip even when it is wider than the width, so
        // an oversized chip never wraps forever. At width 300 and indent 100, chips of 120 sit at
        // 100, then 226 + 120 exceeds 300, so the next one moves to a new row at 100.
        if (x > indent && x + chipWidth > width) {
            x = indent;
            ++row;
        }
        // Each chip is centred vertically in its row.
        const int top = kTopPadding + row * rowStep + (rowHeight() - chipHeight) / 2;
        rects.append(QRect(x, top, chipWidth, chipHeight));
        x += chipWidth + kSpacing;
    }
    return rects;
}

// The hint is a single row wide enough for every chip, with one spacing before each.
QSize UnderstoodChips::sizeHint() const
{
    int width = leadWidth();
    const QFontMetrics medium(Theme::font(kFontSize, QFont::Medium));
    for (const QString& chip : m_chips)
        width += kSpacing + medium.horizontalAdvance(chip) + 2 * kChipPaddingX;
    return {width, kTopPadding + rowHeight()};
}

int UnderstoodChips::heightForWidth(int width) const
{
    const QList<QRect> rects = chipRects(width);
    if (rects.isEmpty()) return kTopPadding + rowHeight();
    // Integer division drops the centring offset, which is smaller than a row step: with a step of
    // 30, a chip whose top is 14 + 60 is on row 60 / 30 + 1 = 3.
    const int rows = (rects.last().top() - kTopPadding) / (rowHeight() + kSpacing) + 1;
    return kTopPadding + rows * rowHeight() + (rows - 1) * kSpacing;
}

void UnderstoodChips::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont plainFont = font();
    const QFont mediumFont = Theme::font(kFontSize, QFont::Medium);
    const QFontMetrics plain(plainFont);
    const QRectF row(0, kTopPadding, width(), rowHeight());

    qreal x = 0;
    // The sparkle is centred on the row's middle.
    const QRectF sparkle(x, row.center().y() - kFontSize / 2.0, kFontSize, kFontSize);
    Symbols::paint(painter, QStringLiteral("sparkles"), sparkle, Theme::pastels()[0]);
    x += kFontSize + kSpacing;

    painter.setFont(plainFont);
    painter.setPen(Theme::secondary());
    const int leadTextWidth = plain.horizontalAdvance(kLead);
    painter.drawText(QRectF(x, row.top(), leadTextWidth, row.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, kLead);

    painter.setFont(mediumFont);
    const QList<QRect> rects = chipRects(width());
    for (qsizetype i = 0; i < rects.size(); ++i) {
        const QRectF capsule(rects[i]);
        const qreal radius = capsule.height() / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(chipColor(kChipFillOpacity));
        painter.drawRoundedRect(capsule, radius, radius);
        painter.setPen(QPen(chipColor(kChipStrokeOpacity), 1));
        painter.setBrush(Qt::NoBrush);
        // The stroke is inset half a pixel so the 1 px line lands on whole pixels inside the
        // capsule.
        painter.drawRoundedRect(capsule.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
        painter.setPen(Theme::primary());
        // Chips are painted in list order, matching the rects by index.
        painter.drawText(capsule, Qt::AlignCenter | Qt::TextSingleLine, m_chips[i]);
    }
}

} // namespace ovra
