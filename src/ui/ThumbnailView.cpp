/*
 * Shows one file as a tile: its loaded picture, either cropped to fill the tile or fitted over a
 * tinted backdrop with a shadow, or a category tile when there is no picture or only an icon. Each
 * paint first makes sure a load is running for the current item and size bucket. It then picks the
 * thumbnail to show: the one the load delivered, or one the loader already holds for this path,
 * side and file version. The drawing is kept as a pixmap and redrawn only when its render key
 * changes; that key is built from every input to the drawing. Hiding cancels the load, and the
 * next paint starts it again.
 */
#include "ThumbnailView.h"

#include "RoundedCorners.h"

#include "CategoryTile.h"
#include "PixelCopy.h"
#include "SoftShadow.h"
#include "Symbols.h"
#include "Theme.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

namespace ovra {

namespace {

// Backdrop of a fitted picture: a vertical gradient of the primary colour, fainter at the top (4%)
// than at the bottom (9%).
constexpr double kBackdropTopOpacity = 0.04;
constexpr double kBackdropBottomOpacity = 0.09;
// Share of the tile's width kept clear on every side of a fitted picture. On a 100-wide tile that
// is 10 units, leaving an 80 by (height minus 20) area.
constexpr double kPicturePaddingShare = 0.10;
// The shadow under a fitted picture is black at 18% opacity, blurred with radius 3 and dropped 1
// unit down.
constexpr double kPictureShadowOpacity = 0.18;
constexpr double kPictureShadowRadius = 3;
constexpr QPointF kPictureShadowOffset{0, 1};

// The picture resampled once, with a good filter, to the pixels it covers.
QImage resampled(const QImage& image, const QRect& source, QSizeF size, double ratio)
{
    // Target size in device pixels, at least 1 by 1 so that a tiny or zero-sized area still yields
    // an image. For example, 40x30 units at ratio 2 give 80x60 pixels.
    const QSize pixels = (size * ratio).toSize().expandedTo(QSize(1, 1));
    // Only the source part is copied before scaling. Aspect is ignored because callers pass a
    // source already of the target's shape, up to rounding.
    QImage out = image.copy(source).scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Tagged with the ratio so the painter draws it at its logical size, one image pixel per
    // device pixel.
    out.setDevicePixelRatio(ratio);
    return out;
}

// Scaled to fill the rectangle, the overflow cropped evenly off both sides.
void paintFilling(QPainter& painter, const QRectF& rect, const QImage& image, double ratio)
{
    const QSizeF imageSize = image.size();
    // The larger of the two scales makes the image cover the rectangle in both directions. For
    // example, a 640x400 image in a 100x100 tile takes max(0.156, 0.25) = 0.25.
    const double scale =
        std::max(rect.width() / imageSize.width(), rect.height() / imageSize.height());
    // The part of the image that stays visible, in image pixels. In that example it is 400x400,
    // centred, so 120 pixels are cut from each side.
    const QSizeF visible(rect.width() / scale, rect.height() / scale);
    // Rounded out to whole pixels and then kept within the image, because the aligned rectangle
    // may reach a fraction past the image's edge.
    const QRect source = QRectF(QPointF((imageSize.width() - visible.width()) / 2,
                                        (imageSize.height() - visible.height()) / 2),
                                visible)
                             .toAlignedRect()
                             .intersected(image.rect());
    drawPixelCopy(painter, rect.topLeft(), resampled(image, source, rect.size(), ratio));
}

// Fitted inside a padded area over a light backdrop, with a soft shadow.
void paintFitted(QPainter& painter, const QRectF& rect, const QImage& image, double ratio,
                 const QColor& primary)
{
    QLinearGradient backdrop(rect.topLeft(), rect.bottomLeft());
    backdrop.setColorAt(0, withAlpha(primary, kBackdropTopOpacity));
    backdrop.setColorAt(1, withAlpha(primary, kBackdropBottomOpacity));
    painter.fillRect(rect, backdrop);

    // The padding follows the width alone, so a tall, narrow tile gets the same inset at its top
    // and bottom as at its sides.
    const double padding = rect.width() * kPicturePaddingShare;
    const QRectF area = rect.adjusted(padding, padding, -padding, -padding);
    // A tile too small for its padding draws only the backdrop.
    if (area.isEmpty()) return;
    // The largest size of the image's shape that fits the area. For example, 640x400 in an 80x80
    // area becomes 80x50, centred with 15 units above and below.
    const QSizeF size = QSizeF(image.size()).scaled(area.size(), Qt::KeepAspectRatio);
    const QPointF topLeft = area.center() - QPointF(size.width() / 2, size.height() / 2);
    // The same resampled image is handed to the shadow and then drawn over it at the same top-left
    // corner.
    const QImage picture = resampled(image, image.rect(), size, ratio);
    SoftShadow{withAlpha(Qt::black, kPictureShadowOpacity), kPictureShadowRadius,
               kPictureShadowOffset}
        .paint(painter, picture, topLeft);
    drawPixelCopy(painter, topLeft, picture);
}

} // namespace

// Reads from the shared loader; the other constructor takes the loader to read from.
ThumbnailView::ThumbnailView(QWidget* parent)
    : ThumbnailView(Thumbnails::shared(), parent)
{
}

ThumbnailView::ThumbnailView(Thumbnails& loader, QWidget* parent)
    : QWidget(parent)
    , m_loader(loader)
{
}

ThumbnailView::~ThumbnailView() = default;

void ThumbnailView::setItem(const FileItem& item)
{
    // Items compare by path; a newer reading of the same file may differ in
    // category or name, which the tile shows.
    m_item = item;
    // There is no early return on an equal item. The render key decides whether anything is
    // redrawn, and the next paint starts a new load if the path or version changed.
    update();
}

void ThumbnailView::setCornerRadius(double radius)
{
    // Same radius: nothing to redraw.
    if (m_cornerRadius == radius) return;
    m_cornerRadius = radius;
    update();
}

QColor ThumbnailView::primaryColor() const
{
    // Without a colour set, the view follows the palette's window text, which is why a palette
    // change repaints.
    return m_primary.value_or(palette().color(QPalette::WindowText));
}

void ThumbnailView::setPrimaryColor(const QColor& color)
{
    m_primary = color;
    update();
}

double ThumbnailView::side() const
{
    // The longer side decides the requested thumbnail size, so a wide tile asks for a picture big
    // enough to fill its width.
    return std::max(width(), height());
}

std::optional<Thumbnail> ThumbnailView::shownThumbnail() const
{
    // The file's modification time serves as the loader's version, so an edited file is not shown
    // with its old picture.
    const qint64 version = Thumbnails::version(m_item.modified);
    // The delivered thumbnail counts only while it matches this path and version. After setItem it
    // may still belong to the previous file, and then the cache is asked instead.
    if (m_thumb && m_thumb->path == m_item.path && m_thumb->version == version) return m_thumb;
    return m_loader.cached(m_item.path, side(), version);
}

// One load per item and bucket: a new item or a size in another bucket
// cancels the running load and starts another; a size change within the
// bucket keeps it.
void ThumbnailView::ensureLoad()
{
    const qint64 version = Thumbnails::version(m_item.modified);
    // The key combines the item and the size bucket. Two sides in one bucket give the same key, so
    // resizing within the bucket does not restart the load.
    const QString key = Thumbnails::cacheKey(Thumbnails::bucket(side()), m_item.path, version);
    // Same key as the current load: keep it.
    if (m_load.key() == key) return;
    if (!(side() > 0) || m_item.path.isEmpty()) {
        m_load.cancel(); // nothing to show a picture in
        return;
    }
    // The loading lambda reads m_item.path and side() when it runs. Its result lands in m_thumb
    // and repaints, and shownThumbnail checks path and version before using it.
    m_load.run(
        key, [this, version] { return m_loader.load(m_item.path, side(), version); },
        [this](const Thumbnail& thumbnail) {
            m_thumb = thumbnail;
            update();
        });
}

void ThumbnailView::cancelLoad()
{
    m_load.cancel();
}

// Every input that changes the drawn pixmap is in the key: the image's cache key and whether it is
// an icon, path, category, size and pixel ratio, corner radius, colour and whether symbols are
// loaded.
QString ThumbnailView::renderKey(const std::optional<Thumbnail>& thumbnail) const
{
    // Joined, not formatted with arg(): a path may itself contain "%1".
    const QString picture =
        thumbnail ? QString::number(thumbnail->image.cacheKey()) + (thumbnail->isIcon ? u'i' : u'p')
                  : QStringLiteral("none");
    const QChar separator(u'|');
    // A category tile drawn before the symbols' artwork was read lacks its symbol.
    const QChar symbols = Symbols::isLoaded() ? u's' : u'-';
    return picture + separator + m_item.path + separator + QString::number(int(m_item.category)) +
           separator + QString::number(width()) + u'x' + QString::number(height()) + u'@' +
           QString::number(devicePixelRatioF()) + separator + QString::number(m_cornerRadius) +
           separator + QString::number(primaryColor().rgba()) + separator + symbols;
}

QPixmap ThumbnailView::render(const std::optional<Thumbnail>& thumbnail) const
{
    const double ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels and tagged with the ratio, so drawing it at 0,0 in
    // paintEvent covers the widget exactly.
    QPixmap pixmap((QSizeF(size()) * ratio).toSize());
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const QRectF rect(QPointF(0, 0), QSizeF(size()));
    paintContent(painter, rect, m_item, thumbnail, primaryColor());
    // Corners are cut after the content is drawn, so the picture and the category tile get the
    // same rounding.
    cutCornersRound(painter, rect, m_cornerRadius);
    return pixmap;
}

void ThumbnailView::paintContent(QPainter& painter, const QRectF& rect, const FileItem& item,
                                 const std::optional<Thumbnail>& thumbnail, const QColor& primary)
{
    // An empty rectangle draws nothing and leaves the painter untouched.
    if (rect.isEmpty()) return;
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // The ratio is taken from the device being painted, so the resampling matches whatever pixmap
    // or screen this static method draws into.
    const double ratio = painter.device()->devicePixelRatioF();
    // Only a real picture is drawn as one. An icon or a missing thumbnail goes to the category
    // tile, which receives the icon image when there is one.
    if (thumbnail && !thumbnail->isIcon && !thumbnail->image.isNull()) {
        // Clipped so that a filled picture's overflow stays inside the tile.
        painter.setClipRect(rect);
        if (fillsTile(item.category))
            paintFilling(painter, rect, thumbnail->image, ratio);
        else
            paintFitted(painter, rect, thumbnail->image, ratio, primary);
    } else {
        // The tile paints from its own origin, hence the translation to the rectangle's corner.
        painter.translate(rect.topLeft());
        CategoryTile(item, thumbnail ? thumbnail->image : QImage(), rect.size())
            .paint(painter, primary);
    }
    // Undoes the clip, translation and render hints for the caller.
    painter.restore();
}

void ThumbnailView::paintEvent(QPaintEvent*)
{
    // Starting loads from paint means only views that get painted load. A hidden view cancels its
    // load and asks again on its next paint.
    ensureLoad();
    // m_awaitsSymbols keeps a single callback registered. When the symbols arrive, the repaint
    // gets a new render key whose last part is now 's'.
    if (!m_awaitsSymbols && !Symbols::isLoaded()) {
        m_awaitsSymbols = true;
        Symbols::whenLoaded(this, [this] {
            m_awaitsSymbols = false;
            update();
        });
    }
    const std::optional<Thumbnail> thumbnail = shownThumbnail();
    const QString key = renderKey(thumbnail);
    // The cached pixmap is reused while no input changed, so an ordinary repaint only copies it.
    if (key != m_renderedKey) {
        m_rendered = render(thumbnail);
        m_renderedKey = key;
    }
    QPainter(this).drawPixmap(0, 0, m_rendered);
}

void ThumbnailView::hideEvent(QHideEvent* event)
{
    // Off screen, the picture is no longer urgent: the next paint asks again.
    cancelLoad();
    QWidget::hideEvent(event);
}

void ThumbnailView::changeEvent(QEvent* event)
{
    // The primary colour may come from the palette and is part of the render key, so a repaint is
    // enough to pick up the change.
    if (event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

} // namespace ovra
