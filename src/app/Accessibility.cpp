/*
 * Gives Qt's accessibility layer a factory that, for each widget Qt asks about, picks an interface
 * by trying widget types in a fixed order, so a widget matching several tests gets the first one.
 * The list, shelf, chip and content interfaces rebuild their children from the live widget tree on
 * every call. Items of the file list resolve their file through the browser each time, because
 * tiles are pooled. While the preview sheet is open, the content view lists only the sheet and the
 * toast, and each other direct child reports itself invisible. install() registers the factory
 * once per process.
 */
#include "Accessibility.h"

#include "ContentView.h"
#include "SidebarRow.h"
#include "browser/BrowserHeader.h"
#include "browser/FileBrowser.h"
#include "browser/FolderCard.h"
#include "browser/GalleryCard.h"
#include "browser/HomeView.h"
#include "browser/UnderstoodChips.h"
#include "duplicates/DuplicateGroupCard.h"
#include "library/AppState.h"
#include "library/FileItem.h"
#include "library/Fmt.h"
#include "preview/LiveTextImage.h"
#include "preview/PreviewSheet.h"
#include "preview/TextSelection.h"
#include "ui/ElidingLabel.h"
#include "ui/EmptyStateView.h"
#include "ui/SectionTitle.h"
#include "ui/ToastView.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QDialogButtonBox>
#include <QLabel>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QScrollArea>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

namespace ovra {

namespace {

// A widget gets the List or Slider interface only when its objectName equals one of these strings
// exactly.
const char kSidebarListName[] = "sidebarList";
const char kPlayerPositionName[] = "miniPlayerPosition";

// Kind, size and date, as a row shows them: plain words, never markup.
QString describe(const FileItem& item)
{
    // For example, a non-folder of 51200 bytes gives three parts: kind, Fmt::bytes(51200) and the
    // date. A folder, or a file of size 0, skips the size and gives two.
    QStringList parts{item.kindDescription()};
    if (item.category != FileCategory::folders && item.size > 0) parts << Fmt::bytes(item.size);
    parts << Fmt::dateTime(item.modified);
    return parts.join(QStringLiteral(", "));
}

// The list a card or row is a tile of: a child of its viewport other than
// the fixed parts around the files. A tile is pooled and may stand for no file
// for a while, so whether it does is asked each time.
FileBrowser* browserOfTile(QWidget* widget)
{
    // A tile is a direct child of the viewport that belongs to a FileBrowser. Widgets nested
    // deeper, or children of another scroll area's viewport, give nullptr.
    QWidget* viewport = widget ? widget->parentWidget() : nullptr;
    auto* browser = viewport ? qobject_cast<FileBrowser*>(viewport->parentWidget()) : nullptr;
    if (!browser || viewport != browser->viewport()) return nullptr;
    // interfaceFor asks this before any other widget type, so any child of the viewport missing
    // from this list would be read as a list item.
    const QWidget* fixed[] = {browser->header(),       browser->accessory(),
                              browser->loadingState(), browser->emptyState(),
                              browser->foldersTitle(), browser->filesTitle(),
                              browser->capNote()};
    return std::find(std::begin(fixed), std::end(fixed), widget) == std::end(fixed) ? browser
                                                                                    : nullptr;
}

// The file list: its items are the cards and rows in sight, after the header
// and whatever else the list shows above them.
class BrowserInterface : public QAccessibleWidget {
public:
    // Read as a List; its children come from parts(), not from Qt's default walk of child widgets.
    explicit BrowserInterface(FileBrowser* browser)
        : QAccessibleWidget(browser, QAccessible::List)
    {
    }

    FileBrowser* browser() const { return static_cast<FileBrowser*>(widget()); }

