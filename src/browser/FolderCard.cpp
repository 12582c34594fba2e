/*
 * Draws the folder-shaped card and its fan of preview circles, and turns pointer and key input
 * into signals. The setters store state and call refreshStack, which hands the previews, the extra
 * count and the tint to PreviewStack; relayout then places the menu button and the stack inside
 * the rectangle from panelRect, which rises by m_lift. Entering and leaving animate m_lift from
 * its current value, and each frame goes through setLift, which lays out and repaints again.
 * paintEvent draws the shadow, the cached ground pixmap, the title, the rule and the detail text.
 * PreviewStack keeps its thumbnail and ring children for reuse and hides unused ones; its
 * LastCircle child paints the badge or the folder symbol through paintLast.
 */
#include "FolderCard.h"

#include "CardPainting.h"
#include "ui/DotsButton.h"
#include "ui/FocusRing.h"
#include "ui/FolderShape.h"
#include "ui/KeyMenu.h"
#include "ui/PixelCopy.h"
#include "ui/SoftShadow.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"
#include "ui/ThumbnailView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <optional>
#include <utility>

namespace ovra {

namespace {

// Used twice in paintGround: once as the tinted back, and once inset by a pixel as the selection
// outline.
constexpr FolderShape kShape{0.36, 16, 16};
constexpr double kCornerRadius = 16;
constexpr double kBackOpacity = 0.26;
// panelRect subtracts m_lift from this, so the panel and everything laid out inside it rise with
// the hover.
constexpr double kPanelTop = 22;
constexpr double kPanelTrailingInset = 4;
constexpr double kPanelPadX = 18;
constexpr double kPanelPadBottom = 16;
// These spacings and the row heights add up to the panel's height in panelRect, and paintEvent
// uses them again to place the title and the rule, so both must change together.
constexpr double kMenuRowTop = 14;
constexpr double kTitleTop = 2;
constexpr int kTitleSize = 15;
constexpr double kRulePad = 12;
constexpr int kDetailSize = 12;
constexpr double kShadowOpacity = 0.25;
constexpr double kShadowBlur = 12;
constexpr double kShadowDrop = 6;
// paintEvent divides m_lift by this to get a 0 to 1 progress for the shadow: halfway through the
// animation, a lift of 1 gives a shadow opacity of 0.25 × 0.5 = 0.125.
constexpr double kHoverLift = 2;
constexpr int kHoverMs = 180;
constexpr int kBadgeSize = 9;
constexpr int kFolderSymbolSize = 11;
constexpr int kMaxBadge = 99;

// Shared by panelRect and paintEvent, so the panel's height and the title's box are worked out
// from the same metrics.
double titleHeight()
{
    return QFontMetricsF(FolderCard::titleFont()).height();
}

// A ring over one round thumbnail: the card's colour, so overlapping circles
// stay apart.
class ThumbRing : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Theme::card(), 2));
        painter.setBrush(Qt::NoBrush);
        // Inset by one pixel so the 2-pixel pen, centred on the ellipse, stays inside the widget
        // and is not clipped at its edge.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

} // namespace

// The stack's last circle: the badge or the folder symbol.
class PreviewStack::LastCircle : public QWidget {
public:
    explicit LastCircle(PreviewStack* stack)
        : QWidget(stack)
        , m_stack(stack)
    {
        // Presses over the circle fall through, like those over the stack itself, to the card's
        // own press, drag and click handling.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The stack owns the state (m_extra, m_items, m_tint), so this child only provides a
        // widget to paint on and stack order.
        m_stack->paintLast(painter);
    }

private:
    PreviewStack* m_stack;
};

