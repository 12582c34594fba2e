/*
 * Builds the card that shows one duplicate group: a header with the kept file's name, a summary
 * and a trash button, above a strip of tiles that scrolls sideways, one tile per file. setGroup
 * matches the tile count to the group's files, reusing tiles in order, and gives each tile its
 * file, its keep flag and a short path from distinguishingPaths. Tiles turn a delayed click,
 * Return or Space, double-click, menu and drag into keepAsked, previewAsked and revealAsked. The
 * card passes keep to OnKeep with the file's path, preview and reveal to AppState, and the button
 * to OnTrash. Nothing on the card changes until setGroup is called again.
 */
#include "DuplicateGroupCard.h"
#include "library/AppState.h"
#include "library/FileItem.h"
#include "library/Fmt.h"
#include "library/Location.h"
#include "ui/ElidingLabel.h"
#include "ui/FileActions.h"
#include "ui/FocusRing.h"
#include "ui/KeyMenu.h"
#include "ui/PathText.h"
#include "ui/ScrollBarStyle.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"
#include "ui/ThumbnailView.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleHints>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace ovra {

namespace {

// Components every tile shows: the folder and the file's name.
constexpr qsizetype kShortestTail = 2;

constexpr int kTilePadding = 8;
constexpr int kTileRadius = 12;
constexpr int kCardRadius = 16;
constexpr int kCardPadding = 16;

} // namespace

DuplicateTile::DuplicateTile(const FileItem& file, QWidget* parent)
    : QWidget(parent)
    , m_file(file)
{
    // Every tile is the thumbnail width plus the 8-pixel padding on both sides, so kWidth plus 16,
    // and all tiles in the strip are equally wide.
    setFixedWidth(kWidth + 2 * kTilePadding);
    setToolTip(QStringLiteral("Click to keep this copy · double-click to preview"));
    // Tab reaches each copy: Return or Space keeps it, the menu key offers
    // its menu.
    setFocusPolicy(Qt::TabFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kTilePadding, kTilePadding, kTilePadding, kTilePadding);
    layout->setSpacing(6);
    m_thumbnail = new ThumbnailView(this);
    m_thumbnail->setCornerRadius(8);
    m_thumbnail->setFixedSize(kWidth, kThumbnailHeight);
    // The thumbnail lets mouse events through, so presses reach this tile's handlers, which
    // separate click, double-click and drag.
    m_thumbnail->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_thumbnail);
    // The badge is a child of the thumbnail, outside any layout, so it sits over the thumbnail's
    // top-left corner at 6,6.
    m_badge = new QLabel(m_thumbnail);
    m_badge->setTextFormat(Qt::PlainText);
    m_badge->setFont(Theme::font(10, QFont::Bold));
    m_badge->move(6, 6);
    m_path = new ElidingLabel(this);
    // The part that tells copies apart may be at either end: the folder where
    // names agree, the name where folders agree.
    m_path->setElideMode(Qt::ElideMiddle);
    m_path->setFont(Theme::font(11));
    m_path->setHintCap(kWidth);
    layout->addWidget(m_path);
    m_detail = new ElidingLabel(this);
    m_detail->setFont(Theme::font(10));
    Theme::setTextTone(m_detail, &Theme::secondary);
    m_detail->setHintCap(kWidth);
    layout->addWidget(m_detail);
    // The labels also let the mouse through, so a press anywhere on the tile counts for the tile.
    for (QWidget* child : {static_cast<QWidget*>(m_path), static_cast<QWidget*>(m_detail)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);

    // A click keeps this copy only once a double click can no longer follow.
    m_clickTimer.setSingleShot(true);
    // A second click inside this interval arrives as a double-click, which stops the timer before
    // keepAsked can fire.
    m_clickTimer.setInterval(QApplication::styleHints()->mouseDoubleClickInterval());
    connect(&m_clickTimer, &QTimer::timeout, this, &DuplicateTile::keepAsked);
}

