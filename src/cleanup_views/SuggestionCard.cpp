/*
 * Draws one clickable suggestion card: a tinted icon, a title, a large headline with a
 * right-aligned detail and chevron, and at the top right either a stack of preview files or a
 * spinner. A HoverLift animates a value that both placeChildren and paintEvent scale by
 * kHoverLift. Because both use the same value, the child widgets and the painted card rise
 * together by up to two pixels. The accessible name and description are set once, from the content
 * the card is built with.
 */
#include "SuggestionCard.h"
#include "ui/FocusRing.h"

#include "HoverLift.h"
#include "browser/FolderCard.h"
#include "ui/Spinner.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <cmath>
#include <utility>

namespace ovra {

namespace {
constexpr int kPad = 18;
constexpr int kIcon = 36;
constexpr int kRowSpacing = 14;
constexpr int kTextSpacing = 3;
constexpr double kRadius = 16;
constexpr int kHoverLift = 2;

// Title and headline heights are measured from the same theme fonts that paintEvent uses, so
// sizeHint and painting agree on the rows.
int titleHeight()
{
    return QFontMetrics(Theme::font(13)).height();
}

int headlineHeight()
{
    return QFontMetrics(Theme::font(24, QFont::DemiBold)).height();
}

} // namespace

SuggestionCard::SuggestionCard(Content content, QWidget* parent)
    : QAbstractButton(parent)
    , m_content(std::move(content))
    , m_previews(new PreviewStack(this))
    , m_spinner(new Spinner(this))
    , m_lift(new HoverLift(this))
{
    connect(m_lift, &HoverLift::moved, this, &SuggestionCard::placeChildren);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(m_content.title);
    // What the card says beside its title: the space and how many files.
    QStringList said;
    // An empty headline or detail is left out, so the description has no stray comma. For example,
    // "Scanning…" and "Checking file contents" join as "Scanning…, Checking file contents".
    for (const QString& part : {m_content.headline, m_content.detail})
        if (!part.isEmpty()) said << part;
    setAccessibleDescription(said.join(QStringLiteral(", ")));
    m_previews->setContent(m_content.previews, 0, m_content.tint);
    // A busy card shows the spinner in the preview spot, and the spinner and the previews never
    // show together.
    m_previews->setVisible(!m_content.busy);
    m_spinner->setVisible(m_content.busy);
}

QSize SuggestionCard::sizeHint() const
{
    // The height stacks the lift room, padding, icon, gap, title, text gap, headline and padding.
    // The width of 240 equals the section's minimum card width.
    return {240, kHoverLift + kPad + kIcon + kRowSpacing + titleHeight() + kTextSpacing +
                     headlineHeight() + kPad};
}

void SuggestionCard::resizeEvent(QResizeEvent*)
{
    placeChildren();
}

void SuggestionCard::placeChildren()
{
    // This uses the same lift as paintEvent: the top is 20 at rest and 18 fully lifted.
    const int top = kHoverLift + kPad - int(std::lround(m_lift->value() * kHoverLift));
    const QSize stack = m_previews->sizeHint();
    m_previews->setGeometry(width() - kPad - stack.width(), top + (kIcon - stack.height()) / 2,
                            stack.width(), stack.height());
    const QSize spin = m_spinner->sizeHint();
    m_spinner->setGeometry(width() - kPad - spin.width(), top + (kIcon - spin.height()) / 2,
                           spin.width(), spin.height());
}

void SuggestionCard::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    m_lift->setHovering(true);
    QAbstractButton::enterEvent(event);
}

void SuggestionCard::leaveEvent(QEvent* event)
{
    m_hovering = false;
    m_lift->setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void SuggestionCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = m_content.tint;
    const double risen = m_lift->value() * kHoverLift;
    const QRectF card = QRectF(rect()).adjusted(0.5, kHoverLift - risen + 0.5, -0.5, -0.5 - risen);

    QPainterPath shape;
    shape.addRoundedRect(card, kRadius, kRadius);
    if (m_lift->value() > 0) {
        // A soft tinted glow under the lifted card.
        for (int i = 1; i <= 4; ++i) {
            QPainterPath halo;
            halo.addRoundedRect(card.translated(0, 3).adjusted(-i, -i + 2, i, i), kRadius + i,
                                kRadius + i);
            painter.fillPath(halo, withAlpha(tint, 0.05 * m_lift->value()));
        }
    }
    // The opaque card fill goes first, so the translucent gradient tints the card rather than the
    // halo beneath it.
    painter.fillPath(shape, Theme::card());
    QLinearGradient gradient(card.topLeft(), card.bottomRight());
    gradient.setColorAt(0, withAlpha(tint, 0.06));
    gradient.setColorAt(1, withAlpha(tint, 0.14));
    painter.fillPath(shape, gradient);
    painter.setPen(QPen(withAlpha(tint, 0.22), 1));
    painter.drawPath(shape);

    const double left = kPad;
    const double top = card.top() + kPad;
    const QRectF icon(left, top, kIcon, kIcon);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(tint, 0.16));
    painter.drawEllipse(icon);
    // The symbol is inset by 10px in the 36px circle, so it is drawn 16px square.
    Symbols::paint(painter, m_content.symbol, icon.adjusted(10, 10, -10, -10), tint);

    double y = top + kIcon + kRowSpacing;
    painter.setPen(Theme::secondary());
    painter.setFont(Theme::font(13));
    painter.drawText(QRectF(left, y, width() - 2 * kPad, titleHeight()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_content.title);
    y += titleHeight() + kTextSpacing;

    // The detail and its chevron, right-aligned on the headline's baseline.
    const QFont detailFont = Theme::font(12);
    const QFontMetrics detailMetrics(detailFont);
    const QFont headlineFont = Theme::font(24, QFont::DemiBold);
    const QFontMetrics headlineMetrics(headlineFont);
    // Headline and detail share this baseline, so the smaller detail sits on the headline's line.
    const double baseline = y + headlineMetrics.ascent();
    const int chevron = 9;
    const double detailWidth = detailMetrics.horizontalAdvance(m_content.detail);
    // The detail ends 4px before the 9px chevron, which itself sits at the right padding.
    const double detailRight = width() - kPad - chevron - 4;
    painter.setFont(detailFont);
    painter.setPen(Theme::secondary());
    painter.drawText(QPointF(detailRight - detailWidth, baseline), m_content.detail);
    Symbols::paint(painter, QStringLiteral("chevron.right"),
                   QRectF(width() - kPad - chevron,
                          baseline - detailMetrics.ascent() / 2.0 - chevron / 2.0 + 1, chevron,
                          chevron),
                   Theme::secondary());

    painter.setFont(headlineFont);
    painter.setPen(Theme::primary());
    // The headline gets whatever room is left of the detail, less an 8px gap. A longer detail
    // therefore shortens the room for the headline, which is elided to fit.
    const double headlineRoom = detailRight - detailWidth - left - 8;
    painter.drawText(
        QPointF(left, baseline),
        headlineMetrics.elidedText(m_content.headline, Qt::ElideRight, int(headlineRoom)));
    if (FocusRing::shows(this)) FocusRing::paint(painter, QRectF(rect()), FocusRing::kRadius);
}

} // namespace ovra