    // Non-tile children come first, in children() order. Tiles follow, sorted by tileIndex: tiles
    // with indices 7, 3 and 5 come out as 3, 5, 7. Hidden widgets are left out of both.
    QList<QWidget*> parts() const
    {
        QList<QWidget*> others;
        QList<std::pair<int, QWidget*>> tiles;
        for (QObject* object : browser()->viewport()->children()) {
            auto* part = qobject_cast<QWidget*>(object);
            if (!part || part->isHidden()) continue;
            if (const std::optional<int> index = browser()->tileIndex(part))
                tiles.append({*index, part});
            else
                others.append(part);
        }
        std::sort(tiles.begin(), tiles.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [index, tile] : tiles)
            others.append(tile);
        return others;
    }

    // Each call rebuilds parts(), so childCount, child and indexOfChild agree only while the
    // viewport's children do not change between calls.
    int childCount() const override { return int(parts().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> all = parts();
        // An index out of range gives nullptr rather than an interface.
        return index >= 0 && index < all.size() ? QAccessible::queryAccessibleInterface(all[index])
                                                : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child) return -1;
        // An interface whose object is not a widget among the current parts gives -1.
        return int(parts().indexOf(qobject_cast<QWidget*>(child->object())));
    }
    QAccessibleInterface* focusChild() const override
    {
        // A focus child exists only while the browser itself holds the keys and has a current
        // index. If tileWidget finds no tile for that file's path, none is reported.
        if (!browser()->hasFocus()) return nullptr;
        const std::optional<int> current = browser()->currentIndex();
        if (!current) return nullptr;
        QWidget* tile = browser()->tileWidget(browser()->content().navigation[*current].path);
        return tile ? QAccessible::queryAccessibleInterface(tile) : nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        // The list's name is the header's title; every other kind of text comes from the base
        // class.
        if (t == QAccessible::Name) return browser()->header()->title();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Set in every state, since more than one file can be selected.
        s.multiSelectable = true;
        return s;
    }
};

// A card or row of a file list.
class BrowserItemInterface : public QAccessibleWidget {
public:
    // The browser is kept so the tile's index and file can be looked up anew on each query.
    BrowserItemInterface(QWidget* tile, FileBrowser* browser)
        : QAccessibleWidget(tile, QAccessible::ListItem)
        , m_browser(browser)
    {
    }

    // Asked fresh each time because the tile widget may now stand for another file, or for none.
    std::optional<int> index() const { return m_browser->tileIndex(widget()); }
    std::optional<FileItem> item() const
    {
        const std::optional<int> at = index();
        // An index at or past the end of navigation is treated the same as no index, so a stale
        // tile yields no file.
        if (!at || *at >= m_browser->content().navigation.size()) return std::nullopt;
        return m_browser->content().navigation[*at];
    }

    // The parent is the browser, not the viewport, so items hang directly under the List, matching
    // BrowserInterface::child.
    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_browser);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        const std::optional<FileItem> file = item();
        // A pooled tile with no file has no name or description.
        if (!file) return {};
        switch (t) {
        case QAccessible::Name: return file->displayTitle();
        case QAccessible::Description: return describe(*file);
        default: return {};
        }
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const std::optional<FileItem> file = item();
        // An idle tile is marked invisible so readers skip it, while it still claims to be
        // selectable and focusable.
        if (!file) s.invisible = true;
        s.selectable = true;
        s.focusable = true;
        if (file) {
            s.selected = m_browser->isSelected(file->path);
            // Focused only while the browser holds the keys and its current index equals this
            // tile's index.
            s.focused = m_browser->hasFocus() && m_browser->currentIndex() == index();
        }
        return s;
    }
    QStringList actionNames() const override
    {
        return {pressAction(), showMenuAction(), setFocusAction()};
    }
    // No action runs for a tile that stands for no file.
    void doAction(const QString& name) override
    {
        const std::optional<int> at = index();
        if (!at) return;
        if (name == pressAction())
            m_browser->openAt(*at);
        else if (name == showMenuAction())
            m_browser->showMenuAt(*at);
        else if (name == setFocusAction()) {
            // Gives the keys to the list, then makes this tile current, so state() then reports
            // the tile focused.
            m_browser->setFocus(Qt::OtherFocusReason);
            m_browser->setCurrentIndex(*at);
        }
    }

private:
    FileBrowser* m_browser;
};