void DuplicateTile::show(const FileItem& file, bool isKeeper, bool isSimilar,
                         const QString& pathText)
{
    // The same copy kept or let go, not a tile taken over by another file.
    const bool keeperChanged = m_filled && isKeeper != m_isKeeper && file.path == m_file.path;
    // m_filled is set only after keeperChanged is worked out, so the first fill of a tile has
    // nothing to compare with and raises no accessibility event.
    m_filled = true;
    m_file = file;
    m_isKeeper = isKeeper;
    m_isSimilar = isSimilar;
    m_thumbnail->setItem(file);
    m_badge->setText(badgeText());
    // The keeper's badge is solid green; every other copy gets red at 85% opacity.
    const QColor badge = isKeeper ? Theme::green() : withAlpha(Theme::red(), 0.85);
    // HexArgb keeps the alpha of the red in the style sheet colour; a plain #rrggbb name would
    // drop it.
    m_badge->setStyleSheet(
        QStringLiteral("QLabel { color: white; background: %1; border-radius: 8px;"
                       " padding: 3px 7px; }")
            .arg(badge.name(QColor::HexArgb)));
    // The badge has no layout to size it, so it is resized to its text each time it changes
    // between Keep and Trash.
    m_badge->adjustSize();
    m_pathText = pathText;
    m_path->setText(m_pathText);
    m_detail->setText(detailText());
    setAccessibleName(m_file.displayTitle());
    setAccessibleDescription(badgeText() + QStringLiteral(" · ") + m_pathText +
                             QStringLiteral(" · ") + detailText());
    if (keeperChanged) {
        // A screen reader hears the copy kept (or no longer kept) as the
        // choice changes, not only when it reads the copy again.
        QAccessible::State checked;
        checked.checked = true;
        QAccessibleStateChangeEvent change(this, checked);
        QAccessible::updateAccessibility(&change);
    }
    update();
}

QString DuplicateTile::badgeText() const
{
    return m_isKeeper ? QStringLiteral("Keep") : QStringLiteral("Trash");
}

QStringList distinguishingPaths(const QStringList& paths, const QString& home)
{
    QList<QStringList> parts;
    for (const QString& path : paths)
        parts.append(tildePath(path, home).split(u'/'));
    // Two paths agree on their last `count` components.
    const auto sameTail = [](const QStringList& a, const QStringList& b, qsizetype count) {
        // A path shorter than count shares the tail only if both paths are wholly equal, so two
        // identical paths keep sharing and each ends up shown whole.
        if (a.size() < count || b.size() < count) return a.size() == b.size() && a == b;
        for (qsizetype i = 1; i <= count; ++i)
            if (a[a.size() - i] != b[b.size() - i]) return false;
        return true;
    };
    QStringList texts;
    // Example: component lists [x, y, Photos, 2020, a.jpg] and [x, y, Backup, 2020, a.jpg]; count
    // starts at 2, the last two components match so it grows to 3, where they differ; 3 is below 5
    // − 1, so the text is …/Photos/2020/a.jpg.
    for (qsizetype p = 0; p < parts.size(); ++p) {
        const QStringList& mine = parts[p];
        // At least the folder and the name: a bare name says nothing of where.
        qsizetype count = std::min<qsizetype>(kShortestTail, mine.size());
        for (; count < mine.size(); ++count) {
            bool isShared = false;
            for (qsizetype q = 0; q < parts.size() && !isShared; ++q)
                isShared = q != p && sameTail(mine, parts[q], count);
            if (!isShared) break;
        }
        // Only "~" or the root would be cut: the whole path says it as briefly.
        if (count >= mine.size() - 1)
            texts.append(mine.join(u'/'));
        else
            texts.append(QStringLiteral("…/") + mine.mid(mine.size() - count).join(u'/'));
    }
    return texts;
}

QString DuplicateTile::pathText() const
{
    return m_pathText;
}

QString DuplicateTile::detailText() const
{
    const QString size = Fmt::bytes(m_file.size);
    // Similar photos with a known width show their pixel size, with a missing height shown as 0;
    // other files show the size and the creation date, or the modification date when none is
    // known.
    if (m_isSimilar && m_file.pixelWidth)
        return QStringLiteral("%1×%2 · %3")
            .arg(*m_file.pixelWidth)
            .arg(m_file.pixelHeight.value_or(0))
            .arg(size);
    return size + QStringLiteral(" · ") + Fmt::date(m_file.created.value_or(m_file.modified));
}

void DuplicateTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 0.75 inset is half the keeper's 1.5-pixel pen, so its stroke stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath path;
    path.addRoundedRect(box, kTileRadius, kTileRadius);
    painter.fillPath(path, m_isKeeper ? withAlpha(Theme::green(), 0.08) : Theme::fill());
    if (m_isKeeper) painter.strokePath(path, QPen(Theme::green(), 1.5));
    if (FocusRing::shows(this)) FocusRing::paint(painter, QRectF(rect()), FocusRing::kRadius);
}

