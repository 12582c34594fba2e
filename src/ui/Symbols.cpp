/*
 * Maps the app's symbol names to either a theme icon file or one of its own drawings, and renders
 * them as tinted pixmaps and icons. preload starts readSources on a pool thread; it lists
 * Adwaita's symbolic files, reads the first available file for every mapped name, and delivers the
 * table through a shared future. The first call to sources() on the GUI thread waits for that
 * future and keeps the table in a static. render turns one source into an image, either the theme
 * SVG recoloured or the drawing scaled from its 16-unit grid. cachedPixmap stores that image by
 * name, pixel size and colour, and paint, pixmap and the icon engine all draw through it.
 */
#include "Symbols.h"

#include "Theme.h"
#include "desktop/IconTheme.h"
#include "platform/Background.h"
#include "platform/XdgPaths.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QIconEngine>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPromise>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

namespace ovra::Symbols {

namespace {

// Drawings of our own, on a 16 × 16 grid like the theme's symbolic icons.
enum class Artwork {
    generic,
    chevronDown,
    chevronLeft,
    chevronRight,
    xmark,
    plus,
    checkmark,
    ellipsis,
    code,
    filter,
    filterCircle,
    sparkle,
    sparkles,
};

// The theme names are tried in order, and the first one with a readable file wins; the artwork
// applies only when none of them does.
struct Mapping {
    QStringList themeNames;         // Adwaita symbolic names, without "-symbolic"
    std::optional<Artwork> artwork; // ours, when the theme has none of them
};

using MappingTable = QHash<QString, Mapping>;

// Our drawings and the theme's symbolic icons share a 16 × 16 grid.
constexpr qreal kArtworkGrid = 16.0;

// Built on first call as a function-local static, so its initialisation is thread-safe;
// readSources reads it on the pool thread and isKnown on the GUI thread.
const MappingTable& mappings()
{
    using A = Artwork;
    static const MappingTable table{
        {QStringLiteral("app.dashed"), {{QStringLiteral("application-x-executable")}, {}}},
        {QStringLiteral("archivebox"), {{QStringLiteral("package-x-generic")}, {}}},
        {QStringLiteral("arrow.clockwise"), {{QStringLiteral("view-refresh")}, {}}},
        {QStringLiteral("arrow.down"), {{QStringLiteral("go-down")}, {}}},
        {QStringLiteral("arrow.down.circle"), {{QStringLiteral("folder-download")}, {}}},
        {QStringLiteral("arrow.right"), {{QStringLiteral("go-next")}, {}}},
        {QStringLiteral("arrow.up"), {{QStringLiteral("go-up")}, {}}},
        {QStringLiteral("arrow.up.arrow.down"), {{QStringLiteral("view-sort-descending")}, {}}},
        {QStringLiteral("arrow.up.forward.app"), {{QStringLiteral("send-to")}, {}}},
        {QStringLiteral("backward.fill"), {{QStringLiteral("media-skip-backward")}, {}}},
        {QStringLiteral("bird.fill"), {{QStringLiteral("emoji-nature")}, {}}},
        {QStringLiteral("briefcase.fill"), {{QStringLiteral("emblem-documents")}, {}}},
        {QStringLiteral("bubble.left.and.bubble.right.fill"),
         {{QStringLiteral("chat-message-new")}, {}}},
        {QStringLiteral("camera.fill"), {{QStringLiteral("camera-photo")}, {}}},
        {QStringLiteral("camera.viewfinder"), {{QStringLiteral("applets-screenshooter")}, {}}},
        {QStringLiteral("checkmark"), {{QStringLiteral("object-select")}, A::checkmark}},
        {QStringLiteral("checkmark.circle"), {{QStringLiteral("emblem-ok")}, A::checkmark}},
        {QStringLiteral("checkmark.seal"), {{QStringLiteral("emblem-default")}, A::checkmark}},
        // The theme's "pan" arrows are solid triangles; a chevron is an open angle.
        {QStringLiteral("chevron.down"), {{}, A::chevronDown}},
        {QStringLiteral("chevron.left"), {{}, A::chevronLeft}},
        {QStringLiteral("chevron.right"), {{}, A::chevronRight}},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), {{}, A::code}},
        {QStringLiteral("clock"), {{QStringLiteral("document-open-recent")}, {}}},
        {QStringLiteral("doc"), {{QStringLiteral("text-x-generic")}, {}}},
        {QStringLiteral("doc.on.clipboard"), {{QStringLiteral("edit-paste")}, {}}},
        {QStringLiteral("doc.on.doc"), {{QStringLiteral("edit-copy")}, {}}},
        {QStringLiteral("doc.richtext"), {{QStringLiteral("format-text-rich")}, {}}},
        {QStringLiteral("doc.text"), {{QStringLiteral("x-office-document")}, {}}},
        {QStringLiteral("ellipsis"), {{QStringLiteral("view-more-horizontal")}, A::ellipsis}},
        {QStringLiteral("envelope.badge.fill"), {{QStringLiteral("mail-message-new")}, {}}},
        {QStringLiteral("envelope.fill"), {{QStringLiteral("mail-unread")}, {}}},
        {QStringLiteral("externaldrive"), {{QStringLiteral("drive-harddisk")}, {}}},
        {QStringLiteral("externaldrive.fill"), {{QStringLiteral("drive-harddisk")}, {}}},
        {QStringLiteral("eye"), {{QStringLiteral("view-reveal")}, {}}},
        {QStringLiteral("film"), {{QStringLiteral("folder-videos")}, {}}},
        {QStringLiteral("film.stack"), {{QStringLiteral("emblem-videos")}, {}}},
        {QStringLiteral("folder"), {{QStringLiteral("folder")}, {}}},
        {QStringLiteral("forward.fill"), {{QStringLiteral("media-skip-forward")}, {}}},
        {QStringLiteral("exclamationmark.triangle"), {{QStringLiteral("dialog-warning")}, {}}},
        {QStringLiteral("gamecontroller.fill"), {{QStringLiteral("input-gaming")}, {}}},
        {QStringLiteral("globe"), {{QStringLiteral("web-browser")}, {}}},
        {QStringLiteral("house"), {{QStringLiteral("user-home"), QStringLiteral("go-home")}, {}}},
        {QStringLiteral("icloud"), {{QStringLiteral("weather-overcast")}, {}}},
        {QStringLiteral("icloud.fill"), {{QStringLiteral("weather-overcast")}, {}}},
        {QStringLiteral("info.circle"), {{QStringLiteral("dialog-information")}, {}}},
        {QStringLiteral("line.3.horizontal.decrease"), {{}, A::filter}},
        {QStringLiteral("line.3.horizontal.decrease.circle"), {{}, A::filterCircle}},
        {QStringLiteral("list.bullet"), {{QStringLiteral("view-list-bullet")}, {}}},
        {QStringLiteral("lock"), {{QStringLiteral("changes-prevent")}, {}}},
        {QStringLiteral("lock.shield"), {{QStringLiteral("security-high")}, {}}},
        {QStringLiteral("magnifyingglass"),
         {{QStringLiteral("system-search"), QStringLiteral("edit-find")}, {}}},
        {QStringLiteral("menubar.dock.rectangle"), {{QStringLiteral("user-desktop")}, {}}},
        {QStringLiteral("message.fill"), {{QStringLiteral("chat-message-new")}, {}}},
        {QStringLiteral("music.note"), {{QStringLiteral("audio-x-generic")}, {}}},
        {QStringLiteral("music.note.list"), {{QStringLiteral("folder-music")}, {}}},
        {QStringLiteral("paintpalette.fill"), {{QStringLiteral("applications-graphics")}, {}}},
        {QStringLiteral("paperplane.fill"), {{QStringLiteral("mail-send")}, {}}},
        {QStringLiteral("pause.fill"), {{QStringLiteral("media-playback-pause")}, {}}},
        {QStringLiteral("pencil.and.outline"), {{QStringLiteral("document-edit")}, {}}},
        {QStringLiteral("person.2.fill"), {{QStringLiteral("system-users")}, {}}},
        {QStringLiteral("photo"), {{QStringLiteral("image-x-generic")}, {}}},
        {QStringLiteral("photo.fill"), {{QStringLiteral("image-x-generic")}, {}}},
        {QStringLiteral("photo.on.rectangle.angled"), {{QStringLiteral("emblem-photos")}, {}}},
        {QStringLiteral("photo.stack"), {{QStringLiteral("emblem-photos")}, {}}},
        {QStringLiteral("pin"), {{QStringLiteral("view-pin")}, {}}},
        {QStringLiteral("pin.fill"), {{QStringLiteral("view-pin")}, {}}},
        {QStringLiteral("play.fill"), {{QStringLiteral("media-playback-start")}, {}}},
        {QStringLiteral("play.rectangle"), {{QStringLiteral("video-x-generic")}, {}}},
        {QStringLiteral("play.rectangle.fill"), {{QStringLiteral("video-x-generic")}, {}}},
        {QStringLiteral("plus"), {{QStringLiteral("list-add")}, A::plus}},
        {QStringLiteral("puzzlepiece.extension.fill"),
         {{QStringLiteral("application-x-addon")}, {}}},
        {QStringLiteral("questionmark.circle"),
         {{QStringLiteral("dialog-question"), QStringLiteral("help-about")}, {}}},
        {QStringLiteral("repeat"), {{QStringLiteral("media-playlist-repeat")}, {}}},
        {QStringLiteral("repeat.1"), {{QStringLiteral("media-playlist-repeat-song")}, {}}},
        {QStringLiteral("shippingbox"), {{QStringLiteral("package-x-generic")}, {}}},
        {QStringLiteral("shippingbox.fill"), {{QStringLiteral("package-x-generic")}, {}}},
        {QStringLiteral("shuffle"), {{QStringLiteral("media-playlist-shuffle")}, {}}},
        {QStringLiteral("sidebar.left"), {{QStringLiteral("sidebar-show")}, {}}},
        {QStringLiteral("sidebar.right"), {{QStringLiteral("sidebar-show-right")}, {}}},
        {QStringLiteral("sparkle"), {{}, A::sparkle}},
        {QStringLiteral("sparkles"), {{}, A::sparkles}},
        {QStringLiteral("square.grid.2x2"), {{QStringLiteral("view-grid")}, {}}},
        {QStringLiteral("square.grid.3x3"), {{QStringLiteral("view-app-grid")}, {}}},
        {QStringLiteral("square.on.square"), {{QStringLiteral("edit-copy")}, {}}},
        {QStringLiteral("star.fill"), {{QStringLiteral("starred")}, {}}},
        {QStringLiteral("terminal"), {{QStringLiteral("utilities-terminal")}, {}}},
        {QStringLiteral("text.badge.xmark"), {{QStringLiteral("edit-clear")}, {}}},
        {QStringLiteral("text.viewfinder"), {{QStringLiteral("insert-text")}, {}}},
        {QStringLiteral("trash"), {{QStringLiteral("user-trash")}, {}}},
        {QStringLiteral("tray"), {{QStringLiteral("document-open")}, {}}},
        {QStringLiteral("video.fill"), {{QStringLiteral("camera-video")}, {}}},
        {QStringLiteral("xmark"), {{QStringLiteral("window-close")}, A::xmark}},
        {QStringLiteral("xmark.circle.fill"), {{QStringLiteral("edit-clear")}, A::xmark}},
    };
    return table;
}

