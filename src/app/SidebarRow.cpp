/*
 * Draws one sidebar row and works out where its parts go. layOut rebuilds a Geometry from the
 * current width on every call: the symbol or icon sits at the leading edge, then the star, badge
 * and detail are placed from the trailing edge leftwards, and the title gets whatever room is
 * left. paintEvent and shownTitle both take their rectangles from layOut, so the elided title
 * always fits the space it is drawn in. The setters store the new value and repaint only when
 * something changed, and folder() marks a row as a folder and repaints it whenever icons arrive.
 */
#include "SidebarRow.h"
#include "ui/FocusRing.h"

#include "Tone.h"
#include "ui/AppIcons.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QLocale>
#include <QPainter>

#include <algorithm>
#include <optional>
#include <utility>

namespace ovra {

namespace {

constexpr int kPaddingX = 12;
constexpr int kSpacing = 12;
constexpr qreal kCornerRadius = 10;
// The highlight is the primary colour faded: a selected row gets twice the tint of a hovered one.
constexpr double kSelectedOpacity = 0.06;
constexpr double kHoverOpacity = 0.03;

constexpr int kTitleFontSize = 13;
constexpr int kSymbolSize = 14;
// A symbol row's leading frame is 20 wide and 14 high, and the 14-wide symbol is centred in it.
constexpr int kSymbolFrame = 20;

// A folder's plate is 20 + 2 × 2 = 24 on each side, with the icon inset by the padding.
constexpr int kIconSize = 20;
constexpr int kIconPadding = 2;
constexpr qreal kIconPlateRadius = 6;
constexpr int kStarSize = 11;

constexpr int kFigureFontSize = 11;
constexpr int kCapsulePaddingX = 7;
// An alert count such as "5", roughly 7 wide plus 2 × 7 padding, is widened to this minimum so the
// capsule never gets narrower than a circle.
constexpr int kCapsuleMinWidth = 22;
constexpr int kCapsuleHeight = 20;

QFont figureFont(QFont::Weight weight)
{
    return Theme::font(kFigureFontSize, weight);
}

} // namespace

// Where each part of the row goes at its current width, leading to trailing.
struct SidebarRow::Geometry {
    QRectF leading; // the symbol's frame or the icon's plate
    QRectF title;
    QRectF detail;
    QRectF badge; // the capsule for an alert, else the digits
    QRectF star;
};

SidebarRow::SidebarRow(SidebarItem entry, const QString& title, const QString& symbol,
                       QWidget* parent)
    : QAbstractButton(parent)
    , m_entry(std::move(entry))
    , m_title(title)
    , m_symbol(symbol)
{
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title);
    setAttribute(Qt::WA_Hover);
    followAppearance(this, [this] { update(); });
}

SidebarRow* SidebarRow::folder(const Location& location, bool starred, QWidget* parent)
{
    auto* row =
        new SidebarRow(SidebarItem::location(location), location.title, location.symbol, parent);
    // Only this factory sets the folder flag, so every folder row's entry is a location, and
    // paintEvent relies on that.
    row->m_isFolder = true;
    row->m_starred = starred;
    // The folder's icon is looked up off the GUI thread: draw it when it arrives.
    connect(AppIcons::notifier(), &AppIcons::Notifier::iconsArrived, row,
            qOverload<>(&QWidget::update));
    return row;
}

void SidebarRow::setSelected(bool selected)
{
    if (selected == m_selected) return;
    m_selected = selected;
    update();
}

void SidebarRow::setBadge(std::optional<qint64> count, bool alert)
{
    // A missing, zero or negative count gives an empty badge, which layOut and paintEvent skip.
    // 12345 shows with the locale's grouping, for example "12,345" in English.
    const QString badge = count && *count > 0 ? QLocale().toString(*count) : QString();
    if (badge == m_badge && alert == m_alert) return;
    m_badge = badge;
    m_alert = alert;
    update();
}

void SidebarRow::setDetail(const QString& detail)
{
    if (detail == m_detail) return;
    m_detail = detail;
    update();
}

QFont SidebarRow::titleFont() const
{
    // Only the weight follows the selection. Layout widths do not depend on it, but shownTitle's
    // elision does.
    return Theme::font(kTitleFontSize, m_selected ? QFont::Medium : QFont::Normal);
}