PreviewStack::PreviewStack(QWidget* parent)
    : QWidget(parent)
    , m_last(new LastCircle(this))
{
    // Transparent so a press over the previews still starts the card's click or drag.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString PreviewStack::badgeText(qint64 extra)
{
    // Zero or negative gives an empty string; paintLast only draws the badge when m_extra > 0.
    if (extra <= 0) return {};
    return QLatin1Char('+') + QString::number(std::min<qint64>(extra, kMaxBadge));
}

bool PreviewStack::showsFolderSymbol(qsizetype itemCount, qint64 extra)
{
    return itemCount == 0 && extra == 0;
}

void PreviewStack::setContent(const QList<FileItem>& items, qint64 extra, const QColor& tint)
{
    // Items past kMaxShown are dropped before the comparison, so lists that differ only after the
    // third item do not cause a rebuild.
    const QList<FileItem> shown = items.mid(0, kMaxShown);
    // On the early path, shown has the same size as m_items, which is never larger than m_thumbs,
    // so indexing m_thumbs is in range.
    if (shown == m_items && extra == m_extra && tint == m_tint) {
        // Same files; their metadata may be fresher.
        for (qsizetype i = 0; i < shown.size(); ++i)
            m_thumbs[i]->setItem(shown[i]);
        return;
    }
    m_items = shown;
    m_extra = extra;
    m_tint = tint;
    // Children grow on demand and are never deleted; a thumbnail and its ring are appended as a
    // pair, so the two lists share indexes.
    while (m_thumbs.size() < m_items.size()) {
        auto* thumb = new ThumbnailView(this);
        // A corner radius of half the side turns the square thumbnail into a circle.
        thumb->setCornerRadius(kSide / 2.0);
        thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* ring = new ThumbRing(this);
        ring->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_thumbs.append(thumb);
        m_rings.append(ring);
    }
    // Surplus children are hidden rather than deleted, so they can be reused the next time more
    // items come in.
    for (qsizetype i = 0; i < m_thumbs.size(); ++i) {
        const bool used = i < m_items.size();
        if (used) m_thumbs[i]->setItem(m_items[i]);
        m_thumbs[i]->setVisible(used);
        m_rings[i]->setVisible(used);
    }
    // updateGeometry tells layouts that sizeHint may have changed; FolderCard::refreshStack then
    // reads that hint in its own relayout.
    relayout();
    updateGeometry();
    // The badge or symbol can change while the last circle's geometry stays the same, so it needs
    // an explicit repaint.
    m_last->update();
}

void PreviewStack::relayout()
{
    int x = 0;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const QRect cell(x, 0, kSide, kSide);
        m_thumbs[i]->setGeometry(cell);
        m_rings[i]->setGeometry(cell);
        // Raising in list order puts each circle over the one before it, and the ring over its own
        // thumbnail.
        m_thumbs[i]->raise();
        m_rings[i]->raise();
        // Each circle steps kSide − kOverlap = 18 px: three items sit at x = 0, 18 and 36, and the
        // last circle at 54.
        x += kSide - kOverlap;
    }
    // The badge, like every circle, lies over the one before it.
    m_last->setGeometry(x, 0, kSide, kSide);
    m_last->raise();
}

QSize PreviewStack::sizeHint() const
{
    qsizetype circles = m_items.size();
    // One more circle for the badge or the folder symbol: three items plus a badge give 4 × 26 − 3
    // × 8 = 80 px; an empty folder gives one 26 px circle.
    if (m_extra > 0 || showsFolderSymbol(m_items.size(), m_extra)) ++circles;
    // Only reached with no items and a negative extra, which shows nothing.
    if (circles == 0) return {0, kSide};
    return {int(circles * kSide - (circles - 1) * kOverlap), kSide};
}

void PreviewStack::paintLast(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel offset and side − 1 keep the 1-pixel pen on pixel centres inside the widget.
    const QRectF circle(0.5, 0.5, kSide - 1, kSide - 1);
    // The badge comes before the symbol; the symbol only shows when there are no items and the
    // extra is zero.
    if (m_extra > 0) {
        painter.setPen(QPen(Theme::line(), 1));
        painter.setBrush(Theme::card());
        painter.drawEllipse(circle);
        painter.setPen(Theme::secondary());
        painter.setFont(Theme::font(kBadgeSize, QFont::DemiBold));
        painter.drawText(circle, Qt::AlignCenter, badgeText(m_extra));
    } else if (showsFolderSymbol(m_items.size(), m_extra)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::card());
        painter.drawEllipse(circle);
        // The symbol gets a 13 px square centred in the circle.
        const double side = kFolderSymbolSize + 2;
        Symbols::paint(painter, QStringLiteral("folder"),
                       QRectF(circle.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                       m_tint);
    }
}