// The shelf a card stands in, if any.
Shelf* shelfOf(QWidget* card)
{
    // Walks up through every ancestor; the nearest Shelf wins, and a card outside any shelf gives
    // nullptr.
    for (QWidget* up = card->parentWidget(); up; up = up->parentWidget())
        if (auto* shelf = qobject_cast<Shelf*>(up)) return shelf;
    return nullptr;
}

// A shelf's strip of cards: a list of the cards it shows, named by its
// shelf, whose current card has the focus while the strip holds the keys.
class ShelfInterface : public QAccessibleWidget {
public:
    // The interface is for the strip widget; the shelf supplies the cards and the current index.
    ShelfInterface(QWidget* strip, Shelf* shelf)
        : QAccessibleWidget(strip, QAccessible::List)
        , m_shelf(shelf)
    {
    }

    // Hidden cards are dropped, so child indices count visible cards only.
    QList<GalleryCard*> shown() const
    {
        QList<GalleryCard*> cards = m_shelf->cards();
        cards.removeIf([](GalleryCard* card) { return card->isHidden(); });
        return cards;
    }
    int childCount() const override { return int(shown().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<GalleryCard*> cards = shown();
        return index >= 0 && index < cards.size()
                   ? QAccessible::queryAccessibleInterface(cards[index])
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child ? int(shown().indexOf(qobject_cast<GalleryCard*>(child->object()))) : -1;
    }
    QAccessibleInterface* focusChild() const override
    {
        const std::optional<int> current = m_shelf->currentIndex();
        // Reported only while the strip widget itself has focus. currentIndex indexes the full
        // cards() list, not the filtered one.
        if (!widget()->hasFocus() || !current) return nullptr;
        // value() gives nullptr for an index past the end of cards().
        return QAccessible::queryAccessibleInterface(m_shelf->cards().value(*current));
    }

private:
    Shelf* m_shelf;
};

// A file's card outside a list (a shelf of the home screen).
class CardInterface : public QAccessibleWidget {
public:
    explicit CardInterface(GalleryCard* card)
        : QAccessibleWidget(card, QAccessible::ListItem)
    {
    }
    GalleryCard* card() const { return static_cast<GalleryCard*>(widget()); }
    QAccessibleInterface* parent() const override
    {
        // A card in a shelf reports the strip as its parent, matching ShelfInterface's children; a
        // card elsewhere falls back to its widget parent.
        if (Shelf* shelf = shelfOf(card()))
            return QAccessible::queryAccessibleInterface(shelf->strip());
        return QAccessibleWidget::parent();
    }
    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: return card()->item().displayTitle();
        case QAccessible::Description: return describe(card()->item());
        default: return {};
        }
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = card()->isSelected();
        s.focusable = true;
        // Focus comes from the card's own isFocused, not from Qt's widget focus.
        s.focused = card()->isFocused();
        return s;
    }
    QStringList actionNames() const override { return {pressAction(), showMenuAction()}; }
    void doAction(const QString& name) override
    {
        // Press emits doubleClicked, as a double-click on the card would. The menu is asked for at
        // the card's centre in global coordinates.
        if (name == pressAction()) emit card()->doubleClicked(card()->item());
        if (name == showMenuAction())
            emit card()->contextMenuRequested(card()->item(),
                                              card()->mapToGlobal(card()->rect().center()));
    }
};