// Every "-symbolic.svg" of the installed Adwaita theme, by name. Listed once:
// the theme does not change while the app runs.
QHash<QString, QString> listAdwaitaSymbolics(const QStringList& themeSearchPaths)
{
    // The search order decides which file wins for a name: Qt's theme search paths, then the
    // user's data home, then the XDG data dirs, then the two fixed prefixes.
    QStringList bases = themeSearchPaths;
    bases << xdg::dataHome() + QStringLiteral("/icons");
    for (const QString& dir : xdg::dataDirs())
        bases << dir + QStringLiteral("/icons");
    // Where the theme lands as a dependency, should the environment not say.
    bases << QStringLiteral("/usr/local/share/icons") << QStringLiteral("/usr/share/icons");

    const QString suffix = QStringLiteral("-symbolic.svg");
    QHash<QString, QString> files;
    for (const QString& base : bases) {
        // Both the symbolic and scalable trees are scanned one context subfolder deep, so a file
        // sits at a path such as base/Adwaita/symbolic/context/name-symbolic.svg.
        for (const QString& top : {QStringLiteral("symbolic"), QStringLiteral("scalable")}) {
            const QDir sizeDir(base + QStringLiteral("/Adwaita/") + top);
            for (const QString& context : sizeDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                const QDir contextDir(sizeDir.filePath(context));
                for (const QString& file :
                     contextDir.entryList({QLatin1Char('*') + suffix}, QDir::Files)) {
                    // Strips the suffix: "go-down-symbolic.svg" becomes the key "go-down", the
                    // form the mapping table's theme names use.
                    const QString name = file.left(file.size() - suffix.size());
                    // The first match in search order is kept; a later base, or the scalable tree
                    // after the symbolic one in the same base, never replaces it.
                    if (!files.contains(name)) files.insert(name, contextDir.filePath(file));
                }
            }
        }
    }
    return files;
}