void DuplicateTile::mousePressEvent(QMouseEvent* event)
{
    // Only the left button starts the tracking that becomes a click or a drag.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressed = true;
    m_pressPosition = event->position().toPoint();
}

void DuplicateTile::mouseMoveEvent(QMouseEvent* event)
{
    // A drag begins only while the left button is held and the pointer has moved at least the
    // system drag distance, measured as a Manhattan length.
    if (!m_pressed || (event->position().toPoint() - m_pressPosition).manhattanLength() <
                          QApplication::startDragDistance())
        return;
    // Clearing m_pressed stops the coming release from starting the keep timer, and stopping the
    // timer drops a keep still pending from an earlier click.
    m_pressed = false;
    m_clickTimer.stop();
    // Out of the app a file is offered as a copy only, so nothing can move it away.
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(m_file.path)});
    data->setText(m_file.path);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // exec runs its own event loop until the drop is done or cancelled.
    drag->exec(Qt::CopyAction);
}

void DuplicateTile::mouseReleaseEvent(QMouseEvent* event)
{
    // The keep timer starts only for a left press made on this tile and released inside it, so
    // dragging off before release keeps nothing.
    if (event->button() == Qt::LeftButton && m_pressed &&
        rect().contains(event->position().toPoint()))
        m_clickTimer.start();
    m_pressed = false;
}

void DuplicateTile::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    // Stopping the timer drops the keep that the first click of the pair had started; clearing
    // m_pressed keeps the release that follows from starting it again.
    m_clickTimer.stop();
    m_pressed = false;
    emit previewAsked();
}

void DuplicateTile::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    const auto ink = &Theme::primary;
    menu.addAction(Symbols::icon(QStringLiteral("checkmark.circle"), ink),
                   QStringLiteral("Keep This Copy"), this, &DuplicateTile::keepAsked);
    menu.addAction(Symbols::icon(QStringLiteral("eye"), ink), QStringLiteral("Preview"), this,
                   &DuplicateTile::previewAsked);
    menu.addAction(Symbols::icon(QStringLiteral("folder"), ink), QStringLiteral("Show in Folder"),
                   this, &DuplicateTile::revealAsked);
    // A menu opened from the keys appears at the tile's centre with its first item chosen; one
    // opened by the mouse appears at the pointer.
    const bool byKeys = event->reason() == QContextMenuEvent::Keyboard;
    if (byKeys) KeyMenu::startAtFirstItemOnceShown(&menu);
    menu.exec(byKeys ? mapToGlobal(rect().center()) : event->globalPos());
}

void DuplicateTile::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // From the keys the keep is immediate: no double-click can follow, so no timer is needed.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        emit keepAsked();
        return;
    }
    // The menu key and Shift+F10 open the same menu, marked as keyboard-opened.
    if (key == Qt::Key_Menu || (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, rect().center(),
                               mapToGlobal(rect().center()));
        contextMenuEvent(&menu);
        return;
    }
    QWidget::keyPressEvent(event);
}

void DuplicateTile::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Repaints so the focus ring drawn in paintEvent appears or goes.
    update();
}

void DuplicateTile::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

DuplicateGroupCard::DuplicateGroupCard(AppState* state, bool isSimilar, OnKeep onKeep,
                                       OnTrash onTrash, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_isSimilar(isSimilar)
    , m_onKeep(std::move(onKeep))
    , m_onTrash(std::move(onTrash))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    m_name = new ElidingLabel(this);
    m_name->setElideMode(Qt::ElideMiddle);
    m_name->setFont(Theme::font(13, QFont::Medium));
    m_name->setHintCap(520);
    titles->addWidget(m_name);
    m_summary = new QLabel(this);
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setFont(Theme::font(11));
    m_summary->setWordWrap(true);
    Theme::setTextTone(m_summary, &Theme::secondary);
    titles->addWidget(m_summary);
    header->addLayout(titles, 1);
    m_trashButton = new QPushButton(this);
    m_trashButton->setFont(Theme::font(12));
    m_trashButton->setIcon(Symbols::icon(QStringLiteral("trash"), &Theme::primary));
    // The callbacks may be empty and are checked before each call.
    connect(m_trashButton, &QPushButton::clicked, this, [this] {
        if (m_onTrash) m_onTrash();
    });
    header->addWidget(m_trashButton, 0, Qt::AlignVCenter);
    column->addLayout(header);

    auto* scroller = new QScrollArea(this);
    // Its copies take the keys, and the strip scrolls to the one that has them.
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBarStyle::apply(scroller);
    scroller->setWidgetResizable(true);
    // The strip lies on the card: nothing of the scroll area paints over it.
    QPalette clear = scroller->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    scroller->setPalette(clear);
    scroller->viewport()->setPalette(clear);
    scroller->viewport()->setAutoFillBackground(false);
    // After setWidget the scroll area owns the strip.
    auto* strip = new QWidget;
    strip->setPalette(clear);
    strip->setAutoFillBackground(false);
    m_strip = new QHBoxLayout(strip);
    m_strip->setContentsMargins(2, 2, 2, 2);
    m_strip->setSpacing(12);
    // The stretch stays last: tiles are inserted at index m_tiles.size(), before it, so they stay
    // packed to the left in file order.
    m_strip->addStretch(1);
    scroller->setWidget(strip);
    column->addWidget(scroller);
}