// A folder-shaped card standing on its own: a button that opens its place.
class FolderCardInterface : public QAccessibleWidget {
public:
    // Read as a Button, not a list item, since it stands alone.
    explicit FolderCardInterface(FolderCard* card)
        : QAccessibleWidget(card, QAccessible::Button)
    {
    }
    FolderCard* card() const { return static_cast<FolderCard*>(widget()); }
    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: return card()->title();
        case QAccessible::Description: return card()->shownDetail();
        default: return {};
        }
    }
    QStringList actionNames() const override { return {pressAction(), showMenuAction()}; }
    void doAction(const QString& name) override
    {
        // Emits clicked with no modifiers, as a plain click.
        if (name == pressAction()) emit card()->clicked(Qt::NoModifier);
        if (name == showMenuAction())
            emit card()->contextMenuRequested(card()->mapToGlobal(card()->rect().center()));
    }
};

// One copy of a duplicate group: choosing it keeps it, as a radio button does.
class CopyInterface : public QAccessibleWidget {
public:
    // Read as a RadioButton: one copy of the group is the keeper.
    explicit CopyInterface(DuplicateTile* tile)
        : QAccessibleWidget(tile, QAccessible::RadioButton)
    {
    }
    DuplicateTile* tile() const { return static_cast<DuplicateTile*>(widget()); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: return tile()->file().displayTitle();
        case QAccessible::Description:
            // Always three parts joined with ", ", even when one of them is empty.
            return tile()->badgeText() + QStringLiteral(", ") + tile()->pathText() +
                   QStringLiteral(", ") + tile()->detailText();
        default: return {};
        }
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        // Checked while this copy is the keeper.
        s.checked = tile()->isKeeper();
        s.focusable = true;
        return s;
    }
    QStringList actionNames() const override { return {pressAction(), toggleAction()}; }
    void doAction(const QString& name) override
    {
        // Press and toggle both emit keepAsked; no action unchecks a copy.
        if (name == pressAction() || name == toggleAction()) emit tile()->keepAsked();
    }
};

// A place of the sidebar: an item of its list, selected while its page shows.
class SidebarRowInterface : public QAccessibleWidget {
public:
    explicit SidebarRowInterface(SidebarRow* row)
        : QAccessibleWidget(row, QAccessible::ListItem)
    {
    }
    SidebarRow* row() const { return static_cast<SidebarRow*>(widget()); }
    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: return row()->title();
        // Empty parts are skipped: detail "12 items" with no badge gives "12 items", and both
        // empty give an empty string.
        case QAccessible::Description: {
            QStringList parts;
            if (!row()->detailText().isEmpty()) parts << row()->detailText();
            if (!row()->badgeText().isEmpty()) parts << row()->badgeText();
            return parts.join(QStringLiteral(", "));
        }
        default: return {};
        }
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = row()->isSelected();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        // Clicks the row, so it does what a mouse click does.
        if (name == pressAction()) row()->click();
    }
};

