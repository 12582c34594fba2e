/*
 * The home page: a scrolling column with a header (greeting, file summary, Refresh), a Library
 * grid of category cards, the cleanup and sources sections when the context can make them, a
 * Folders grid of pinned and standard folders ending in an add card, and shelves of recent files.
 * It fills from the library store's collections, the app state's pinned list and a background read
 * of the standard folders, and refills each part when its signal fires. Shelves reuse their
 * GalleryCards and keep the keyboard's current file in AppState as both the focused item and the
 * only selected file. HomeView orders Tab by where each stop stands on the page, not by creation
 * order.
 */
#include "HomeView.h"
#include "ui/FocusRing.h"

#include "AddFolderCard.h"
#include "BrowserModel.h"
#include "CollectionView.h"
#include "FileInteractions.h"
#include "FolderCard.h"
#include "FolderItemCard.h"
#include "GalleryCard.h"
#include "library/AppState.h"
#include "library/Fmt.h"
#include "library/LibraryStore.h"
#include "platform/Background.h"
#include "ui/PathText.h"
#include "ui/ScrollBarStyle.h"
#include "ui/SectionTitle.h"
#include "ui/StandardFolders.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

namespace ovra {

namespace {

constexpr int kColumnSpacing = 34;
constexpr int kTopInset = 28;
constexpr int kBottomInset = 40;
constexpr int kSectionSpacing = 16;
// The narrowest a grid column may be: a grid gets one more column only once every column can be at
// least this wide.
constexpr int kGridMinimumColumn = 240;
constexpr int kGridSpacing = 22;
constexpr int kGreetingSize = 28;
constexpr int kSummarySize = 12;
constexpr int kButtonTextSize = 12;
constexpr int kButtonHeight = 30;
constexpr int kButtonPadX = 12;
constexpr int kButtonRadius = 10;
constexpr int kSeeAllSize = 12;
constexpr int kSeeAllArrow = 10;
constexpr int kSeeAllGap = 4;
constexpr int kShelfSpacing = 22;
// The room the shelf's strip gives up for its cards' shadows, taken from the gap between a shelf's
// title and its strip: 16 − 10 leaves 6.
constexpr int kShelfBleed = 10;
// How many of a category's files its Library card shows as previews.
constexpr int kPreviewCount = 3;

// The columns of the home view's grids: as many of at least the minimum width
// as fit, sharing the width; each row as tall as its tallest tile.
class AdaptiveGrid : public QLayout {
public:
    explicit AdaptiveGrid(QWidget* parent)
        : QLayout(parent)
    {
        setContentsMargins(0, 0, 0, 0);
    }
    // The layout owns the items handed to it and deletes them with itself.
    ~AdaptiveGrid() override { qDeleteAll(m_items); }