SidebarRow::Geometry SidebarRow::layOut() const
{
    Geometry g;
    const qreal midY = height() / 2.0;
    // A folder row gets a 24×24 plate and any other row a 20×14 frame, both centred vertically on
    // the row.
    const int leadingSide = m_isFolder ? kIconSize + 2 * kIconPadding : kSymbolFrame;
    const qreal leadingHeight = m_isFolder ? leadingSide : kSymbolSize;
    g.leading = QRectF(kPaddingX, midY - leadingHeight / 2, leadingSide, leadingHeight);

    // right walks leftwards as each trailing part takes its width plus kSpacing.
    qreal right = width() - kPaddingX;
    if (m_starred) {
        g.star = QRectF(right - kStarSize, midY - kStarSize / 2.0, kStarSize, kStarSize);
        right = g.star.left() - kSpacing;
    }
    if (!m_badge.isEmpty()) {
        const QFontMetricsF metrics(figureFont(m_alert ? QFont::DemiBold : QFont::Normal));
        const qreal textWidth = metrics.horizontalAdvance(m_badge);
        // An alert badge is a capsule of fixed height; a plain count is only as wide and tall as
        // its digits.
        const qreal w = m_alert
                            ? std::max<qreal>(kCapsuleMinWidth, textWidth + 2 * kCapsulePaddingX)
                            : textWidth;
        const qreal h = m_alert ? kCapsuleHeight : metrics.height();
        g.badge = QRectF(right - w, midY - h / 2, w, h);
        right = g.badge.left() - kSpacing;
    }
    if (!m_detail.isEmpty()) {
        const QFontMetricsF metrics(figureFont(QFont::Medium));
        const qreal w = metrics.horizontalAdvance(m_detail);
        g.detail = QRectF(right - w, midY - metrics.height() / 2, w, metrics.height());
        right = g.detail.left() - kSpacing;
    }
    const qreal titleLeft = g.leading.right() + kSpacing;
    // The title's width is clamped at zero, so a crowded row never produces a negative rectangle.
    g.title = QRectF(titleLeft, 0, std::max<qreal>(0, right - titleLeft), height());
    return g;
}

QString SidebarRow::shownTitle() const
{
    // The width is truncated to whole pixels for QFontMetrics, so the text can only get shorter,
    // never overflow.
    return QFontMetrics(titleFont())
        .elidedText(m_title, Qt::ElideRight, int(layOut().title.width()));
}

QSize SidebarRow::sizeHint() const
{
    // 12 × 2 + 20 + 12 + 120 = 176 wide, which leaves room for a title about 120 wide.
    return {kPaddingX * 2 + kSymbolFrame + kSpacing + 120, kHeight};
}

QSize SidebarRow::minimumSizeHint() const
{
    // 44 wide: the padding and the leading frame alone; the title may elide to nothing.
    return {kPaddingX * 2 + kSymbolFrame, kHeight};
}

void SidebarRow::enterEvent(QEnterEvent* event)
{
    // The hover flag comes from these enter and leave events, which WA_Hover in the constructor
    // makes sure are sent.
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarRow::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SidebarRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const Geometry g = layOut();

    // When a row is both selected and hovered, the selected tint wins.
    if (m_selected || m_hovered) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fadedBy(Theme::primary(), m_selected ? kSelectedOpacity : kHoverOpacity));
        painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    }

    if (m_isFolder) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::fill());
        painter.drawRoundedRect(g.leading, kIconPlateRadius, kIconPlateRadius);
        const QRectF icon =
            g.leading.adjusted(kIconPadding, kIconPadding, -kIconPadding, -kIconPadding);
        AppIcons::icon(m_entry.as<Location>()->path).paint(&painter, icon.toAlignedRect());
    } else {
        const QRectF symbol(g.leading.center().x() - kSymbolSize / 2.0, g.leading.top(),
                            kSymbolSize, kSymbolSize);
        Symbols::paint(painter, m_symbol, symbol,
                       toneColor(m_selected ? Tone::primary : Tone::secondary));
    }

    painter.setFont(titleFont());
    painter.setPen(Theme::primary());
    painter.drawText(g.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownTitle());

    if (!m_detail.isEmpty()) {
        painter.setFont(figureFont(QFont::Medium));
        painter.setPen(Theme::green());
        painter.drawText(g.detail, Qt::AlignCenter | Qt::TextSingleLine, m_detail);
    }
    if (!m_badge.isEmpty()) {
        if (m_alert) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::red());
            const qreal radius = g.badge.height() / 2;
            painter.drawRoundedRect(g.badge, radius, radius);
            painter.setFont(figureFont(QFont::DemiBold));
            painter.setPen(Qt::white);
        } else {
            painter.setFont(figureFont(QFont::Normal));
            painter.setPen(Theme::tertiary());
        }
        painter.drawText(g.badge, Qt::AlignCenter | Qt::TextSingleLine, m_badge);
    }
    if (m_starred) Symbols::paint(painter, QStringLiteral("star.fill"), g.star, Theme::star());
    // The focus ring is drawn last so it lies over the highlight and every part.
    if (FocusRing::shows(this)) FocusRing::paint(painter, QRectF(rect()), FocusRing::kRadius);
}

} // namespace ovra
