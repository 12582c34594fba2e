#include "PlaceholderCover.h"

#include "CardPainting.h"
#include "platform/PathKey.h"
#include "ui/PixelCopy.h"
#include "ui/SoftShadow.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QCache>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace ovra {

namespace {

// Every card of a kind shows the same icon: it is resampled once per size and
// the copy handed out again, so the shadow kept for that picture is found too.
// The GUI thread's alone.
QImage resampledIcon(const QImage& icon, QSize pixels, double ratio)
{
    // Holds at most 64 resampled pictures; each insert costs 1 by default, so the 65th evicts one.
    static QCache<QString, QImage> made(64);
    // For an icon with cache key K scaled to 64x48 at ratio 2 the key reads "K|64x48@2", so each
    // icon, size and screen ratio gets its own entry.
    const QString key = QString::number(icon.cacheKey()) + u'|' + QString::number(pixels.width()) +
                        u'x' + QString::number(pixels.height()) + u'@' + QString::number(ratio);
    // A hit hands back a QImage, which shares its pixels implicitly rather than copying them.
    if (const QImage* hit = made.object(key)) return *hit;
    // Ignoring the aspect ratio only absorbs rounding, because the pixels come from a shape that
    // shapeRect already fitted to the icon's proportions.
    QImage scaled = icon.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Set before it is shared: changing a shared picture would copy it.
    scaled.setDevicePixelRatio(ratio);
    // The cache owns the new copy and may delete it on eviction; the returned image is its own
    // value and stays valid.
    made.insert(key, new QImage(scaled));
    return scaled;
}

// Pixel corner radius shared by the album square, the paper page and the shadows painted under
// them.
constexpr double kCornerRadius = 6;

// Icon cover.
constexpr double kIconMaxHeightShare = 0.78;
const QColor kIconShadowColour(0, 0, 0, 46); // black at 18 %
constexpr double kIconShadowRadius = 6;
constexpr QPointF kIconShadowOffset{0, 3};
// The placeholder symbol's side is this share of the card height, capped by the rect's width.
constexpr double kMissingIconShare = 0.3;

// Album cover.
constexpr double kAlbumInsetShare = 0.08;
constexpr double kNoteShare = 0.16;
constexpr double kTitleShare = 0.075;
constexpr double kMinTitleSize = 9;
constexpr double kArtistShare = 0.055;
constexpr double kMinArtistSize = 8;
constexpr double kArtistOpacity = 0.8;
constexpr double kAlbumStackSpacing = 2;
constexpr int kTitleLines = 2;
constexpr double kSecondColourOpacity = 0.85;
constexpr double kDiscOpacity = 0.14;
// The pale disc is 1.2 times the album square's width, so its edge runs past the square and gets
// clipped.
constexpr double kDiscScale = 1.2;
constexpr double kDiscShiftXShare = 0.28;
constexpr double kDiscShiftYShare = 0.30;
constexpr double kAlbumShadowOpacity = 0.35;
constexpr double kAlbumShadowRadius = 8;
constexpr QPointF kAlbumShadowOffset{0, 4};

// Paper page.
constexpr double kPageAspect = 0.75;
constexpr double kPageInsetShare = 0.08;
constexpr double kPageSymbolShare = 0.11;
constexpr double kPageGapShare = 0.02;
constexpr double kPageSpacing = 5;
// Five fake text lines; only the last one is shortened.
constexpr int kTextLines = 5;
constexpr double kTextLineHeight = 3;
constexpr double kTextLineOpacity = 0.08;
constexpr double kShortLineInsetShare = 0.15;
constexpr double kBadgeFontShare = 0.06;
constexpr double kMinBadgeFontSize = 8;
constexpr double kBadgePaddingX = 6;
constexpr double kBadgePaddingY = 2;
constexpr double kBadgeFillOpacity = 0.14;
const SoftShadow kPageShadow{QColor(0, 0, 0, 31), 6, QPointF(0, 3)}; // black at 12 %

// Rounds a scaled size to whole pixels, with a floor of 1: 0.075 of a height of 150 is 11.25,
// which gives 11, and 0.4 gives 1 rather than 0.
int pixelSize(double size)
{
    return std::max(1, int(std::lround(size)));
}

QPainterPath roundedPath(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

// The style is fixed here from the category; a FileItem whose category changes later keeps the
// style it was built with.
PlaceholderCover::PlaceholderCover(const FileItem& item, const QImage& icon, double height)
    : m_item(item)
    , m_icon(icon)
    , m_height(height)
    , m_style(styleFor(item.category))
{
}

// Every enumerator returns inside the switch; the final return only catches a value outside the
// enumeration.
PlaceholderCover::Style PlaceholderCover::styleFor(FileCategory category)
{
    switch (category) {
    case FileCategory::music: return Style::album;
    case FileCategory::images:
    case FileCategory::videos:
    case FileCategory::documents:
    case FileCategory::code: return Style::paper;
    case FileCategory::archives:
    case FileCategory::apps:
    case FileCategory::folders:
    case FileCategory::other: return Style::icon;
    }
    return Style::icon;
}

// Images, videos and code get their own symbol; documents and any other category share the
// text-page symbol.
QString PlaceholderCover::paperSymbol(FileCategory category)
{
    switch (category) {
    case FileCategory::images: return QStringLiteral("photo.on.rectangle.angled");
    case FileCategory::videos: return QStringLiteral("play.rectangle");
    case FileCategory::code: return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case FileCategory::documents:
    default: return QStringLiteral("doc.text");
    }
}

// The extension is upper-cased, so "pdf" shows "PDF"; a path without one shows "FILE".
QString PlaceholderCover::extensionBadge(const FileItem& item)
{
    const QString extension = pathExtension(item.path);
    return extension.isEmpty() ? QStringLiteral("FILE") : extension.toUpper();
}

// The remove drops every case-insensitive match of "." plus the extension, so "Song.MP3" with
// extension "mp3" becomes "Song".
QString PlaceholderCover::albumTitle(const FileItem& item)
{
    QString title = item.displayTitle();
    const QString extension = pathExtension(item.path);
    // Without an extension there is nothing to take off: removing a bare "."
    // would eat every dot of the title.
    if (!extension.isEmpty()) title.remove(u'.' + extension, Qt::CaseInsensitive);
    return title;
}

// The second colour is taken from the name with a middle dot appended, so the gradient's two ends
// need not share one pastel.
std::array<QColor, 2> PlaceholderCover::albumColors(const QString& name)
{
    return {Theme::pastel(name), Theme::pastel(name + QChar(0x00B7))};
}

// Album shapes are square and pages are 0.75 wide for each unit of height. An icon is fitted to
// its own width-to-height ratio inside a full-width box centred on the rect, whose height is the
// smaller of the rect's and 0.78 of the card height: with a card height of 100 the box is 78 tall.
// A null icon gives an empty shape, so nothing is drawn.
QRectF PlaceholderCover::shapeRect(const QRectF& rect) const
{
    switch (m_style) {
    case Style::album: return CardPainting::fitted(1.0, rect);
    case Style::paper: return CardPainting::fitted(kPageAspect, rect);
    case Style::icon: {
        if (m_icon.isNull()) return {};
        const QRectF box(rect.left(), rect.center().y() - kIconMaxHeightShare * m_height / 2,
                         rect.width(), std::min(rect.height(), kIconMaxHeightShare * m_height));
        return CardPainting::fitted(double(m_icon.width()) / m_icon.height(), box);
    }
    }
    return {};
}

void PlaceholderCover::paint(QPainter& painter, const QRectF& rect) const
{
    // Returning before save means there is nothing to restore.
    if (rect.isEmpty()) return;
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                           QPainter::TextAntialiasing);
    switch (m_style) {
    case Style::icon: paintIcon(painter, rect); break;
    case Style::album: paintAlbum(painter, rect); break;
    case Style::paper: paintPaper(painter, rect); break;
    }
    painter.restore();
}

// The symbol depends on the category, with "doc" for anything that is not an archive, app or
// folder. Its side is the smaller of the rect's width and 0.3 of the height: a rect 80 wide with
// height 200 gives min(80, 60) = 60, centred in the rect.
void PlaceholderCover::paintMissingIcon(QPainter& painter, const QRectF& rect,
                                        FileCategory category, double height)
{
    QString symbol;
    switch (category) {
    case FileCategory::archives: symbol = QStringLiteral("archivebox"); break;
    case FileCategory::apps: symbol = QStringLiteral("app.dashed"); break;
    case FileCategory::folders: symbol = QStringLiteral("folder"); break;
    default: symbol = QStringLiteral("doc"); break;
    }
    const double side = std::min(rect.width(), kMissingIconShare * height);
    Symbols::paint(painter, symbol,
                   QRectF(rect.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                   Theme::tertiary());
}

void PlaceholderCover::paintIcon(QPainter& painter, const QRectF& rect) const
{
    const QRectF shape = shapeRect(rect);
    if (shape.isEmpty()) return;
    // Resampled once to the pixels it covers: drawing a large icon scaled down
    // through the painter would alias.
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage icon =
        resampledIcon(m_icon, (shape.size() * ratio).toSize().expandedTo(QSize(1, 1)), ratio);
    // The shadow goes down first so the icon, drawn at the same top-left, covers it.
    SoftShadow{kIconShadowColour, kIconShadowRadius, kIconShadowOffset}.paint(painter, icon,
                                                                              shape.topLeft());
    drawPixelCopy(painter, shape.topLeft(), icon);
}

void PlaceholderCover::paintAlbum(QPainter& painter, const QRectF& rect) const
{
    const QRectF square = shapeRect(rect);
    if (square.isEmpty()) return;
    // The colours come from the item's name, so files with the same name get the same pair.
    const auto [c1, c2] = albumColors(m_item.name);
    const double h = m_height;

    // The shadow is tinted with the gradient's first colour at 35 % rather than black.
    SoftShadow{fadedBy(c1, kAlbumShadowOpacity), kAlbumShadowRadius, kAlbumShadowOffset}.paint(
        painter, square, kCornerRadius);

    const QPainterPath outline = roundedPath(square, kCornerRadius);
    // The gradient runs corner to corner; its far end is the second colour at 85 % opacity.
    QLinearGradient gradient(square.topLeft(), square.bottomRight());
    gradient.setColorAt(0, c1);
    gradient.setColorAt(1, fadedBy(c2, kSecondColourOpacity));
    painter.fillPath(outline, gradient);

    // A pale disc, most of it beyond the lower right edge.
    const double diameter = square.width() * kDiscScale;
    // The shift uses the card height, not the square's side: with a height of 200 the centre moves
    // 56 right and 60 down. The fill is then intersected with the rounded outline, so only the
    // part inside the square shows.
    const QPointF centre = square.center() + QPointF(kDiscShiftXShare * h, kDiscShiftYShare * h);
    QPainterPath disc;
    disc.addEllipse(centre, diameter / 2, diameter / 2);
    painter.fillPath(disc.intersected(outline), fadedBy(Qt::white, kDiscOpacity));

    // The inset is 8 % of the height on every side; a square narrower than twice that leaves no
    // content, and only the gradient and disc are shown.
    const double inset = kAlbumInsetShare * h;
    const QRectF content = square.adjusted(inset, inset, -inset, -inset);
    if (content.isEmpty()) return;
    const double noteSize = kNoteShare * h;
    Symbols::paint(painter, QStringLiteral("music.note"),
                   QRectF(content.topLeft(), QSizeF(noteSize, noteSize)), Qt::white);

    // Title and artist sit at the foot, under a spacer.
    const QFont titleFont =
        Theme::font(pixelSize(std::max(kTitleShare * h, kMinTitleSize)), QFont::Bold);
    // The title wraps to at most two lines of the content width.
    const QStringList titleLines =
        CardPainting::wrappedLines(albumTitle(m_item), titleFont, content.width(), kTitleLines);
    const bool hasArtist = m_item.artist.has_value();
    const QFont artistFont = Theme::font(pixelSize(std::max(kArtistShare * h, kMinArtistSize)));
    const double titleLineHeight = CardPainting::lineHeight(titleFont);
    const double artistHeight = hasArtist ? CardPainting::lineHeight(artistFont) : 0;
    // The stack is bottom-aligned. With content bottom 180, an artist line of 14 and two title
    // lines of 18, the first title line starts at 180 - 14 - 2 - 36 = 128.
    double y = content.bottom() - artistHeight - (hasArtist ? kAlbumStackSpacing : 0) -
               titleLineHeight * titleLines.size();
    // On a short card the text is pushed below the note and may run past the bottom instead of
    // overlapping the symbol.
    y = std::max(y, content.top() + noteSize + kAlbumStackSpacing);

    painter.setPen(Qt::white);
    painter.setFont(titleFont);
    for (const QString& line : titleLines) {
        painter.drawText(QRectF(content.left(), y, content.width(), titleLineHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        y += titleLineHeight;
    }
    if (hasArtist) {
        y += kAlbumStackSpacing;
        painter.setFont(artistFont);
        painter.setPen(fadedBy(Qt::white, kArtistOpacity));
        // The artist stays on one line, cut at the right with an ellipsis.
        const QString artist =
            QFontMetricsF(artistFont).elidedText(*m_item.artist, Qt::ElideRight, content.width());
        painter.drawText(QRectF(content.left(), y, content.width(), artistHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, artist);
    }
}

void PlaceholderCover::paintPaper(QPainter& painter, const QRectF& rect) const
{
    const QRectF page = shapeRect(rect);
    if (page.isEmpty()) return;
    const double h = m_height;
    const QColor tint = Theme::tint(m_item.category);

    // The shadow goes down before the page fill so the page sits over it.
    kPageShadow.paint(painter, page, kCornerRadius);
    painter.fillPath(roundedPath(page, kCornerRadius), Theme::card());

    const double inset = kPageInsetShare * h;
    const QRectF content = page.adjusted(inset, inset, -inset, -inset);
    if (content.isEmpty()) return;

    // Like text on a sheet: everything stacks from the top.
    double y = content.top();
    const double symbolSize = kPageSymbolShare * h;
    Symbols::paint(painter, paperSymbol(m_item.category),
                   QRectF(content.left(), y, symbolSize, symbolSize), tint);
    // Past the symbol come a spacing, a gap of 2 % of the height and another spacing: at height
    // 200 that is 22 + 5 + 4 + 5 = 36 down.
    y += symbolSize + kPageSpacing + kPageGapShare * h + kPageSpacing;

    const QColor lineColour = fadedBy(Theme::primary(), kTextLineOpacity);
    for (int line = 0; line < kTextLines; ++line) {
        // The last line loses 15 % of the height from its width, and a negative result is clamped
        // to zero width.
        const double shortening = line == kTextLines - 1 ? kShortLineInsetShare * h : 0;
        CardPainting::capsule(
            painter,
            QRectF(content.left(), y, std::max(0.0, content.width() - shortening), kTextLineHeight),
            lineColour, Qt::transparent);
        // Each line is 3 px tall, with 5 px below it.
        y += kTextLineHeight + kPageSpacing;
    }

    const QFont badgeFont = Theme::monospacedFont(
        pixelSize(std::max(kBadgeFontShare * h, kMinBadgeFontSize)), QFont::DemiBold);
    const QFontMetricsF metrics(badgeFont);
    // The badge text is elided to the content width minus both paddings; the capsule is as wide as
    // the text plus paddings, capped at the content width.
    const double textRoom = std::max(0.0, content.width() - 2 * kBadgePaddingX);
    const QString badge = metrics.elidedText(extensionBadge(m_item), Qt::ElideRight, textRoom);
    const QRectF badgeRect(
        content.left(), y,
        std::min(content.width(), metrics.horizontalAdvance(badge) + 2 * kBadgePaddingX),
        metrics.height() + 2 * kBadgePaddingY);
    CardPainting::capsule(painter, badgeRect, fadedBy(tint, kBadgeFillOpacity), Qt::transparent);
    painter.setFont(badgeFont);
    painter.setPen(tint);
    painter.drawText(badgeRect, Qt::AlignCenter, badge);
}

} // namespace ovra