// What a symbol is drawn from: the artwork of a theme icon, or one of our
// drawings.
struct Source {
    // Empty when no theme file could be read for the name; the artwork is then what gets drawn.
    QString themeFile;
    QByteArray themeData; // the file's content
    // Left as generic for names that have no drawing of their own, and not consulted by render
    // whenever themeData decodes.
    Artwork artwork = Artwork::generic;
};

// A reader of SVG alone. Left to guess, a reader asks every image plugin in
// turn whether it reads the format, which loads them all: the app has no use
// for the others (the pictures it shows are decoded in the helpers).
void loadSvgReader()
{
    QBuffer any;
    QImageReader reader(&any, "svg");
    reader.setAutoDetectImageFormat(false);
    // With the format fixed and auto-detection off, this loads just the SVG plugin against an
    // empty buffer; the answer is discarded, since only the plugin load matters.
    reader.canRead();
}

// Every mapped symbol's source, found and read once on a pool thread: listing
// the theme's folders and reading its files is file system work the GUI thread
// must not do.
using Sources = QHash<QString, Source>;

// Runs on a pool thread with search paths taken on the GUI thread. Every name in the table gets an
// entry, even when nothing was found, so painting never needs file access later.
Sources readSources(const QStringList& themeSearchPaths)
{
    const QHash<QString, QString> adwaita = listAdwaitaSymbolics(themeSearchPaths);
    Sources sources;
    const MappingTable& table = mappings();
    for (auto mapping = table.cbegin(); mapping != table.cend(); ++mapping) {
        Source source;
        for (const QString& themeName : mapping->themeNames) {
            QString file = adwaita.value(themeName);
            // When the Adwaita listing lacks the name, IconTheme's lookup is asked for
            // "<name>-symbolic" at the 16-unit grid size.
            if (file.isEmpty())
                file = IconTheme::shared().iconFile({themeName + QStringLiteral("-symbolic")},
                                                    int(kArtworkGrid));
            if (file.isEmpty()) continue;
            QByteArray content = IconTheme::readIconBytes(file);
            // An unreadable or empty file moves on to the next theme name instead of keeping a
            // path with no data.
            if (content.isEmpty()) continue;
            source.themeFile = file;
            source.themeData = std::move(content);
            break;
        }
        // The drawing is used only when no theme data was read: "checkmark" draws object-select
        // when that file was read, and our checkmark otherwise.
        if (source.themeData.isEmpty() && mapping->artwork) source.artwork = *mapping->artwork;
        sources.insert(mapping.key(), source);
    }
    // The picture format's plugin is loaded here too, not by the first paint.
    loadSvgReader();
    return sources;
}