// The picture's words in the preview sheet: a text a reader reads line by
// line, its caret at the start of the current line, the selected words its
// selection.
class LiveTextInterface : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // The role is EditableText, but state() marks the text read-only.
    explicit LiveTextInterface(LiveTextImage* view)
        : QAccessibleWidget(view, QAccessible::EditableText)
    {
    }
    LiveTextImage* view() const { return static_cast<LiveTextImage*>(widget()); }
    const TextSelection& words() const { return view()->selection(); }

    // Without this cast, Qt would not find the text methods below and would read the view as plain
    // text.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) return words().lineText(words().currentLine().value_or(0));
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    // Only selection 0 has a range; any other index, or no selection, gives 0, 0.
    void selection(int index, int* start, int* end) const override
    {
        const std::optional<std::pair<int, int>> range = words().selectedRange();
        *start = index == 0 && range ? range->first : 0;
        *end = index == 0 && range ? range->second : 0;
    }
    // At most one selection exists.
    int selectionCount() const override { return words().hasSelection() ? 1 : 0; }
    // A selection asked for in characters takes in the lines they lie on.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { view()->clearSelection(); }
    // Goes to the start's line without extending, then extends to the line of the last character,
    // end - 1, since end is exclusive. For start 10 and end 10, max gives 10, so the selection
    // stays on one line.
    void setSelection(int, int start, int end) override
    {
        const int first = lineAt(start);
        view()->goToLine(first, false);
        if (const int last = lineAt(std::max(start, end - 1)); last != first)
            view()->goToLine(last, true);
    }
    // The view's cursor offset, which the class comment places at the start of the current line.
    int cursorPosition() const override { return view()->cursorOffset(); }
    // Moves to the line holding the position, without extending any selection.
    void setCursorPosition(int position) override { view()->goToLine(lineAt(position), false); }
    QString text(int start, int end) const override
    {
        // An end before start gives an empty string through max(0, ...).
        return words().text().mid(start, std::max(0, end - start));
    }
    int characterCount() const override { return int(words().text().size()); }
    // Gives the box of the whole word holding the offset, or an empty rect between words.
    QRect characterRect(int offset) const override
    {
        const std::optional<int> word = words().wordAtOffset(offset);
        if (!word) return {};
        const QRect box = words().words().at(*word).box;
        // QRect's right() and bottom() are inclusive, so 1 is added: a box at (10, 20) of size
        // 30x8 has right 39 and maps the corner (40, 28).
        const QRectF shown(view()->toWidget(box.topLeft()),
                           view()->toWidget(QPointF(box.right() + 1, box.bottom() + 1)));
        return QRect(view()->mapToGlobal(shown.topLeft().toPoint()), shown.size().toSize());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        // The point goes from global to widget to image coordinates. The result is the word's
        // start offset, or -1 off any word.
        const std::optional<int> word =
            words().wordAt(view()->toImage(QPointF(view()->mapFromGlobal(point))));
        return word ? words().wordOffset(*word) : -1;
    }
    // Does nothing.
    void scrollToSubstring(int, int) override {}
    // One run with no attributes covers the whole text.
    QString attributes(int, int* start, int* end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

private:
    int lineAt(int offset) const { return words().lineAtOffset(offset); }
};

// One chip of the "Understood as" row, which paints them all: a text a reader
// reads with its words.
class ChipInterface : public QAccessibleInterface {
public:
    // Not backed by a QObject: only the row and an index into its chips identify this chip.
    ChipInterface(UnderstoodChips* row, int index)
        : m_row(row)
        , m_index(index)
    {
    }
    // Rechecked on each call, since the row can go and its chips can shrink after this interface
    // is made.
    bool isValid() const override { return m_row && m_index < m_row->chips().size(); }
    QObject* object() const override { return nullptr; }
    // The window handle of the row's top-level window.
    QWindow* window() const override { return m_row ? m_row->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return m_row ? QAccessible::queryAccessibleInterface(m_row) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        // Only Name has text, and only while the chip is still valid.
        return t == QAccessible::Name && isValid() ? m_row->chips().at(m_index) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid()) return {};
        // Rects are laid out for the row's current width; value() gives an empty rect for a
        // missing index.
        const QRect chip = m_row->chipRects(m_row->width()).value(m_index);
        return QRect(m_row->mapToGlobal(chip.topLeft()), chip.size());
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.readOnly = true;
        // A stale chip, or one in a hidden row, reports invisible.
        if (!isValid() || !m_row->isVisible()) s.invisible = true;
        return s;
    }

private:
    // QPointer becomes null when the row is destroyed, so a chip interface that outlives it
    // reports invalid rather than using a dead row.
    QPointer<UnderstoodChips> m_row;
    int m_index;
};

