/*
 * Draws one file as a gallery card: a picture area holding the thumbnail with a tag capsule, a
 * menu button and a Copy Text button over it, and a title and date line below. The widget is grown
 * by the hover shadow's margins, so every card geometry is offset by them, and layout() works out
 * all rectangles afresh from the card size on each paint and hit test. refreshTexts() elides the
 * title, date and tag whenever the item, size or font changes, and layout() sizes the tag from
 * that elided width. Hover drives m_hoverProgress through an animation, fading the shadow, menu
 * button and copy button, while presses, moves and releases go through m_pointer with the part
 * found by partAt().
 */
#include "GalleryCard.h"

#include "CardPainting.h"
#include "PlaceholderCover.h"
#include "library/Fmt.h"
#include "library/SidebarItem.h"
#include "platform/PathKey.h"
#include "services/CopyText.h"
#include "services/TextIndex.h"
#include "services/TextRecognizer.h"
#include "ui/FocusRing.h"
#include "ui/PixelCopy.h"
#include "ui/SoftShadow.h"
#include "ui/Spinner.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVariantAnimation>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

namespace ovra {

namespace {

// Each CardSize, clamped by sizeIndex to 0..2, picks the width and the picture height at the same
// index, so both arrays must keep the same length; sizeIndex clamps against kCardWidths only.
constexpr std::array<int, 3> kCardWidths{200, 250, 320};
constexpr std::array<int, 3> kThumbnailHeights{198, 226, 278};

// Picture area.
constexpr double kThumbnailBackdropOpacity = 0.04;
// Thumbnail content is the picture area shrunk by 28 on each side, 42 at the top and 20 at the
// bottom; the menu button ends at 10 + 24 = 34 from the top, so the 42 keeps the picture below the
// tag and menu row.
constexpr QMarginsF kThumbnailInsets{28, 42, 28, 20};
constexpr double kOverlayInset = 10;

// Text block.
constexpr int kTextInsetX = 14;
constexpr int kTextInsetY = 13;
constexpr int kTextSpacing = 5;
constexpr int kTitleSize = 13;
constexpr int kDateSize = 12;

// Border and hover.
constexpr double kSelectedBorder = 2;
constexpr double kBorder = 1;
const SoftShadow kHoverShadow{QColor(0, 0, 0, 20), 12, QPointF(0, 6)}; // black at 8 %
constexpr int kHoverMs = 180;

// Tag.
constexpr int kTagFontSize = 11;
constexpr double kTagDot = 6;
constexpr double kTagSpacing = 5;
constexpr double kTagPaddingX = 9;
constexpr double kTagPaddingY = 4;
const QColor kTagDotColour = QColor::fromRgbF(0.16f, 0.72f, 0.45f);
// The tag leaves this much room before the menu button.
constexpr double kTagGapToMenu = 8;

// Menu button: the vertical dots in a capsule.
constexpr double kMenuWidth = 38;
constexpr double kMenuHeight = 24;
constexpr double kMenuSymbol = 13;

// Copy Text button.
constexpr int kCopyFontSize = 11;
constexpr double kCopyHeight = 24;
constexpr double kCopyPaddingX = 9;
constexpr double kCopySymbol = 12;
constexpr double kCopySpacing = 4;

// Middle dot with a space on each side, joining the parts of a tag such as a type and a size.
const QString kSeparator = QStringLiteral(" \u00B7 ");

int sizeIndex(CardSize size)
{
    // An out-of-range size clamps to the nearest end, so it picks the first or last entry rather
    // than reading past the arrays.
    return std::clamp(int(size), 0, int(kCardWidths.size()) - 1);
}

QFont titleFont()
{
    return Theme::font(kTitleSize, QFont::Medium);
}

QFont dateFont()
{
    return Theme::font(kDateSize);
}

QFont tagFont()
{
    return Theme::font(kTagFontSize, QFont::Medium);
}

QFont copyFont()
{
    return Theme::font(kCopyFontSize, QFont::Medium);
}

QString copyLabel()
{
    return GalleryCard::tr("Copy Text");
}

// Must match layout(), which puts the title kTextInsetY below the picture area and the date
// kTextSpacing below the title, with kTextInsetY left again at the bottom.
int textBlockHeight()
{
    return 2 * kTextInsetY + int(CardPainting::lineHeight(titleFont())) + kTextSpacing +
           int(CardPainting::lineHeight(dateFont()));
}

// The ease-out curve of the hover: starts fast, settles gently.
QEasingCurve easeOut()
{
    // Control points (0, 0) and (0.58, 1) give a curve that rises steeply at first and flattens
    // towards the end.
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

// Names are shown as written: a tooltip would otherwise read a name such as
// "<b>draft</b>" as markup.
QString plainToolTip(const QString& text)
{
    // pre keeps runs of spaces as written, and escaping keeps characters such as < and & from
    // being read as markup.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

} // namespace

// Uses the shared thumbnail loader; the second constructor takes any loader.
GalleryCard::GalleryCard(const AppContext& context, QWidget* parent)
    : GalleryCard(context, Thumbnails::shared(), parent)
{
}

GalleryCard::GalleryCard(const AppContext& context, Thumbnails& loader, QWidget* parent)
    : QWidget(parent)
    , m_state(context.state)
    , m_textIndex(context.textIndex)
    , m_thumbnail(loader)
{
    // Move events arrive without a button held, which is how hover follows the pointer.
    setMouseTracking(true);
    // Focus is drawn from m_isFocused, set by the owner through setFocused, not from keyboard
    // focus.
    setFocusPolicy(Qt::NoFocus);
    m_spinner = new Spinner(this);
    m_spinner->hide();
    // A thumbnail change may start or end loading, so the spinner is shown or hidden again as well
    // as repainted.
    connect(&m_thumbnail, &CardThumbnail::changed, this, [this] {
        updateSpinner();
        update();
    });
    if (ThemeNotifier* notifier = Theme::notifier())
        connect(notifier, &ThemeNotifier::appearanceChanged, this, qOverload<>(&QWidget::update));
    // Sets the fixed size, thumbnail size and elided texts for the starting size.
    setCardSize(m_size);
}

GalleryCard::~GalleryCard() = default;

int GalleryCard::cardWidth(CardSize size)
{
    return kCardWidths[size_t(sizeIndex(size))];
}

int GalleryCard::thumbnailHeight(CardSize size)
{
    return kThumbnailHeights[size_t(sizeIndex(size))];
}

QSize GalleryCard::cardDimensions(CardSize size)
{
    return {cardWidth(size), thumbnailHeight(size) + textBlockHeight()};
}

QString GalleryCard::copyTextHelp()
{
    return tr("Copy the text in this image");
}

QSize GalleryCard::shownCardSize() const
{
    // An explicit width replaces the size's width only; the height still comes from the size, so a
    // wider card keeps the same picture height.
    return {m_width.value_or(cardWidth(m_size)), thumbnailHeight(m_size) + textBlockHeight()};
}

QMargins GalleryCard::shadowMargins()
{
    // The shadow spreads its blur radius around the card, moved down by its
    // offset.
    const int blur = int(kHoverShadow.blurRadius);
    const int down = int(kHoverShadow.offset.y());
    // With a blur of 12 and an offset of 6 this gives left 12, top 6, right 12, bottom 18; max
    // keeps the top from going negative if the offset outgrows the blur.
    return {blur, std::max(0, blur - down), blur, blur + down};
}

QString GalleryCard::tagText(const FileItem& item, CardSize size)
{
    // Without an extension the tag falls back to the category's title; otherwise the extension in
    // capitals.
    const QString extension = pathExtension(item.path);
    const QString base =
        extension.isEmpty() ? SidebarItem::category(item.category).title() : extension.toUpper();
    const bool timed =
        item.category == FileCategory::videos || item.category == FileCategory::music;
    // Cases are tried in order: a timed file with a duration, then apps, then images with both
    // pixel sizes on cards other than small, then any non-empty file with its size. A video
    // clip.mp4 with a duration shows MP4, the separator and the formatted duration.
    if (timed && item.duration) return base + kSeparator + Fmt::duration(*item.duration);
    if (item.category == FileCategory::apps) return QStringLiteral("App");
    if (item.category == FileCategory::images && item.pixelWidth && item.pixelHeight &&
        size != CardSize::small)
        return base + kSeparator + QString::number(*item.pixelWidth) + QChar(0x00D7) +
               QString::number(*item.pixelHeight);
    // A zero-byte file shows just its type.
    if (item.size >= 1) return base + kSeparator + Fmt::bytes(item.size);
    return base;
}

bool GalleryCard::offersCopyText(const FileItem& item, bool hovering, const TextIndex* index)
{
    // Cheap checks come first; no hover or no text index means no offer.
    if (item.category != FileCategory::images) return false;
    if (!TextRecognizer::canRead(item)) return false;
    if (!hovering || !index) return false;
    // Only this very version of the file, known to hold no text, withholds it:
    // an older reading may be wrong by now.
    const TextIndex::Entry* entry = index->currentEntry(item);
    // No entry, or an entry holding text, still offers the button.
    return !(entry && entry->text.isEmpty());
}

void GalleryCard::setItem(const FileItem& item)
{
    // Compared before m_item is overwritten.
    const bool otherFile = item.path != m_item.path;
    m_item = item;
    m_thumbnail.setItem(item);
    if (otherFile) {
        // A card re-used for another file starts that file's hover afresh,
        // from where the pointer is now.
        m_pointer.forget();
        // underMouse() alone would count the shadow margins, so the pointer is also checked
        // against the card rectangle.
        const bool under = underMouse() && cardRect().contains(mapFromGlobal(QCursor::pos()));
        // Not animated: the new file's hover state is set at once.
        setHovering(under, false);
    }
    setToolTip(plainToolTip(item.name));
    setAccessibleName(item.displayTitle());
    refreshTexts();
    updateSpinner();
    update();
}

void GalleryCard::setCardSize(CardSize size)
{
    m_size = size;
    applySize();
}

void GalleryCard::setCardWidth(std::optional<int> width)
{
    // An unchanged width skips resizing and re-eliding.
    if (width == m_width) return;
    m_width = width;
    applySize();
}

void GalleryCard::applySize()
{
    // The fixed size includes the shadow margins so the shadow is drawn inside the widget; the
    // thumbnail is then told the content size this size gives.
    setFixedSize(shownCardSize().grownBy(shadowMargins()));
    m_thumbnail.setSize(layout().thumbnailContent.size());
    refreshTexts();
    updateSpinner();
    update();
}

void GalleryCard::setSelected(bool selected)
{
    if (selected == m_isSelected) return;
    m_isSelected = selected;
    update();
}

void GalleryCard::setFocused(bool focused)
{
    if (focused == m_isFocused) return;
    m_isFocused = focused;
    update();
}

void GalleryCard::setPlaying(bool playing)
{
    if (playing == m_isPlaying) return;
    m_isPlaying = playing;
    update();
}

void GalleryCard::setHovering(bool hovering, bool animated)
{
    const double target = hovering ? 1.0 : 0.0;
    // Set directly when not animated or not visible, stopping any running animation so its later
    // values do not overwrite the new progress.
    if (!animated || !isVisible()) {
        m_hovering = hovering;
        if (m_hoverAnimation) m_hoverAnimation->stop();
        setHoverProgress(target);
        return;
    }
    // Only the animated path ignores repeats, so each mouse move does not restart the fade.
    if (hovering == m_hovering) return;
    m_hovering = hovering;
    if (!m_hoverAnimation) {
        // Created on the first animated hover and kept for the card's lifetime as its child.
        m_hoverAnimation = new QVariantAnimation(this);
        m_hoverAnimation->setDuration(kHoverMs);
        m_hoverAnimation->setEasingCurve(easeOut());
        connect(m_hoverAnimation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { setHoverProgress(value.toDouble()); });
    }
    m_hoverAnimation->stop();
    // Starts from the current progress, so reversing halfway fades back from there without a jump.
    m_hoverAnimation->setStartValue(m_hoverProgress);
    m_hoverAnimation->setEndValue(target);
    m_hoverAnimation->start();
}

void GalleryCard::setHoverProgress(double progress)
{
    m_hoverProgress = progress;
    update();
}

QRect GalleryCard::cardRect() const
{
    const QMargins margins = shadowMargins();
    // The card sits inside the widget, moved right and down by the shadow's left and top margins.
    return QRect(QPoint(margins.left(), margins.top()), shownCardSize());
}

QSize GalleryCard::sizeHint() const
{
    return shownCardSize().grownBy(shadowMargins());
}

GalleryCard::Layout GalleryCard::layout() const
{
    Layout l;
    l.card = cardRect();
    const QRectF card(l.card);
    l.thumbnailArea = QRect(l.card.topLeft(), QSize(l.card.width(), thumbnailHeight(m_size)));
    l.thumbnailContent = QRectF(l.thumbnailArea) - kThumbnailInsets;

    l.menuButton = QRectF(card.right() - kOverlayInset - kMenuWidth, card.top() + kOverlayInset,
                          kMenuWidth, kMenuHeight);

    const QFontMetricsF tagMetrics(tagFont());
    const double tagHeight = tagMetrics.height() + 2 * kTagPaddingY;
    const double tagChrome = 2 * kTagPaddingX + kTagDot + kTagSpacing;
    // Room from the left overlay inset to the gap before the menu button; for a 250-wide card the
    // menu starts at 202 from the card's left, leaving 202 - 8 - 10 = 184.
    const double tagRoom = l.menuButton.left() - kTagGapToMenu - (card.left() + kOverlayInset);
    // refreshTexts elides the tag to this room less the chrome, so the sum normally fits; min
    // still caps it at the room.
    const double tagWidth = std::min(tagRoom, tagChrome + m_shownTagWidth);
    l.tag = QRectF(card.left() + kOverlayInset, card.top() + kOverlayInset, tagWidth, tagHeight);

    // Measured once: the layout is worked out on every paint.
    static const double copyLabelWidth = QFontMetricsF(copyFont()).horizontalAdvance(copyLabel());
    const double copyWidth = 2 * kCopyPaddingX + kCopySymbol + kCopySpacing + copyLabelWidth;
    const QRectF area(l.thumbnailArea);
    // Sits in the bottom-right corner of the picture area, kOverlayInset in from both edges.
    l.copyButton = QRectF(area.right() - kOverlayInset - copyWidth,
                          area.bottom() - kOverlayInset - kCopyHeight, copyWidth, kCopyHeight);

    const double textLeft = card.left() + kTextInsetX;
    const double textWidth = card.width() - 2 * kTextInsetX;
    const double titleHeight = CardPainting::lineHeight(titleFont());
    l.title = QRectF(textLeft, area.bottom() + kTextInsetY, textWidth, titleHeight);
    l.date = QRectF(textLeft, l.title.bottom() + kTextSpacing, textWidth,
                    CardPainting::lineHeight(dateFont()));
    return l;
}

void GalleryCard::refreshTexts()
{
    // The shown width, so an explicit card width re-elides the texts too.
    const int width = shownCardSize().width();
    const double textWidth = width - 2 * kTextInsetX;
    // Elided in the middle so both the start and the end of the title stay readable.
    m_shownTitle =
        QFontMetricsF(titleFont()).elidedText(m_item.displayTitle(), Qt::ElideMiddle, textWidth);
    m_shownDate = QFontMetricsF(dateFont())
                      .elidedText(Fmt::dateTime(m_item.modified), Qt::ElideRight, textWidth);
    // The tag gets what room the menu button leaves it.
    const double tagRoom = width - 2 * kOverlayInset - kMenuWidth - kTagGapToMenu -
                           2 * kTagPaddingX - kTagDot - kTagSpacing;
    const QFontMetricsF tagMetrics(tagFont());
    m_shownTag = tagMetrics.elidedText(tagText(m_item, m_size), Qt::ElideRight, tagRoom);
    // The tag's pixmap cache is keyed by this shown text, so cards with the same tag share one
    // pixmap.
    m_shownTagWidth = tagMetrics.horizontalAdvance(m_shownTag);
}

bool GalleryCard::menuButtonShown() const
{
    // Hit testing uses this, while painting fades the button with the hover progress.
    return m_hovering || m_isSelected;
}

bool GalleryCard::copyButtonShown() const
{
    // m_state is required because copyText() needs it to run.
    return m_state && offersCopyText(m_item, m_hovering, m_textIndex);
}

GalleryCard::Part GalleryCard::partAt(const QPoint& pos) const
{
    const Layout l = layout();
    // A point in the shadow margins is none, so the event is ignored and passes on to the parent.
    if (!l.card.contains(pos)) return Part::none;
    if (menuButtonShown() && l.menuButton.contains(pos)) return Part::menuButton;
    if (copyButtonShown() && l.copyButton.contains(pos)) return Part::copyButton;
    return Part::card;
}

void GalleryCard::updateSpinner()
{
    // The spinner is placed only when shown, centred on the thumbnail content.
    const bool shows = m_thumbnail.showsSpinner();
    if (shows) {
        const QPointF centre = layout().thumbnailContent.center();
        const QSize size = m_spinner->sizeHint();
        m_spinner->setGeometry(
            QRect((centre - QPointF(size.width() / 2.0, size.height() / 2.0)).toPoint(), size));
    }
    m_spinner->setVisible(shows);
}

void GalleryCard::copyText()
{
    if (!m_state || !m_textIndex) return;
    // The button copies this card's file only, never the selection.
    CopyText::run({m_item}, *m_textIndex, *m_state);
}

// Painting

void GalleryCard::paintEvent(QPaintEvent*)
{
    // No item set yet: nothing is drawn, not even the frame.
    if (m_item.path.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    // One layout serves every step; the order puts the shadow under the frame, the thumbnail over
    // the frame, the overlays and texts above, and the focus ring last on top.
    const Layout l = layout();
    paintShadow(painter, l);
    paintFrame(painter, l);
    const bool videoBadge = m_item.category == FileCategory::videos;
    // Non-videos get no badge; a playing video shows it fully, any other video fades it in with
    // hover.
    const double badgeOpacity = !videoBadge ? 0.0 : m_isPlaying ? 1.0 : m_hoverProgress;
    m_thumbnail.paint(painter, l.thumbnailContent, m_hoverProgress, badgeOpacity);
    paintTag(painter, l);
    paintMenuButton(painter, l);
    paintCopyButton(painter, l);
    paintTexts(painter, l);
    if (m_isFocused) FocusRing::paint(painter, QRectF(l.card), kCornerRadius);
}

void GalleryCard::paintShadow(QPainter& painter, const Layout& l) const
{
    // At rest there is no shadow to draw.
    if (m_hoverProgress <= 0) return;
    const QRectF card(l.card);
    const QRectF area(rect());
    const QPixmap shadow =
        CardPainting::cachedPixmap(QStringLiteral("card-shadow|") + (Theme::isDark() ? u'd' : u'l'),
                                   area.size(), devicePixelRatioF(), [&](QPainter& p) {
                                       kHoverShadow.paint(p, card, kCornerRadius);
                                       // Only beyond the card's edge: the picture area is
                                       // see-through, and a shadow showing through it would grey
                                       // the card.
                                       QPainterPath inside;
                                       inside.addRoundedRect(card, kCornerRadius, kCornerRadius);
                                       // Clear erases the shadow wherever the card's rounded shape
                                       // lies.
                                       p.setCompositionMode(QPainter::CompositionMode_Clear);
                                       p.fillPath(inside, Qt::black);
                                   });
    painter.save();
    painter.setOpacity(m_hoverProgress);
    drawPixelCopy(painter, area.topLeft(), shadow);
    painter.restore();
}

// The picture area's backdrop, the text block's ground and the border: the
// same on every card of one size, so drawn once.
void GalleryCard::paintFrame(QPainter& painter, const Layout& l) const
{
    // The frame is drawn at the pixmap's origin and copied to the card's top-left afterwards.
    const QRectF card(QPointF(0, 0), QSizeF(l.card.size()));
    const double pictureHeight = l.thumbnailArea.height();
    const bool selected = m_isSelected;
    const QPixmap frame = CardPainting::cachedPixmap(
        QStringLiteral("card-frame|") + (Theme::isDark() ? u'd' : u'l') + (selected ? u's' : u'n') +
            QString::number(pictureHeight),
        card.size(), devicePixelRatioF(), [&](QPainter& p) {
            QPainterPath shape;
            shape.addRoundedRect(card, kCornerRadius, kCornerRadius);
            QPainterPath picture;
            picture.addRect(QRectF(0, 0, card.width(), pictureHeight));
            QPainterPath text;
            text.addRect(card.adjusted(0, pictureHeight, 0, 0));
            // The picture part gets the primary colour at 4 % opacity and the text part the card
            // colour; intersecting with the rounded shape keeps the corners round.
            p.fillPath(shape.intersected(picture),
                       fadedBy(Theme::primary(), kThumbnailBackdropOpacity));
            p.fillPath(shape.intersected(text), Theme::card());
            // The border lies at the edge, clear of the picture and the badges
            // drawn later, so it goes in with the ground.
            if (selected)
                CardPainting::strokeInside(p, card, kCornerRadius, Theme::ink(), kSelectedBorder);
            else
                CardPainting::strokeInside(p, card, kCornerRadius, Theme::line(), kBorder);
        });
    drawPixelCopy(painter, QPointF(l.card.topLeft()), frame);
}

// Few tags differ (a type and a size), and a capsule's anti-aliased edge
// costs more than copying it: each is drawn once.
void GalleryCard::paintTag(QPainter& painter, const Layout& l) const
{
    const QRectF tag(QPointF(0, 0), l.tag.size());
    const QString text = m_shownTag;
    const QPixmap pixmap = CardPainting::cachedPixmap(
        QStringLiteral("card-tag|") + (Theme::isDark() ? u'd' : u'l') + text, tag.size(),
        devicePixelRatioF(), [&](QPainter& p) {
            CardPainting::capsule(p, tag, Theme::card(), Theme::line());
            // The dot is centred vertically, kTagPaddingX in from the capsule's left edge.
            const QRectF dot(tag.left() + kTagPaddingX, tag.center().y() - kTagDot / 2, kTagDot,
                             kTagDot);
            p.setPen(Qt::NoPen);
            p.setBrush(kTagDotColour);
            p.drawEllipse(dot);
            p.setFont(tagFont());
            p.setPen(Theme::secondary());
            // The text gets the space right of the dot up to the right padding.
            const QRectF room(dot.right() + kTagSpacing, tag.top(),
                              tag.right() - kTagPaddingX - dot.right() - kTagSpacing, tag.height());
            p.drawText(room, Qt::AlignLeft | Qt::AlignVCenter, text);
        });
    drawPixelCopy(painter, l.tag.topLeft(), pixmap);
}

void GalleryCard::paintMenuButton(QPainter& painter, const Layout& l) const
{
    // A selected card shows the menu button fully, whatever the hover.
    const double opacity = m_isSelected ? 1.0 : m_hoverProgress;
    if (opacity <= 0) return;
    const QRectF button(QPointF(0, 0), l.menuButton.size());
    const QPixmap pixmap = CardPainting::cachedPixmap(
        QStringLiteral("card-menu|") + (Theme::isDark() ? u'd' : u'l'), button.size(),
        devicePixelRatioF(), [&](QPainter& p) {
            CardPainting::capsule(p, button, Theme::card(), Theme::line());
            // The horizontal ellipsis turned a quarter so the dots stand
            // upright, as on every menu button of the app.
            p.translate(button.center());
            p.rotate(90);
            Symbols::paint(p, QStringLiteral("ellipsis"),
                           QRectF(-kMenuSymbol / 2, -kMenuSymbol / 2, kMenuSymbol, kMenuSymbol),
                           Theme::secondary());
        });
    painter.save();
    painter.setOpacity(opacity);
    drawPixelCopy(painter, l.menuButton.topLeft(), pixmap);
    painter.restore();
}

void GalleryCard::paintCopyButton(QPainter& painter, const Layout& l) const
{
    // The offer is judged as if hovered, so the button can fade out too.
    if (m_hoverProgress <= 0 || !m_state || !offersCopyText(m_item, true, m_textIndex)) return;
    const QRectF button(QPointF(0, 0), l.copyButton.size());
    const QPixmap pixmap = CardPainting::cachedPixmap(
        QStringLiteral("card-copy|") + (Theme::isDark() ? u'd' : u'l'), button.size(),
        devicePixelRatioF(), [&](QPainter& p) {
            CardPainting::capsule(p, button, Theme::card(), Theme::line());
            const QRectF symbol(kCopyPaddingX, button.center().y() - kCopySymbol / 2, kCopySymbol,
                                kCopySymbol);
            Symbols::paint(p, QStringLiteral("text.viewfinder"), symbol, Theme::secondary());
            p.setFont(copyFont());
            p.setPen(Theme::secondary());
            p.drawText(QRectF(symbol.right() + kCopySpacing, 0,
                              button.right() - kCopyPaddingX - symbol.right() - kCopySpacing,
                              button.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, copyLabel());
        });
    painter.save();
    painter.setOpacity(m_hoverProgress);
    drawPixelCopy(painter, l.copyButton.topLeft(), pixmap);
    painter.restore();
}

void GalleryCard::paintTexts(QPainter& painter, const Layout& l) const
{
    painter.save();
    painter.setFont(titleFont());
    // A playing file's title is drawn in red.
    painter.setPen(m_isPlaying ? Theme::red() : Theme::primary());
    painter.drawText(l.title, Qt::AlignLeft | Qt::AlignVCenter, m_shownTitle);
    painter.setFont(dateFont());
    painter.setPen(Theme::tertiary());
    painter.drawText(l.date, Qt::AlignLeft | Qt::AlignVCenter, m_shownDate);
    painter.restore();
}

// Events

void GalleryCard::showEvent(QShowEvent* event)
{
    // Showing again makes the thumbnail active, and the spinner follows its loading state.
    m_thumbnail.setActive(true);
    updateSpinner();
    QWidget::showEvent(event);
}

void GalleryCard::hideEvent(QHideEvent* event)
{
    // Off screen, the picture is no longer urgent: showing again asks anew.
    m_thumbnail.setActive(false);
    QWidget::hideEvent(event);
}

bool GalleryCard::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        // Tooltip events are delivered as QHelpEvent, which carries both the local and global
        // position.
        auto* help = static_cast<QHelpEvent*>(event);
        const Layout l = layout();
        const bool overCopy = copyButtonShown() && l.copyButton.contains(QPointF(help->pos()));
        // Over the button its own text, kept while the pointer stays on it.
        QToolTip::showText(help->globalPos(), helpTextAt(help->pos()), this,
                           overCopy ? l.copyButton.toAlignedRect() : l.card);
        return true;
    }
    return QWidget::event(event);
}

QString GalleryCard::helpTextAt(const QPoint& pos) const
{
    if (copyButtonShown() && layout().copyButton.contains(QPointF(pos))) return copyTextHelp();
    return toolTip();
}

void GalleryCard::mousePressEvent(QMouseEvent* event)
{
    // The part under the press is recorded; a press m_pointer refuses is left to the parent.
    if (!m_pointer.press(*event, int(partAt(event->position().toPoint())))) event->ignore();
}

void GalleryCard::mouseMoveEvent(QMouseEvent* event)
{
    // Hover follows the card rectangle, not the widget, so the shadow margins do not count.
    setHovering(cardRect().contains(event->position().toPoint()));
    // A drag starts only from a press that began on the card body.
    if (m_pointer.dragStarts(*event, int(Part::card))) emit dragRequested(m_item);
}

void GalleryCard::mouseReleaseEvent(QMouseEvent* event)
{
    // A click counts where it began and ended on the same part.
    switch (Part(m_pointer.release(*event, int(partAt(event->position().toPoint()))))) {
    case Part::card: emit clicked(m_item, event->modifiers()); break;
    case Part::menuButton:
        // The menu opens at the button's bottom-left, in global coordinates.
        emit contextMenuRequested(m_item, mapToGlobal(layout().menuButton.bottomLeft().toPoint()));
        break;
    case Part::copyButton: copyText(); break;
    case Part::none: event->ignore(); break;
    }
}

void GalleryCard::mouseDoubleClickEvent(QMouseEvent* event)
{
    const bool onCard = partAt(event->position().toPoint()) == Part::card;
    // Any part other than the card body passes kNothing, so double-clicking a button opens
    // nothing.
    if (m_pointer.doubleClick(*event, onCard ? int(Part::card) : TilePointer::kNothing))
        emit doubleClicked(m_item);
    else
        event->ignore();
}

void GalleryCard::contextMenuEvent(QContextMenuEvent* event)
{
    // A right click in the shadow margins is left to the parent.
    if (!cardRect().contains(event->pos())) {
        event->ignore();
        return;
    }
    emit contextMenuRequested(m_item, event->globalPos());
}

void GalleryCard::leaveEvent(QEvent* event)
{
    // Leaving the widget ends the hover with the animated fade.
    setHovering(false);
    QWidget::leaveEvent(event);
}

void GalleryCard::changeEvent(QEvent* event)
{
    // A font or palette change can alter text widths, so the elided texts are worked out again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        refreshTexts();
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace ovra