FolderCard::FolderCard(QWidget* parent)
    : QWidget(parent)
    , m_hoverAnimation(new QVariantAnimation(this))
    , m_menuButton(new DotsButton(this))
    , m_stack(new PreviewStack(this))
{
    // Height is fixed at kHeight through sizeHint, while the width follows the layout.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Move events also arrive with no button held; mouseMoveEvent returns early on those unless a
    // left press is in progress.
    setMouseTracking(true);
    m_hoverAnimation->setDuration(kHoverMs);
    m_hoverAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // Every animation frame goes through setLift, which lays out and repaints.
    connect(m_hoverAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setLift(value.toDouble()); });
    // The button opens its own menu on press and never reports a click, so
    // the menu is filled as it opens.
    QMenu* menu = m_menuButton->menu();
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // Cleared before the emit so the builder always receives an empty menu, as menuAboutToShow
        // promises.
        menu->clear();
        emit menuAboutToShow(menu);
    });
    m_menuButton->setToolTip(tr("More"));
    // With no count and no previews, extraCount gives 0, so the stack starts out as the folder
    // symbol.
    refreshStack();
}

QFont FolderCard::titleFont()
{
    return Theme::font(kTitleSize);
}

QString FolderCard::detailText(std::optional<qint64> count, const std::optional<QString>& detail)
{
    // A detail that is present wins, even if it is an empty string.
    if (detail) return *detail;
    if (count) {
        return QLocale().toString(*count) +
               (*count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
    }
    return QStringLiteral("…");
}

qint64 FolderCard::extraCount(std::optional<qint64> count, qsizetype previews)
{
    // A count of 10 with 3 previews gives 7; no count, or a count of 2 with 3 previews, is clamped
    // to 0.
    return std::max<qint64>(0, count.value_or(0) - previews);
}

void FolderCard::setTitle(const QString& title)
{
    // Each setter returns early on an unchanged value, which avoids a needless relayout or
    // repaint.
    if (title == m_title) return;
    m_title = title;
    setToolTip(title);
    setAccessibleName(title);
    m_menuButton->setAccessibleName(tr("More for %1").arg(title));
    update();
}

void FolderCard::setTint(const QColor& tint)
{
    if (tint == m_tint) return;
    m_tint = tint;
    refreshStack();
    update();
}

void FolderCard::setCount(std::optional<qint64> count)
{
    if (count == m_count) return;
    m_count = count;
    refreshStack();
    update();
}

void FolderCard::setDetail(std::optional<QString> detail)
{
    if (detail == m_detail) return;
    m_detail = std::move(detail);
    update();
}

// No equality check here; PreviewStack::setContent compares what it would show.
void FolderCard::setPreviews(const QList<FileItem>& previews)
{
    m_previews = previews;
    refreshStack();
}

void FolderCard::setFocused(bool focused)
{
    if (focused == m_focused) return;
    // Kept apart from real keyboard focus; paintEvent shows the ring when either one holds.
    m_focused = focused;
    update();
}

void FolderCard::setSelected(bool selected)
{
    if (selected == m_selected) return;
    m_selected = selected;
    update();
}

void FolderCard::refreshStack()
{
    // The badge counts what the drawn thumbnails leave out, so more previews
    // than are drawn never shrink it.
    const qsizetype drawn = std::min<qsizetype>(m_previews.size(), PreviewStack::kMaxShown);
    // With 5 previews and a count of 12, drawn is 3 and the badge reads +9.
    m_stack->setContent(m_previews, extraCount(m_count, drawn), m_tint);
    // The stack's width follows its circle count, so the card must place it again.
    relayout();
}

QSize FolderCard::sizeHint() const
{
    // 240 px preferred and 160 px minimum width; the height is kHeight either way.
    return {240, kHeight};
}

QSize FolderCard::minimumSizeHint() const
{
    return {160, kHeight};
}

QRectF FolderCard::panelRect() const
{
    // Only the top moves with the lift; the height depends on the button and title metrics alone.
    const double top = kPanelTop - m_lift;
    const double height = kMenuRowTop + m_menuButton->sizeHint().height() + kTitleTop +
                          titleHeight() + 2 * kRulePad + 1 + PreviewStack::kSide + kPanelPadBottom;
    return QRectF(0, top, width() - kPanelTrailingInset, height);
}

void FolderCard::relayout()
{
    const QRectF panel = panelRect();
    const QSize button = m_menuButton->sizeHint();
    // Menu button at the panel's top-right; the stack at the bottom-left, on the same row
    // paintEvent uses for the detail text.
    m_menuButton->setGeometry(int(panel.right() - kPanelPadX - button.width()),
                              int(panel.top() + kMenuRowTop), button.width(), button.height());
    const QSize stack = m_stack->sizeHint();
    m_stack->setGeometry(int(panel.left() + kPanelPadX),
                         int(panel.bottom() - kPanelPadBottom - PreviewStack::kSide), stack.width(),
                         stack.height());
}

void FolderCard::setLift(double lift)
{
    // Called on each hover animation frame; the children move with the panel because relayout
    // reads panelRect.
    m_lift = lift;
    relayout();
    update();
}

void FolderCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The panel's width follows the card's width, so the button's x changes on every resize.
    relayout();
}

void FolderCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // From 0 at rest to 1 when fully lifted; it scales the shadow's opacity.
    const double progress = m_lift / kHoverLift;
    // The tile moved up by the lift; used for the shadow and the focus ring, so both follow the
    // card.
    const QRectF tile = QRectF(rect()).translated(0, -m_lift);
    // At rest there is no shadow at all.
    if (progress > 0) {
        SoftShadow{withAlpha(m_tint, kShadowOpacity * progress), kShadowBlur,
                   QPointF(0, kShadowDrop)}
            .paint(painter, tile.adjusted(kShadowBlur, kShadowBlur, -kShadowBlur, -kShadowBlur),
                   kCornerRadius);
    }
    paintGround(painter);

    const QRectF panel = panelRect();

    const double textLeft = panel.left() + kPanelPadX;
    const double textWidth = panel.width() - 2 * kPanelPadX;
    // geometry().bottom() is the button's last row, so + 1 is the first row below it; the title
    // follows the button's size and the lift.
    const double titleTop = m_menuButton->geometry().bottom() + 1 + kTitleTop;
    const QFont titleFont = FolderCard::titleFont();
    painter.setFont(titleFont);
    painter.setPen(Theme::primary());
    const QRectF titleRect(textLeft, titleTop, textWidth, titleHeight());
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(titleFont).elidedText(m_title, Qt::ElideRight, int(textWidth)));

    // The + 0.5 centres the 1-pixel rule on a pixel row so it is not smeared over two.
    const double ruleY = titleRect.bottom() + kRulePad + 0.5;
    painter.setPen(QPen(withAlpha(m_tint, 0.25), 1));
    painter.drawLine(QPointF(textLeft, ruleY), QPointF(textLeft + textWidth, ruleY));

    const QRectF bottomRow(textLeft, panel.bottom() - kPanelPadBottom - PreviewStack::kSide,
                           textWidth, PreviewStack::kSide);
    const QFont detailFont = Theme::font(kDetailSize);
    painter.setFont(detailFont);
    painter.setPen(Theme::secondary());
    // The detail is right-aligned in what the stack and an 8 px gap leave; the width is clamped at
    // 0 on a narrow card so elidedText never gets a negative width.
    const double detailWidth = textWidth - m_stack->width() - 8;
    painter.drawText(
        bottomRow, Qt::AlignRight | Qt::AlignVCenter,
        QFontMetrics(detailFont)
            .elidedText(shownDetail(), Qt::ElideRight, int(std::max(0.0, detailWidth))));
    // The ring shows for the list's current item or when FocusRing::shows holds for this widget.
    if (m_focused || FocusRing::shows(this)) FocusRing::paint(painter, tile, kCornerRadius);
}