// The "Understood as" row: a group of that name whose items are its chips.
class ChipsInterface : public QAccessibleWidget {
public:
    // Read as a Grouping, its children made on demand by child().
    explicit ChipsInterface(UnderstoodChips* row)
        : QAccessibleWidget(row, QAccessible::Grouping)
    {
    }
    // The chips' interfaces are the cache's, as Qt's own tables leave theirs;
    // they go with the row's.
    ~ChipsInterface() override
    {
        // Deletes every chip interface this row registered.
        for (const QAccessible::Id id : std::as_const(m_chips))
            QAccessible::deleteAccessibleInterface(id);
    }
    UnderstoodChips* row() const { return static_cast<UnderstoodChips*>(widget()); }
    int childCount() const override { return int(row()->chips().size()); }
    // Created lazily and in order: child(3) with none made registers 0 to 3, so each id's position
    // equals its chip index. Ids are kept when chips shrink, and isValid then reports the extra
    // ones stale.
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount()) return nullptr;
        while (m_chips.size() <= index)
            m_chips.append(QAccessible::registerAccessibleInterface(
                new ChipInterface(row(), int(m_chips.size()))));
        return QAccessible::accessibleInterface(m_chips.at(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Searches only chips already created, so an interface not yet made is not found.
        for (int i = 0; i < m_chips.size(); ++i)
            if (QAccessible::accessibleInterface(m_chips.at(i)) == child) return i;
        return -1;
    }

private:
    // Mutable because child(), a const override, fills it.
    mutable QList<QAccessible::Id> m_chips;
};

// A dialog's row of buttons: the focus is its button's, which the row only
// stands in for (it takes the keys for its default button).
class ButtonBoxInterface : public QAccessibleWidget {
public:
    explicit ButtonBoxInterface(QDialogButtonBox* box)
        : QAccessibleWidget(box, QAccessible::Grouping)
    {
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Cleared always, so a reader announces the default button that holds focus rather than
        // the row.
        s.focused = false;
        return s;
    }
};

// The sheet that covers the window while a file is previewed: modal, as a
// dialog is.
class SheetInterface : public QAccessibleWidget {
public:
    // Read as a Dialog named "Preview".
    explicit SheetInterface(PreviewSheetHost* host)
        : QAccessibleWidget(host, QAccessible::Dialog, QStringLiteral("Preview"))
    {
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Marked modal whether or not the sheet is shown.
        s.modal = true;
        return s;
    }
};

bool sheetCovers(const ContentView* content)
{
    // True only when the content view exists, has a sheet, and the sheet is visible.
    return content && content->previewSheet() && content->previewSheet()->isVisible();
}

// A part of the window that the sheet covers while it is open: no part of
// what a reader reads then, as the window behind a modal dialog is not.
class BehindSheetInterface : public QAccessibleWidget {
public:
    BehindSheetInterface(QWidget* part, ContentView* content)
        : QAccessibleWidget(part)
        , m_content(content)
    {
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Invisible while the sheet is open; back to the base state once it closes.
        if (sheetCovers(m_content)) s.invisible = true;
        return s;
    }

private:
    // A destroyed content view makes sheetCovers false, so the part stops reading as covered.
    QPointer<ContentView> m_content;
};