// Empty until preload runs; it is then set once to the future every reader shares and is never
// reset.
std::optional<QFuture<std::shared_ptr<const Sources>>>& sourcesFuture()
{
    static std::optional<QFuture<std::shared_ptr<const Sources>>> future;
    return future;
}

const Sources& sources()
{
    // Set after the first wait, so later calls skip the future entirely and just return the table.
    static std::shared_ptr<const Sources> read;
    if (!read) {
        // preload does nothing once started; here it only makes sure the future exists before it
        // is dereferenced.
        Symbols::preload();
        // Only the first paint can find the reading still running.
        sourcesFuture()->waitForFinished();
        // A reading that never ran (no thread to be had) leaves the artwork
        // out: each symbol draws as one without artwork.
        read = sourcesFuture()->resultCount() > 0 ? sourcesFuture()->result()
                                                  : std::make_shared<const Sources>();
    }
    return *read;
}

Source resolve(const QString& name)
{
    return sources().value(name);
}

// Moves to the first point and draws straight segments through the rest; an empty list gives an
// empty path.
QPainterPath polyline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF& point : points) {
        if (first)
            path.moveTo(point);
        else
            path.lineTo(point);
        first = false;
    }
    return path;
}

// A four-pointed star with concave sides, centred on `centre`.
QPainterPath sparklePath(QPointF centre, qreal radius)
{
    // Control points sit 18% of the radius off the centre, pulling each side inward: with radius 7
    // they lie 1.26 from the centre, while the tips are 7 away.
    const qreal pinch = radius * 0.18;
    QPainterPath path;
    path.moveTo(centre.x(), centre.y() - radius);
    path.quadTo(centre.x() + pinch, centre.y() - pinch, centre.x() + radius, centre.y());
    path.quadTo(centre.x() + pinch, centre.y() + pinch, centre.x(), centre.y() + radius);
    path.quadTo(centre.x() - pinch, centre.y() + pinch, centre.x() - radius, centre.y());
    path.quadTo(centre.x() - pinch, centre.y() - pinch, centre.x(), centre.y() - radius);
    path.closeSubpath();
    return path;
}