// The folder's back, its panel with the tint's gradient and the selection's
// outline: the same on every card of one size, tint and look, so drawn once
// and then copied. Anti-aliased fills of this size cost a frame's worth of
// time when a screen of cards repaints. A lifted card is the same picture
// moved up.
void FolderCard::paintGround(QPainter& painter) const
{
    const QRectF tile(rect());
    // Moved back down by the lift so the cached picture is always the resting one; drawPixelCopy
    // below shifts the whole picture up again.
    const QRectF panel = panelRect().translated(0, m_lift);
    const QColor tint = m_tint;
    const bool selected = m_selected;
    // The key covers dark or light theme, selection, tint and panel height; the tile size and the
    // pixel ratio go to cachedPixmap as separate arguments.
    const QString key = QStringLiteral("folder-card|") + (Theme::isDark() ? u'd' : u'l') +
                        (selected ? u's' : u'n') + QString::number(tint.rgba(), 16) + u'|' +
                        QString::number(panel.height());
    const QPixmap ground =
        CardPainting::cachedPixmap(key, tile.size(), devicePixelRatioF(), [&](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(tint, kBackOpacity));
            p.drawPath(kShape.path(tile));
            // The panel is filled twice: first with the card colour, then with the translucent
            // tint gradient (10 % to 18 %) over it.
            p.setBrush(Theme::card());
            p.drawRoundedRect(panel, kCornerRadius, kCornerRadius);
            QLinearGradient gradient(panel.topLeft(), panel.bottomRight());
            gradient.setColorAt(0, withAlpha(tint, 0.10));
            gradient.setColorAt(1, withAlpha(tint, 0.18));
            p.setBrush(gradient);
            p.drawRoundedRect(panel, kCornerRadius, kCornerRadius);
            if (selected) {
                p.setBrush(Qt::NoBrush);
                p.setPen(QPen(Theme::ink(), 2));
                // Inset by one pixel so the 2-pixel outline stays inside the pixmap.
                p.drawPath(kShape.path(tile.adjusted(1, 1, -1, -1)));
            }
        });
    drawPixelCopy(painter, QPointF(0, -m_lift), ground);
}

void FolderCard::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_hovering = true;
    m_hoverAnimation->stop();
    // Starting from the current lift lets a hover that is reversed mid-way turn back smoothly
    // instead of jumping.
    m_hoverAnimation->setStartValue(m_lift);
    m_hoverAnimation->setEndValue(kHoverLift);
    m_hoverAnimation->start();
}

void FolderCard::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovering = false;
    m_hoverAnimation->stop();
    m_hoverAnimation->setStartValue(m_lift);
    m_hoverAnimation->setEndValue(0.0);
    m_hoverAnimation->start();
}

void FolderCard::mousePressEvent(QMouseEvent* event)
{
    // Other buttons are ignored so the event can go on to the parent.
    if (event->button() != Qt::LeftButton) return event->ignore();
    m_pressPosition = event->position().toPoint();
    m_pressed = true;
    m_dragged = false;
}

void FolderCard::mouseMoveEvent(QMouseEvent* event)
{
    // A drag is requested at most once per press.
    if (!m_pressed || m_dragged || !(event->buttons() & Qt::LeftButton)) return;
    // A press at (10,10) and a move to (13,12) give a Manhattan length of 5, which is compared
    // with the platform's drag threshold.
    if ((event->position().toPoint() - m_pressPosition).manhattanLength() <
        QApplication::startDragDistance())
        return;
    m_dragged = true;
    emit dragRequested();
}

void FolderCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) return;
    m_pressed = false;
    // No click after a drag, or when the button is released outside the card.
    if (!m_dragged && rect().contains(event->position().toPoint()))
        emit clicked(event->modifiers());
}

void FolderCard::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The base handler, which would call mousePressEvent, is not called, so m_pressed stays false
    // and the second release emits no click: a double click gives one clicked, then doubleClicked.
    if (event->button() == Qt::LeftButton) emit doubleClicked();
}

void FolderCard::popupMenu(const QPoint& globalPosition)
{
    auto* menu = new QMenu(this);
    // Deleted once closed; an empty menu is deleted at once and never shown.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    emit menuAboutToShow(menu);
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(globalPosition);
}

void FolderCard::contextMenuEvent(QContextMenuEvent* event)
{
    // Keyboard invocation has no pointer position, so the menu is anchored at the card's centre.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        emit contextMenuRequested(mapToGlobal(rect().center()));
        KeyMenu::startOpenedMenuAtFirstItem();
    } else
        emit contextMenuRequested(event->globalPos());
}

// A card that holds the focus (on its own, outside a file list) opens as a
// click does, and offers its menu to the menu key.
void FolderCard::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        emit clicked(Qt::NoModifier);
        return;
    }
    // Shift+F10 counts only with Shift alone held, since the modifiers are compared for equality.
    if (key == Qt::Key_Menu || (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        emit contextMenuRequested(mapToGlobal(rect().center()));
        KeyMenu::startOpenedMenuAtFirstItem();
        return;
    }
    // Unhandled keys go to the base handler so they reach the parent.
    QWidget::keyPressEvent(event);
}

void FolderCard::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Repaint so paintEvent checks FocusRing::shows again for the new focus state.
    update();
}

void FolderCard::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

} // namespace ovra