// The window's content, without the page behind the sheet while it is open.
class ContentInterface : public QAccessibleWidget {
public:
    explicit ContentInterface(ContentView* content)
        : QAccessibleWidget(content)
    {
    }
    ContentView* content() const { return static_cast<ContentView*>(widget()); }
    QList<QWidget*> parts() const
    {
        // Asked once per call, so one list never mixes covered and uncovered parts.
        const bool covered = sheetCovers(content());
        QList<QWidget*> shown;
        for (QObject* object : content()->children()) {
            auto* part = qobject_cast<QWidget*>(object);
            // Top-level windows parented to the content view are not part of its page.
            if (!part || part->isWindow()) continue;
            if (covered && isBehindSheet(part)) continue;
            shown.append(part);
        }
        return shown;
    }
    static bool isBehindSheet(const QWidget* part)
    {
        // Every direct child except the sheet host and the toast counts as behind the sheet.
        return !qobject_cast<const PreviewSheetHost*>(part) &&
               !qobject_cast<const ToastView*>(part);
    }
    int childCount() const override { return int(parts().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> all = parts();
        return index >= 0 && index < all.size() ? QAccessible::queryAccessibleInterface(all[index])
                                                : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child ? int(parts().indexOf(qobject_cast<QWidget*>(child->object()))) : -1;
    }
};

// A text the widget paints itself.
class PaintedTextInterface : public QAccessibleWidget {
public:
    explicit PaintedTextInterface(ElidingLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        // The name is the label's text() rather than whatever the widget paints.
        if (t == QAccessible::Name) return static_cast<ElidingLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

// The capsule of a toast: an alert whose name is its text.
class ToastInterface : public QAccessibleWidget {
public:
    ToastInterface(QWidget* capsule, ToastView* view)
        : QAccessibleWidget(capsule, QAccessible::AlertMessage)
        , m_view(view)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        // The name is the toast's shown text; every other kind of text is empty.
        if (t == QAccessible::Name) return m_view->shownText();
        return {};
    }

private:
    ToastView* m_view;
};

// Order decides ties. FileBrowser and its tiles come first, then the content view and the sheet
// host. The covered-part test then claims every other direct child of the content view before any
// widget-type test.
QAccessibleInterface* interfaceFor(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    if (auto* browser = qobject_cast<FileBrowser*>(widget)) return new BrowserInterface(browser);
    if (FileBrowser* browser = browserOfTile(widget))
        return new BrowserItemInterface(widget, browser);
    if (auto* content = qobject_cast<ContentView*>(widget)) return new ContentInterface(content);
    if (auto* host = qobject_cast<PreviewSheetHost*>(widget)) return new SheetInterface(host);
    // Catches the sidebar, centre and inspector groups, which keep their default role but hide
    // while the sheet is open.
    if (auto* content = qobject_cast<ContentView*>(widget->parentWidget());
        content && ContentInterface::isBehindSheet(widget))
        return new BehindSheetInterface(widget, content);
    if (auto* text = qobject_cast<LiveTextImage*>(widget)) return new LiveTextInterface(text);
    if (auto* chips = qobject_cast<UnderstoodChips*>(widget)) return new ChipsInterface(chips);
    if (auto* box = qobject_cast<QDialogButtonBox*>(widget)) return new ButtonBoxInterface(box);
    // The sheet's content is read as a Document.
    if (auto* sheet = qobject_cast<PreviewSheet*>(widget))
        return new QAccessibleWidget(sheet, QAccessible::Document);
    // Home holds the keys at launch, before any key moved them: a reader skips
    // a plain client area, and would say nothing of where the keys are.
    if (auto* home = qobject_cast<HomeView*>(widget))
        return new QAccessibleWidget(home, QAccessible::Pane);
    // Any GalleryCard that was not already taken as a file-list tile.
    if (auto* card = qobject_cast<GalleryCard*>(widget)) return new CardInterface(card);
    // The strip is known as the child of a Shelf that the shelf names as its strip().
    if (auto* shelf = qobject_cast<Shelf*>(widget->parentWidget());
        shelf && shelf->strip() == widget)
        return new ShelfInterface(widget, shelf);
    if (auto* card = qobject_cast<FolderCard*>(widget)) return new FolderCardInterface(card);
    if (auto* tile = qobject_cast<DuplicateTile*>(widget)) return new CopyInterface(tile);
    if (auto* row = qobject_cast<SidebarRow*>(widget)) return new SidebarRowInterface(row);
    if (auto* label = qobject_cast<ElidingLabel*>(widget)) return new PaintedTextInterface(label);
    // Every child of a ToastView is read as its capsule, with the toast's text as its name.
    if (auto* toast = qobject_cast<ToastView*>(widget->parentWidget()))
        return new ToastInterface(widget, toast);
    if (widget->objectName() == QLatin1String(kSidebarListName))
        return new QAccessibleWidget(widget, QAccessible::List, QStringLiteral("Places"));
    if (widget->objectName() == QLatin1String(kPlayerPositionName))
        return new QAccessibleWidget(widget, QAccessible::Slider);
    // nullptr lets Qt try its other factories and built-in interfaces.
    return nullptr;
}

} // namespace

void Accessibility::install()
{
    // The static flag stops a second call from registering the factory twice.
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(&interfaceFor);
}

} // namespace ovra