void DuplicateGroupCard::setGroup(const DuplicateGroup& group)
{
    m_group = group;
    // Tiles follow the files: reused in order, made or dropped as the count changes.
    while (m_tiles.size() > m_group.files.size())
        delete m_tiles.takeLast();
    while (m_tiles.size() < m_group.files.size()) {
        auto* tile = new DuplicateTile(m_group.files[m_tiles.size()]);
        m_strip->insertWidget(int(m_tiles.size()), tile);
        // Each lambda reads tile->file() when the signal arrives, so a reused tile reports the
        // file it shows now, not the one it was made with.
        connect(tile, &DuplicateTile::keepAsked, this, [this, tile] {
            if (m_onKeep) m_onKeep(tile->file().path);
        });
        connect(tile, &DuplicateTile::previewAsked, this, [this, tile] {
            // The preview gets the group's whole current file list along with the chosen file.
            if (m_state) m_state->preview(tile->file(), m_group.files);
        });
        connect(tile, &DuplicateTile::revealAsked, this, [this, tile] {
            if (m_state) FileActions::reveal(*m_state, {tile->file()});
        });
        m_tiles.append(tile);
    }
    // An empty group has no keeper path, so no tile is marked to keep.
    const QString kept = m_group.files.isEmpty() ? QString() : m_group.keeper().path;
    int tallest = 0;
    QStringList paths;
    for (const FileItem& file : std::as_const(m_group.files))
        paths.append(file.path);
    // distinguishingPaths answers one text per path in the same order, so texts[i] belongs to tile
    // i.
    const QStringList texts = distinguishingPaths(paths, Location::home());
    for (qsizetype i = 0; i < m_tiles.size(); ++i) {
        m_tiles[i]->show(m_group.files[i], m_group.files[i].path == kept, m_isSimilar, texts[i]);
        tallest = std::max(tallest, m_tiles[i]->sizeHint().height());
    }
    // The strip is as tall as the tallest tile plus its 2-pixel top and bottom margins, with 14
    // pixels more below.
    if (auto* scroller = findChild<QScrollArea*>()) scroller->setFixedHeight(tallest + 4 + 14);
    m_name->setText(keeperName());
    m_summary->setText(summaryText());
    // The styles draw the icon flush against the label; a blank keeps them apart.
    // The blank keeps the text clear of the symbol; a screen reader reads the words alone.
    m_trashButton->setText(u' ' + trashButtonText());
    // Named with its group, since every group's button reads the same.
    m_trashButton->setAccessibleName(trashButtonText() + QStringLiteral(" of ") +
                                     singleLine(keeperName()));
}

QString DuplicateGroupCard::keeperName() const
{
    return m_group.files.isEmpty() ? QString() : m_group.keeper().name;
}

QString DuplicateGroupCard::summaryText() const
{
    // For example, three exact copies read "3 identical copies · " followed by the bytes from
    // reclaimable() and "can be freed".
    return QStringLiteral("%1 %2 · %3 can be freed")
        .arg(m_group.files.size())
        .arg(m_isSimilar ? QStringLiteral("similar photos") : QStringLiteral("identical copies"))
        .arg(Fmt::bytes(m_group.reclaimable()));
}

QString DuplicateGroupCard::trashButtonText() const
{
    // The number is the count of the group's extras(), whatever size the group is.
    return QStringLiteral("Keep 1, Trash %1").arg(m_group.extras().size());
}

void DuplicateGroupCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The 0.5 inset is half the 1-pixel pen, so the card's border stays inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
    painter.fillPath(path, Theme::card());
    painter.strokePath(path, QPen(Theme::line(), 1));
}

} // namespace ovra