    void addItem(QLayoutItem* item) override { m_items.append(item); }
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override
    {
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    // Runs the same arrangement as setGeometry but places nothing, so the height asked for matches
    // the one later used.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override
    {
        // A single column at the minimum width; the real height comes from heightForWidth.
        return {kGridMinimumColumn, heightForWidth(kGridMinimumColumn)};
    }
    // At least one column wide; height is left to heightForWidth.
    QSize minimumSize() const override { return {kGridMinimumColumn, 0}; }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

private:
    int arrange(const QRect& rect, bool place) const
    {
        // Fits as many minimum columns, with spacing between them, as the width allows, never
        // fewer than one. At width 500: (500 + 22) / 262 = 1 column; at 524: 546 / 262 = 2
        // columns, each (524 − 22) / 2 = 251 wide.
        const int columns =
            std::max(1, (rect.width() + kGridSpacing) / (kGridMinimumColumn + kGridSpacing));
        // Kept fractional so each tile's left edge is worked out from the exact width and
        // truncated once, rather than the rounding piling up along the row.
        const double columnWidth = (rect.width() - kGridSpacing * (columns - 1)) / double(columns);
        int y = rect.top();
        for (qsizetype start = 0; start < m_items.size(); start += columns) {
            int rowHeight = 0;
            const qsizetype end = std::min<qsizetype>(start + columns, m_items.size());
            for (qsizetype i = start; i < end; ++i)
                rowHeight = std::max(rowHeight, m_items[i]->sizeHint().height());
            if (place) {
                for (qsizetype i = start; i < end; ++i) {
                    const double x = rect.left() + (i - start) * (columnWidth + kGridSpacing);
                    m_items[i]->setGeometry(QRect(int(x), y, int(columnWidth), rowHeight));
                }
            }
            y += rowHeight + kGridSpacing;
        }
        // The spacing added after the last row is taken back; with no items the grid asks for no
        // height.
        return m_items.isEmpty() ? 0 : y - rect.top() - kGridSpacing;
    }

    QList<QLayoutItem*> m_items;
};

// The header's Refresh button: a symbol and a word on a rounded plate.
class PlateButton : public QAbstractButton {
public:
    PlateButton(const QString& title, const QString& symbol, QWidget* parent)
        : QAbstractButton(parent)
        , m_symbol(symbol)
    {
        setText(title);
        setFont(Theme::font(kButtonTextSize));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const int width = QFontMetrics(font()).horizontalAdvance(text());
        // Text width, plus a symbol as wide as the text size, the 6-pixel gap before the text and
        // the padding on both sides.
        return {width + kButtonTextSize + 6 + 2 * kButtonPadX, kButtonHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by half a pixel so the 1-pixel border falls on whole pixels instead of blurring
        // across two.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(Theme::line(), 1));
        painter.setBrush(Theme::card());
        painter.drawRoundedRect(area, kButtonRadius, kButtonRadius);
        const QColor colour = isDown() ? Theme::primary() : Theme::secondary();
        // A square symbol, its side the text size, at the left padding and centred vertically.
        const QRectF symbol(kButtonPadX, (height() - kButtonTextSize) / 2.0, kButtonTextSize,
                            kButtonTextSize);
        Symbols::paint(painter, m_symbol, symbol, colour);
        painter.setPen(colour);
        // The text begins 6 pixels past the symbol; the rectangle runs past the right edge, which
        // left alignment makes harmless.
        painter.drawText(QRectF(symbol.right() + 6, 0, width(), height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
        // The ring shows only when FocusRing::shows says so for this button.
        if (FocusRing::shows(this)) FocusRing::paint(painter, QRectF(rect()), FocusRing::kRadius);
    }

private:
    QString m_symbol;
};

// "See all" with an arrow after it, in the secondary colour, on no plate.
class SeeAllButton : public QAbstractButton {
public:
    explicit SeeAllButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(QObject::tr("See all"));
        setFont(Theme::font(kSeeAllSize));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // Text, gap and arrow side by side; as tall as one line of the font.
        return {metrics.horizontalAdvance(text()) + kSeeAllGap + kSeeAllArrow, metrics.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour = isDown() ? Theme::primary() : Theme::secondary();
        painter.setPen(colour);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
        // The arrow is pinned to the right edge, so it follows the text only because sizeHint left
        // exactly the gap before it.
        const QRectF arrow(width() - kSeeAllArrow, (height() - kSeeAllArrow) / 2.0, kSeeAllArrow,
                           kSeeAllArrow);
        Symbols::paint(painter, QStringLiteral("arrow.right"), arrow, colour);
        if (FocusRing::shows(this)) FocusRing::paint(painter, QRectF(rect()), FocusRing::kRadius);
    }
};

// Plain text so that a file or folder name is never read as markup; the tone is passed as a Theme
// function such as &Theme::primary.
QLabel* plainLabel(const QString& text, const QFont& font, QColor (*tone)(), QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    Theme::setTextTone(label, tone);
    return label;
}

// A title above its content, kSectionSpacing apart, with no margins of its own.
QWidget* section(SectionTitle* title, QWidget* content, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSectionSpacing);
    column->addWidget(title);
    column->addWidget(content);
    return box;
}

} // namespace

// Hours 5 to 11 are morning and 12 to 16 afternoon; every other hour, 17 to 23 and 0 to 4 alike,
// gets the evening greeting, so 4 a.m. reads "Good evening".
QString homeGreeting(int hour)
{
    if (hour >= 5 && hour <= 11) return QStringLiteral("Good morning");
    if (hour >= 12 && hour <= 16) return QStringLiteral("Good afternoon");
    return QStringLiteral("Good evening");
}

// Adds the counts and byte sizes of the library categories present in `collections`; absent
// categories add nothing. With only images loaded, at 1 file, the line reads "1 file · <size>
// across your computer"; a loaded category with no files still gives "0 files".
QString homeSummaryLine(const QHash<SidebarItem, SpotlightResult>& collections)
{
    qint64 count = 0;
    qint64 size = 0;
    bool anyLoaded = false;
    for (FileCategory category : kLibraryCategories) {
        const auto found = collections.constFind(SidebarItem::category(category));
        if (found == collections.cend()) continue;
        anyLoaded = true;
        count += found->totalCount;
        size += found->totalSize;
    }
    // No category loaded yet, as at startup: a waiting line instead of a zero count.
    if (!anyLoaded) return QStringLiteral("Taking stock of everything on your computer…");
    return QLocale().toString(count) +
           (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files")) +
           QStringLiteral(" · ") + Fmt::bytes(size) + QStringLiteral(" across your computer");
}

// Pinned folders first, in pinned order, named by displayName with the folder symbol, then the
// standard folders as given; nothing is merged, so a folder in both lists appears twice.
QList<Location> homeFolders(const QStringList& pinned, const QList<Location>& standardFolders)
{
    QList<Location> folders;
    for (const QString& path : pinned)
        folders.append({path, displayName(path), QStringLiteral("folder")});
    folders.append(standardFolders);
    return folders;
}

QColor homeFolderTint(qsizetype position)
{
    const auto& pastels = Theme::pastels();
    // Offset by one, so position 0 takes the second pastel; with n pastels, position n − 1 wraps
    // to the first. The pastel list must not be empty.
    return pastels[size_t(position + 1) % pastels.size()];
}

// The shelf's strip of cards: the stop that holds the keys for its shelf.
class Shelf::Strip : public QScrollArea {
public:
    explicit Strip(Shelf* shelf)
        : QScrollArea(shelf)
        , m_shelf(shelf)
    {
        // Tab reaches the strip but a click does not focus it.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Keys it does not take (up and down among them) go on to the page,
        // which scrolls.
        event->setAccepted(m_shelf->takeKey(*event));
    }
    // Focus arrives first, then the shelf picks a current card and shows its ring.
    void focusInEvent(QFocusEvent* event) override
    {
        QScrollArea::focusInEvent(event);
        m_shelf->keysCame();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QScrollArea::focusOutEvent(event);
        // The strip no longer has focus by now, so followFocus clears every card's ring.
        m_shelf->followFocus();
    }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        // Only the keyboard's menu key opens the current card's menu here; a mouse right click
        // goes on to the base class.
        if (event->reason() == QContextMenuEvent::Keyboard)
            m_shelf->showMenuOfCurrent();
        else
            QScrollArea::contextMenuEvent(event);
    }

private:
    Shelf* m_shelf;
};

// Starts hidden; show() makes it visible once a result brings files.
Shelf::Shelf(const AppContext& context, QString title, SidebarItem item, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_item(std::move(item))
    , m_title(new SectionTitle(title, std::nullopt, false, this))
    , m_strip(new QWidget)
    , m_scroll(new Strip(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSectionSpacing - kShelfBleed);
    // The strip, not the shelf, is the Tab stop, so it carries the shelf's title for assistive
    // tools.
    m_scroll->setAccessibleName(title);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(m_title);
    header->addStretch(1);
    auto* seeAll = new SeeAllButton(this);
    // Every shelf has one: the reader hears which section this one opens.
    seeAll->setAccessibleName(tr("See all %1").arg(m_item.title()));
    // The state pointer and a copy of the item are captured, so the See all handler does not reach
    // through `this`.
    AppState* state = m_context.state;
    const SidebarItem shelfItem = m_item;
    connect(seeAll, &QAbstractButton::clicked, this,
            [state, shelfItem] { state->setSelection(shelfItem); });
    header->addWidget(seeAll);
    column->addLayout(header);

    const QMargins shadow = GalleryCard::shadowMargins();
    auto* row = new QHBoxLayout(m_strip);
    row->setContentsMargins(2, 0, 2, 0);
    // Each card widget already carries its shadow's margins, so these are taken from the gap to
    // leave about kShelfSpacing between the visible cards; a negative result is clamped to 0.
    row->setSpacing(std::max(0, kShelfSpacing - shadow.left() - shadow.right()));
    // Cards are inserted before this stretch, so they pack to the left.
    row->addStretch(1);
    m_strip->setAutoFillBackground(false);
    m_scroll->setWidget(m_strip);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // No scroll bars: the strip scrolls only by makeCurrent bringing a card into view.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll);

    connect(state, &AppState::selectedFilesChanged, this, &Shelf::followSelection);
    connect(state, &AppState::focusedItemChanged, this, &Shelf::followFocus);
    connect(state, &AppState::cardSizeChanged, this, &Shelf::followCardSize);
    // Stays hidden until show() brings files; the hide must come after the widgets are built and
    // laid out.
    hide();
}

QWidget* Shelf::strip() const
{
    // Returns the scroll area, the widget that takes focus, rather than the inner row widget that
    // holds the cards.
    return m_scroll;
}

void Shelf::show(const std::optional<SpotlightResult>& result)
{
    // Nothing to show: hidden, and the remembered items cleared so that the next result rebuilds
    // the cards even if it matches the old one.
    if (!result || result->items.isEmpty()) {
        setVisible(false);
        m_items.clear();
        return;
    }
    // The total count is updated even when the shown items are unchanged.
    m_title->setCount(result->totalCount);
    const QList<FileItem> items = result->items.mid(0, kShownItems);
    setVisible(true);
    // Same items as last time: the cards, their size, selection and rings are left as they are.
    if (items == m_items) return;
    m_items = items;
    auto* row = static_cast<QHBoxLayout*>(m_strip->layout());
    FileInteractions* interactions = m_context.interactions;
    AppState* state = m_context.state;
    // The pool of cards only grows; cards past the item count are hidden below rather than
    // deleted.
    while (m_cards.size() < m_items.size()) {
        auto* card = new GalleryCard(m_context, m_strip);
        connect(card, &GalleryCard::clicked, this,
                [state](const FileItem& item, Qt::KeyboardModifiers modifiers) {
                    state->select(item, modifiers);
                });
        // The shelf's items are the list: previews and playback stay within them.
        connect(card, &GalleryCard::doubleClicked, this,
                [this, interactions](const FileItem& item) {
                    // m_items is read when the double click arrives, so it is the list shown at
                    // that moment.
                    if (interactions) interactions->open(item, m_items);
                });
        connect(card, &GalleryCard::contextMenuRequested, this,
                [this, interactions](const FileItem& item, const QPoint& at) {
                    if (interactions) interactions->showContextMenu(item, m_items, at);
                });
        connect(card, &GalleryCard::dragRequested, this,
                [this, interactions, card](const FileItem& item) {
                    if (interactions) interactions->startDrag(item, m_items, card);
                });
        // Inserted at the card count, which places it just before the trailing stretch.
        row->insertWidget(int(m_cards.size()), card);
        m_cards.append(card);
    }
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        const bool used = i < m_items.size();
        if (used) m_cards[i]->setItem(m_items[i]);
        m_cards[i]->setVisible(used);
    }
    // Size first, since it fixes each card and the strip's height; then selection and the focus
    // ring for the new items.
    followCardSize();
    followSelection();
    followFocus();
}

std::optional<int> Shelf::currentIndex() const
{
    // The current card is the one whose path matches AppState's focused item; a focused file
    // outside this shelf gives none.
    const std::optional<FileItem> focused = m_context.state->focusedItem();
    if (!focused) return std::nullopt;
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (m_items[i].path == focused->path) return int(i);
    return std::nullopt;
}

// The current card shows the ring while the strip holds the keys.
void Shelf::followFocus()
{
    // The ring shows only while the strip itself has focus; otherwise every card loses it.
    const std::optional<int> current = m_scroll->hasFocus() ? currentIndex() : std::nullopt;
    for (qsizetype i = 0; i < m_cards.size(); ++i)
        m_cards[i]->setFocused(current == i);
}

// Returns whether the key was used; a false return lets the key go on to the page.
bool Shelf::takeKey(const QKeyEvent& event)
{
    if (m_items.isEmpty()) return false;
    if (opensMenu(event)) {
        showMenuOfCurrent();
        return true;
    }
    const int key = event.key();
    const std::optional<int> current = currentIndex();
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Space, Return or Enter with no current card on this shelf are not taken.
        if (!current) return false;
        // The shelf's items are the list, as for a double click.
        const FileItem item = m_items[*current];
        if (key == Qt::Key_Space)
            m_context.state->preview(item, m_items);
        else if (m_context.interactions)
            m_context.interactions->open(item, m_items);
        return true;
    }
    const std::optional<ArrowKey> arrow = arrowKey(key);
    // Only left, right, Home and End move along the shelf; other keys, up and down among them, are
    // not taken.
    if (arrow != ArrowKey::left && arrow != ArrowKey::right && arrow != ArrowKey::home &&
        arrow != ArrowKey::end)
        return false;
    const std::optional<int> target = arrowTarget(*arrow, int(m_items.size()), current, 1);
    // No card to move to: the key goes on to the page.
    if (!target) return false;
    makeCurrent(*target);
    announceCurrent();
    return true;
}

// Keys that come into the strip land on a card: the one current before, else
// the first.
void Shelf::keysCame()
{
    // A card already current is kept, else the first becomes current.
    if (!currentIndex() && !m_items.isEmpty()) makeCurrent(0);
    followFocus();
    // Qt tells assistive tools of the strip once the focus has moved; the
    // card is told of after that, so a screen reader ends on it.
    QTimer::singleShot(0, this, [this] { announceCurrent(); });
}

void Shelf::makeCurrent(int index)
{
    // The file becomes the only selected one and the focused item, both in AppState; its signals
    // reach every shelf's followSelection and followFocus.
    const FileItem item = m_items[index];
    m_context.state->setSelectedFiles({item.path});
    m_context.state->setFocusedItem(item);
    followFocus();
    // Scrolls the strip, with no margin, so that the whole card shows; only a card that exists is
    // scrolled to.
    if (index < m_cards.size()) m_scroll->ensureWidgetVisible(m_cards[index], 0, 0);
}

void Shelf::announceCurrent()
{
    const std::optional<int> current = currentIndex();
    // Announces only while the strip holds the keys and the current card exists.
    if (!current || *current >= m_cards.size() || !m_scroll->hasFocus()) return;
    QAccessibleEvent focus(m_cards[*current], QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

void Shelf::showMenuOfCurrent()
{
    const std::optional<int> current = currentIndex();
    if (!current || *current >= m_cards.size() || !m_context.interactions) return;
    GalleryCard* card = m_cards[*current];
    // The menu opens at the card's centre, given in global coordinates.
    m_context.interactions->showContextMenu(m_items[*current], m_items,
                                            card->mapToGlobal(card->cardRect().center()));
}

void Shelf::followSelection()
{
    const QSet<QString> selected = m_context.state->selectedFiles();
    // Bounded by both lists, since hidden spare cards may outnumber the items.
    for (qsizetype i = 0; i < m_items.size() && i < m_cards.size(); ++i)
        m_cards[i]->setSelected(selected.contains(m_items[i].path));
}

// Applies the app's card size to every card, hidden ones too, and sets each widget to its
// sizeHint.
void Shelf::followCardSize()
{
    const CardSize size = m_context.state->cardSize();
    int height = 0;
    for (GalleryCard* card : m_cards) {
        if (card->cardSize() != size) card->setCardSize(size);
        card->setFixedSize(card->sizeHint());
        height = std::max(height, card->sizeHint().height());
    }
    // The strip is as tall as its tallest card, shadow room included; with no cards it collapses
    // to 0.
    m_scroll->setFixedHeight(height);
}

HomeView::HomeView(const AppContext& context, QWidget* parent)
    : QScrollArea(parent)
    , m_context(context)
{
    // Its cards and buttons take the keys; the area is no stop of its own.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(tr("Home"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBarStyle::apply(this);
    viewport()->setAutoFillBackground(false);

    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    m_column = new QVBoxLayout(page);
    // kPad is taken from outside this file; the top and bottom insets are the page's own.
    m_column->setContentsMargins(kPad, kTopInset, kPad, kBottomInset);
    m_column->setSpacing(kColumnSpacing);
    m_column->addWidget(makeHeader());
    m_column->addWidget(makeLibrary());
    // The cleanup and sources sections exist only when the context supplies a factory for them.
    if (m_context.cleanupSection)
        m_column->addWidget(m_context.cleanupSection(m_context, std::nullopt, page));
    if (m_context.sourcesSection)
        m_column->addWidget(m_context.sourcesSection(m_context, std::nullopt, page));
    m_column->addWidget(makeFolders());
    // The order here must match shelfItems in showCollections: both are walked by the same index.
    const std::pair<const char*, SidebarItem> shelves[] = {
        {"Recently Opened", SidebarItem::smart(SmartCollection::recents)},
        {"Recent Photos", SidebarItem::category(FileCategory::images)},
        {"Recent Videos", SidebarItem::category(FileCategory::videos)},
        {"Your Music", SidebarItem::category(FileCategory::music)},
        {"Recent Documents", SidebarItem::category(FileCategory::documents)},
    };
    for (const auto& [title, item] : shelves) {
        auto* shelf = new Shelf(m_context, tr(title), item, page);
        m_shelves.append(shelf);
        m_column->addWidget(shelf);
    }
    // The stretch keeps the sections at the top when the page is taller than its content.
    m_column->addStretch(1);
    setWidget(page);

    AppState* state = m_context.state;
    // Without a library store the home view shows only the waiting summary, with every card and
    // shelf empty.
    if (m_context.library)
        connect(m_context.library, &LibraryStore::collectionsChanged, this,
                &HomeView::showCollections);
    connect(state, &AppState::pinnedChanged, this, &HomeView::showFolders);
    // Each new refresh token rereads the standard folders.
    connect(state, &AppState::refreshTokenChanged, this, &HomeView::readStandardFolders);
    // The first fill; later ones come from the signals connected above.
    showCollections();
    showFolders();
    readStandardFolders();
}

HomeView::~HomeView() = default;

namespace {

bool takesTab(const QWidget* widget)
{
    // A stop is a visible, enabled widget whose focus policy includes Tab focus.
    return widget->isVisible() && widget->isEnabled() &&
           (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

} // namespace

// The page's stops in reading order: by where each stands on the page, a
// control inside a card (its menu button) right after the card.
QList<QWidget*> HomeView::tabStops() const
{
    QWidget* page = widget();
    if (!page) return {};
    struct Stop {
        QWidget* widget;
        QPoint at;
        int depth;
    };
    QList<Stop> stops;
    // findChildren searches the whole tree, so controls nested inside cards are found as well.
    for (QWidget* candidate : page->findChildren<QWidget*>()) {
        if (!takesTab(candidate)) continue;
        QWidget* outer = candidate;
        int depth = 0;
        // Walks up to the page; the outermost ancestor that also takes Tab gives the position, so
        // a card's menu button sorts at its card's point, and each such ancestor adds one depth.
        for (QWidget* up = candidate->parentWidget(); up && up != page; up = up->parentWidget())
            if (takesTab(up)) {
                outer = up;
                ++depth;
            }
        stops.append({candidate, outer->mapTo(page, QPoint(0, 0)), depth});
    }
    // Top to bottom, then left to right, then outer before inner at the same point; the sort is
    // stable, so equal stops keep findChildren's order.
    std::stable_sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) {
        if (a.at.y() != b.at.y()) return a.at.y() < b.at.y();
        if (a.at.x() != b.at.x()) return a.at.x() < b.at.x();
        return a.depth < b.depth;
    });
    QList<QWidget*> ordered;
    for (const Stop& stop : stops)
        ordered.append(stop.widget);
    return ordered;
}

bool HomeView::focusNextPrevChild(bool next)
{
    const QList<QWidget*> stops = tabStops();
    // Negative when the focus is on no stop of the page, as when it is outside the view.
    const qsizetype at = stops.indexOf(QApplication::focusWidget());
    // The page itself holds the keys until one moves them (a page shown
    // without a key): Tab goes on to its first stop.
    const qsizetype resting = next && !stops.isEmpty() && hasFocus() ? 0 : -1;
    // From a stop, the neighbour in the chosen direction; from outside, the resting index, which
    // may be −1.
    const qsizetype to = at < 0 ? resting : at + (next ? 1 : -1);
    if (to < 0 || to >= stops.size()) {
        // Into the page from outside it, or out of it past either end: the
        // window's own order, skipping the rest of the page.
        if (at < 0) return QScrollArea::focusNextPrevChild(next);
        QWidget* w = this;
        // Walks the window's focus chain from the view, skipping the view's own descendants and
        // widgets that take no Tab.
        do {
            w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        } while (w != this && (isAncestorOf(w) || !takesTab(w) || !w->window()->isAncestorOf(w)));
        // Went round the whole chain with nothing to take the focus: it stays where it is.
        if (w == this) return false;
        w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // The page scrolls so that the newly focused stop is visible.
    ensureWidgetVisible(stops[to]);
    return true;
}

QWidget* HomeView::makeHeader()
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    // The greeting is set from the hour here and renewed on each showCollections.
    m_greeting = plainLabel(homeGreeting(QTime::currentTime().hour()), Theme::font(kGreetingSize),
                            &Theme::primary, header);
    m_summary = plainLabel(QString(), Theme::font(kSummarySize), &Theme::secondary, header);
    texts->addWidget(m_greeting);
    texts->addWidget(m_summary);
    row->addLayout(texts);
    row->addStretch(1);
    auto* refresh = new PlateButton(tr("Refresh"), QStringLiteral("arrow.clockwise"), header);
    AppState* state = m_context.state;
    connect(refresh, &QAbstractButton::clicked, this,
            [state] { state->setRefreshToken(state->refreshToken().next()); });
    row->addWidget(refresh, 0, Qt::AlignVCenter);
    return header;
}

QWidget* HomeView::makeLibrary()
{
    auto* gridBox = new QWidget;
    auto* grid = new AdaptiveGrid(gridBox);
    AppState* state = m_context.state;
    // Card i stands for kLibraryCategories[i]; showCollections relies on that order.
    for (FileCategory category : kLibraryCategories) {
        auto* card = new FolderCard(gridBox);
        card->setFocusPolicy(Qt::TabFocus);
        const SidebarItem item = SidebarItem::category(category);
        card->setTitle(item.title());
        card->setTint(Theme::tint(category));
        card->setCursor(Qt::PointingHandCursor);
        connect(card, &FolderCard::clicked, this, [state, item] { state->setSelection(item); });
        // The menu is filled each time it is about to show, with Open for the card's category and
        // Refresh.
        connect(card, &FolderCard::menuAboutToShow, this, [this, state, item](QMenu* menu) {
            menu->addAction(tr("Open ") + item.title(), this,
                            [state, item] { state->setSelection(item); });
            menu->addAction(tr("Refresh"), this,
                            [state] { state->setRefreshToken(state->refreshToken().next()); });
        });
        // The home view's cards stand for no file: a right click offers the card's menu.
        connect(card, &FolderCard::contextMenuRequested, card, &FolderCard::popupMenu);
        grid->addWidget(card);
        m_categoryCards.append(card);
    }
    // The title's count is the number of categories, not of files.
    return section(new SectionTitle(tr("Library"), qint64(kLibraryCategories.size())), gridBox,
                   nullptr);
}

QWidget* HomeView::makeFolders()
{
    m_foldersTitle = new SectionTitle(tr("Folders"), 0);
    m_folderGrid = new QWidget;
    // The grid installs itself on m_folderGrid as its parent's layout; the add card is at first
    // its only item.
    new AdaptiveGrid(m_folderGrid);
    m_addFolder = new AddFolderCard(m_folderGrid);
    connect(m_addFolder, &QAbstractButton::clicked, this, &HomeView::pickFolder);
    m_folderGrid->layout()->addWidget(m_addFolder);
    return section(m_foldersTitle, m_folderGrid, nullptr);
}

void HomeView::showCollections()
{
    // Stands in when there is no library store, so every card and shelf is cleared the same way as
    // for an absent collection.
    const QHash<SidebarItem, SpotlightResult> empty;
    const auto& collections = m_context.library ? m_context.library->collections() : empty;
    m_greeting->setText(homeGreeting(QTime::currentTime().hour()));
    m_summary->setText(homeSummaryLine(collections));
    for (qsizetype i = 0; i < m_categoryCards.size(); ++i) {
        FolderCard* card = m_categoryCards[i];
        const auto found =
            collections.constFind(SidebarItem::category(kLibraryCategories[size_t(i)]));
        // A category not loaded yet: count, detail and previews are cleared rather than left from
        // before.
        if (found == collections.cend()) {
            card->setCount(std::nullopt);
            card->setDetail(std::nullopt);
            card->setPreviews({});
            continue;
        }
        card->setCount(found->totalCount);
        card->setDetail(collectionSubtitle(*found));
        card->setPreviews(found->items.mid(0, kPreviewCount));
    }
    // Must follow the shelves' order in the constructor: shelfItems[i] feeds m_shelves[i].
    static const SidebarItem shelfItems[] = {
        SidebarItem::smart(SmartCollection::recents), SidebarItem::category(FileCategory::images),
        SidebarItem::category(FileCategory::videos), SidebarItem::category(FileCategory::music),
        SidebarItem::category(FileCategory::documents)};
    for (qsizetype i = 0; i < m_shelves.size(); ++i) {
        const auto found = collections.constFind(shelfItems[i]);
        m_shelves[i]->show(found == collections.cend() ? std::nullopt
                                                       : std::optional<SpotlightResult>(*found));
    }
}

void HomeView::readStandardFolders()
{
    // StandardFolders::byRole runs on the files pool; the result comes back to this view and is
    // dropped when nothing changed, so folder cards are not rebuilt needlessly.
    background::then(m_tasks.run(background::Pool::files, [] { return StandardFolders::byRole(); }),
                     this, [this](const QList<Location>& folders) {
                         if (folders == m_standardFolders) return;
                         m_standardFolders = folders;
                         showFolders();
                     });
}

void HomeView::showFolders()
{
    const QList<Location> folders = homeFolders(m_context.state->pinned(), m_standardFolders);
    auto* grid = m_folderGrid->layout();
    // Taken out so it can be added again after any new folder cards, keeping it last in the grid.
    grid->removeWidget(m_addFolder);
    // A card per position: a standard folder that is also pinned shows twice.
    while (m_folderCards.size() > folders.size())
        delete m_folderCards.takeLast();
    while (m_folderCards.size() < folders.size()) {
        auto* card = new FolderItemCard(m_context, m_folderGrid);
        card->setFocusPolicy(Qt::TabFocus);
        card->setCursor(Qt::PointingHandCursor);
        // The card stores only its position; the folder is looked up at click time.
        const qsizetype position = m_folderCards.size();
        connect(card, &FolderCard::clicked, this, [this, position] {
            // The list is rebuilt when clicked, so a card maps to whichever folder now stands at
            // its position; a position past the end does nothing.
            const QList<Location> shown = homeFolders(m_context.state->pinned(), m_standardFolders);
            if (position < shown.size())
                m_context.state->setSelection(SidebarItem::location(shown[position]));
        });
        connect(card, &FolderCard::contextMenuRequested, card, &FolderCard::popupMenu);
        grid->addWidget(card);
        m_folderCards.append(card);
    }
    for (qsizetype i = 0; i < folders.size(); ++i)
        m_folderCards[i]->setFolder(folders[i].path, folders[i].title, homeFolderTint(i));
    grid->addWidget(m_addFolder);
    m_foldersTitle->setCount(folders.size());
    // Signals the end of a rebuild, after the add card is back in place and the count updated.
    emit foldersShown();
}

void HomeView::addFolder(const QString& path)
{
    QStringList pinned = m_context.state->pinned();
    // A folder already pinned is not added again; the check compares paths exactly as given.
    if (pinned.contains(path)) return;
    pinned.append(path);
    m_context.state->setPinned(pinned);
}

void HomeView::pickFolder()
{
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, tr("Add to Favourites"));
    // A cancelled dialog, or one with no selection, adds nothing; otherwise the first chosen
    // folder is pinned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    addFolder(dialog.selectedFiles().first());
}

} // namespace ovra