// Paints our drawing on the 16 × 16 grid; the painter is already scaled.
void paintArtwork(QPainter& painter, Artwork artwork, const QColor& color)
{
    // The default stroke is 1.8 grid units; since the painter is scaled by pixels / 16, at 32
    // pixels it is 3.6 pixels wide.
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    switch (artwork) {
    // Drawn for unmapped names, and for mapped names with neither readable theme data nor a
    // drawing: a rounded square with a filled dot at its centre.
    case Artwork::generic:
        painter.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 3, 3);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QPointF(8, 8), 1.8, 1.8);
        break;
    // Chevrons are drawn heavier: they mostly appear small, beside text.
    case Artwork::chevronDown:
        painter.setPen(QPen(color, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The open angle spans 10 units wide and 5 tall, from (3, 5.5) down to the point at (8,
        // 10.5) and back up.
        painter.drawPath(polyline({{3, 5.5}, {8, 10.5}, {13, 5.5}}));
        break;
    case Artwork::chevronLeft:
        painter.setPen(QPen(color, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(polyline({{10.5, 3}, {5.5, 8}, {10.5, 13}}));
        break;
    case Artwork::chevronRight:
        painter.setPen(QPen(color, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(polyline({{5.5, 3}, {10.5, 8}, {5.5, 13}}));
        break;
    case Artwork::xmark:
        painter.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        painter.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        break;
    case Artwork::plus:
        painter.drawLine(QPointF(8, 2.5), QPointF(8, 13.5));
        painter.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
        break;
    case Artwork::checkmark: painter.drawPath(polyline({{2.5, 8.5}, {6, 12}, {13.5, 4}})); break;
    case Artwork::ellipsis:
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // Three filled dots 5.5 units apart on the vertical centre line, the outer ones 2.5 units
        // from each edge.
        for (qreal x : {2.5, 8.0, 13.5})
            painter.drawEllipse(QPointF(x, 8), 1.7, 1.7);
        break;
    case Artwork::code:
        painter.drawPath(polyline({{4.5, 4}, {1, 8}, {4.5, 12}}));
        painter.drawPath(polyline({{11.5, 4}, {15, 8}, {11.5, 12}}));
        // The slash leans from top right to bottom left between the two brackets, which reach x 1
        // and x 15.
        painter.drawLine(QPointF(9.5, 2.5), QPointF(6.5, 13.5));
        break;
    case Artwork::filter:
        painter.drawLine(QPointF(1.5, 4), QPointF(14.5, 4));
        painter.drawLine(QPointF(4, 8), QPointF(12, 8));
        painter.drawLine(QPointF(6.5, 12), QPointF(9.5, 12));
        break;
    case Artwork::filterCircle:
        // A thinner pen keeps the circle inside the grid: radius 6.8 about 8 spans 1.2 to 14.8,
        // and half the 1.4 pen widens that to 0.5 to 15.5.
        pen.setWidthF(1.4);
        painter.setPen(pen);
        painter.drawEllipse(QPointF(8, 8), 6.8, 6.8);
        painter.drawLine(QPointF(4.5, 6), QPointF(11.5, 6));
        painter.drawLine(QPointF(6, 8.5), QPointF(10, 8.5));
        painter.drawLine(QPointF(7.2, 11), QPointF(8.8, 11));
        break;
    case Artwork::sparkle:
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(sparklePath({8, 8}, 7));
        break;
    case Artwork::sparkles:
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // A large star lower left spanning x 0.5 to 12.5, and a small one upper right spanning x
        // 9.5 to 15.5, overlapping slightly.
        painter.drawPath(sparklePath({6.5, 9.5}, 6));
        painter.drawPath(sparklePath({12.5, 3.5}, 3));
        break;
    }
}

constexpr qreal kDisabledOpacity = 0.35;

QColor colorFor(QColor color, QIcon::Mode mode)
{
    // Scales the existing alpha rather than setting it: an opaque colour becomes 0.35 alpha, and a
    // half-transparent one 0.175.
    if (mode == QIcon::Disabled) color.setAlphaF(float(color.alphaF() * kDisabledOpacity));
    return color;
}

// Renders the symbol at `pixels` device pixels square in `color`.
QImage render(const QString& name, int pixels, const QColor& color)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // A zero or negative size returns before resolve, so it never waits for the background
    // reading.
    if (pixels <= 0) return image;

    // On the first call in the process this blocks until the background reading has finished.
    const Source source = resolve(name);
    QImage artwork;
    if (!source.themeData.isEmpty()) {
        QBuffer data;
        data.setData(source.themeData);
        QImageReader reader(&data, "svg");
        reader.setAutoDetectImageFormat(false);
        // The SVG is rasterised at the target size rather than scaled afterwards, so its edges
        // stay sharp at every size.
        reader.setScaledSize(QSize(pixels, pixels));
        artwork = reader.read();
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A theme file that fails to decode yields a null image and falls to the drawing branch; for a
    // name with theme data that is the generic mark.
    if (!artwork.isNull()) {
        // Symbolic artwork is one colour on transparency: keep its coverage,
        // replace its colour.
        painter.drawImage(0, 0, artwork);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    } else {
        // Maps the 16-unit grid onto the image: at 24 pixels, one unit is 1.5 pixels.
        painter.scale(pixels / kArtworkGrid, pixels / kArtworkGrid);
        paintArtwork(painter, source.artwork, color);
    }
    return image;
}

QPixmap cachedPixmap(const QString& name, int pixels, const QColor& color)
{
    // The key holds everything the image depends on: trash at 32 pixels in opaque #336699 gives
    // "ovra-symbol:trash:32:ff336699", the colour written as ARGB in base 16.
    const QString key = QStringLiteral("ovra-symbol:%1:%2:%3")
                            .arg(name)
                            .arg(pixels)
                            .arg(color.rgba64().toArgb32(), 8, 16);
    QPixmap pixmap;
    // QPixmapCache is used from the GUI thread and is bounded in size, so an evicted entry is
    // simply rendered again on its next use.
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap::fromImage(render(name, pixels, color));
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

class SymbolEngine : public QIconEngine {
public:
    // With a tone, the colour passed here is not used for drawing, because color() asks the tone
    // at every draw.
    SymbolEngine(QString name, QColor color, QColor (*tone)() = nullptr)
        : m_name(std::move(name))
        , m_color(color)
        , m_tone(tone)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // Draws through the same cached, device-scaled path as any other caller; the icon's state
        // is ignored, so on and off look the same.
        Symbols::paint(*painter, m_name, rect, colorFor(color(), mode));
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // Always square, using the smaller side of the request: 24 × 16 gives 16 × 16.
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        const int side = std::min(size.width(), size.height());
        // The scale becomes the pixmap's device pixel ratio, so a 16-pixel request at scale 2
        // renders 32 device pixels.
        return Symbols::pixmap(m_name, side, colorFor(color(), mode), scale);
    }

    // The clone keeps the tone pointer, so copies of the icon follow appearance changes too.
    QIconEngine* clone() const override { return new SymbolEngine(m_name, m_color, m_tone); }
    QString key() const override { return QStringLiteral("ovra-symbol"); }
    QString iconName() override { return m_name; }
    // Never null: even an unknown name draws the generic mark.
    bool isNull() override { return false; }

private:
    // A tone is asked at every drawing, so the icon follows the appearance.
    QColor color() const { return m_tone ? m_tone() : m_color; }

    QString m_name;
    QColor m_color;
    QColor (*m_tone)() = nullptr;
};

// A symbol is one colour over transparency: a mask, which a style may draw in
// another colour where its plate needs one (a checked button).
QIcon maskIcon(SymbolEngine* engine)
{
    QIcon made(engine);
    made.setIsMask(true);
    return made;
}

} // namespace

QIcon icon(const QString& name, const QColor& color)
{
    return maskIcon(new SymbolEngine(name, color));
}

QIcon icon(const QString& name, QColor (*tone)())
{
    // The tone is called once here for the initial colour and so must not be null; the engine
    // calls it again at every draw.
    return maskIcon(new SymbolEngine(name, tone(), tone));
}

QPixmap pixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio)
{
    // A non-positive ratio is treated as 1. The device size is rounded: 20 at ratio 1.25 gives 25
    // device pixels, which the pixmap reports as 20 logical.
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QPixmap result = cachedPixmap(name, int(std::lround(size * ratio)), color);
    result.setDevicePixelRatio(ratio);
    return result;
}

void showOn(QLabel* label, const QString& name, int size, QColor (*tone)())
{
    // The label is captured by pointer, and the connection uses the label as its context, so Qt
    // drops the connection when the label is destroyed.
    const auto show = [label, name, size, tone] {
        label->setPixmap(pixmap(name, size, tone(), label->devicePixelRatioF()));
    };
    show();
    // Without a notifier the label is drawn once and never redrawn.
    if (ThemeNotifier* notifier = Theme::notifier())
        QObject::connect(notifier, &ThemeNotifier::appearanceChanged, label, show);
}

void paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color)
{
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0) return;
    // The smaller side is centred in the rect: a 40 × 20 rect at the origin gives a 20 × 20 square
    // starting at x 10.
    const QRectF square(rect.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The device scale times any scaling the painter already applies.
    const QTransform& transform = painter.worldTransform();
    // The determinant is the transform's area scale and its square root the linear scale: ratio 2
    // under a 1.5 scale gives 3, so a 16-unit side renders 48 device pixels.
    const qreal scale = ratio * std::sqrt(std::abs(transform.determinant()));
    // Rounded up, so the pixmap is never smaller than the area it covers.
    const QPixmap image = cachedPixmap(name, int(std::ceil(side * scale)), color);
    // Save and restore keep the render hint from leaking into the caller's painter state.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The whole pixmap is drawn into the logical square, and smooth transformation handles any
    // remaining fractional scaling.
    painter.drawPixmap(square, image, QRectF(image.rect()));
    painter.restore();
}

void preload()
{
    std::optional<QFuture<std::shared_ptr<const Sources>>>& future = sourcesFuture();
    // Starts the reading at most once; later calls from here, sources(), isLoaded or whenLoaded
    // return at once.
    if (future) return;
    // The answer comes through a promise of our own, not the task's future:
    // waiting for a task's future while the task is still queued runs it on the
    // waiting thread, and the first paint waits for it on the GUI thread, which
    // must not read the theme's files.
    auto read = std::make_shared<QPromise<std::shared_ptr<const Sources>>>();
    read->start();
    future = read->future();
    // Ahead of any picture already waiting: a paint may be waiting for it.
    (void)background::run(
        background::Pool::thumbnails,
        [read, paths = QIcon::themeSearchPaths()] {
            read->addResult(std::make_shared<const Sources>(readSources(paths)));
            read->finish();
        },
        std::numeric_limits<int>::max());
    // The reading uses Qt's picture plugins: it must be over before the
    // application that loaded them goes.
    qAddPostRoutine([] {
        if (sourcesFuture()) sourcesFuture()->waitForFinished();
    });
}

bool isLoaded()
{
    preload();
    // Never blocks: it reports false while the pool thread is still reading, which includes right
    // after this call started it.
    return sourcesFuture()->isFinished();
}

void whenLoaded(QObject* owner, std::function<void()> loaded)
{
    preload();
    // The Sources result itself is ignored; callers reach the table later through resolve, which
    // by then no longer waits.
    background::then(
        *sourcesFuture(), owner,
        [loaded = std::move(loaded)](const std::shared_ptr<const Sources>&) { loaded(); });
}

bool isKnown(const QString& name)
{
    // Only checks the mapping table; it neither starts nor waits for the reading.
    return mappings().contains(name);
}

QString themeFile(const QString& name)
{
    // Blocks on first use until the reading finishes; the result is empty both for our drawings
    // and for names with no mapping.
    return resolve(name).themeFile;
}

} // namespace ovra::Symbols
