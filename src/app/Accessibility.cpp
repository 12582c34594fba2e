#include "Accessibility.h"

#include "ContentView.h"
#include "SidebarRow.h"
#include "browser/BrowserHeader.h"
#include "browser/FileBrowser.h"
#include "browser/FolderCard.h"
#include "browser/GalleryCard.h"
#include "browser/HomeView.h"
#include "duplicates/DuplicateGroupCard.h"
#include "library/AppState.h"
#include "library/FileItem.h"
#include "library/Fmt.h"
#include "preview/PreviewSheet.h"
#include "ui/ElidingLabel.h"
#include "ui/EmptyStateView.h"
#include "ui/SectionTitle.h"
#include "ui/ToastView.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QList>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

namespace ovra {

namespace {

const char kSidebarListName[] = "sidebarList";
const char kPlayerPositionName[] = "miniPlayerPosition";

// Kind, size and date, as a row shows them: plain words, never markup.
QString describe(const FileItem& item)
{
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
    QWidget* viewport = widget ? widget->parentWidget() : nullptr;
    auto* browser = viewport ? qobject_cast<FileBrowser*>(viewport->parentWidget()) : nullptr;
    if (!browser || viewport != browser->viewport()) return nullptr;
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
    explicit BrowserInterface(FileBrowser* browser)
        : QAccessibleWidget(browser, QAccessible::List)
    {
    }

    FileBrowser* browser() const { return static_cast<FileBrowser*>(widget()); }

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

    int childCount() const override { return int(parts().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> all = parts();
        return index >= 0 && index < all.size() ? QAccessible::queryAccessibleInterface(all[index])
                                                : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child) return -1;
        return int(parts().indexOf(qobject_cast<QWidget*>(child->object())));
    }
    QAccessibleInterface* focusChild() const override
    {
        if (!browser()->hasFocus()) return nullptr;
        const std::optional<int> current = browser()->currentIndex();
        if (!current) return nullptr;
        QWidget* tile = browser()->tileWidget(browser()->content().navigation[*current].path);
        return tile ? QAccessible::queryAccessibleInterface(tile) : nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) return browser()->header()->title();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiSelectable = true;
        return s;
    }
};

// A card or row of a file list.
class BrowserItemInterface : public QAccessibleWidget {
public:
    BrowserItemInterface(QWidget* tile, FileBrowser* browser)
        : QAccessibleWidget(tile, QAccessible::ListItem)
        , m_browser(browser)
    {
    }

    std::optional<int> index() const { return m_browser->tileIndex(widget()); }
    std::optional<FileItem> item() const
    {
        const std::optional<int> at = index();
        if (!at || *at >= m_browser->content().navigation.size()) return std::nullopt;
        return m_browser->content().navigation[*at];
    }

    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_browser);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        const std::optional<FileItem> file = item();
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
        if (!file) s.invisible = true;
        s.selectable = true;
        s.focusable = true;
        if (file) {
            s.selected = m_browser->isSelected(file->path);
            s.focused = m_browser->hasFocus() && m_browser->currentIndex() == index();
        }
        return s;
    }
    QStringList actionNames() const override
    {
        return {pressAction(), showMenuAction(), setFocusAction()};
    }
    void doAction(const QString& name) override
    {
        const std::optional<int> at = index();
        if (!at) return;
        if (name == pressAction())
            m_browser->openAt(*at);
        else if (name == showMenuAction())
            m_browser->showMenuAt(*at);
        else if (name == setFocusAction()) {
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
    for (QWidget* up = card->parentWidget(); up; up = up->parentWidget())
        if (auto* shelf = qobject_cast<Shelf*>(up)) return shelf;
    return nullptr;
}

// A shelf's strip of cards: a list of the cards it shows, named by its
// shelf, whose current card has the focus while the strip holds the keys.
class ShelfInterface : public QAccessibleWidget {
public:
    ShelfInterface(QWidget* strip, Shelf* shelf)
        : QAccessibleWidget(strip, QAccessible::List)
        , m_shelf(shelf)
    {
    }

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
        if (!widget()->hasFocus() || !current) return nullptr;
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
        s.focused = card()->isFocused();
        return s;
    }
    QStringList actionNames() const override { return {pressAction(), showMenuAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction()) emit card()->doubleClicked(card()->item());
        if (name == showMenuAction())
            emit card()->contextMenuRequested(card()->item(),
                                              card()->mapToGlobal(card()->rect().center()));
    }
};

// A folder-shaped card standing on its own: a button that opens its place.
class FolderCardInterface : public QAccessibleWidget {
public:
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
        if (name == pressAction()) emit card()->clicked(Qt::NoModifier);
        if (name == showMenuAction())
            emit card()->contextMenuRequested(card()->mapToGlobal(card()->rect().center()));
    }
};

// One copy of a duplicate group: choosing it keeps it, as a radio button does.
class CopyInterface : public QAccessibleWidget {
public:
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
            return tile()->badgeText() + QStringLiteral(", ") + tile()->pathText() +
                   QStringLiteral(", ") + tile()->detailText();
        default: return {};
        }
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = tile()->isKeeper();
        s.focusable = true;
        return s;
    }
    QStringList actionNames() const override { return {pressAction(), toggleAction()}; }
    void doAction(const QString& name) override
    {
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
        if (name == pressAction()) row()->click();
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
        if (t == QAccessible::Name) return m_view->shownText();
        return {};
    }

private:
    ToastView* m_view;
};

QAccessibleInterface* interfaceFor(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    if (auto* browser = qobject_cast<FileBrowser*>(widget)) return new BrowserInterface(browser);
    if (FileBrowser* browser = browserOfTile(widget))
        return new BrowserItemInterface(widget, browser);
    if (auto* host = qobject_cast<PreviewSheetHost*>(widget))
        return new QAccessibleWidget(host, QAccessible::Dialog, QStringLiteral("Preview"));
    if (auto* sheet = qobject_cast<PreviewSheet*>(widget))
        return new QAccessibleWidget(sheet, QAccessible::Document);
    if (auto* card = qobject_cast<GalleryCard*>(widget)) return new CardInterface(card);
    if (auto* shelf = qobject_cast<Shelf*>(widget->parentWidget());
        shelf && shelf->strip() == widget)
        return new ShelfInterface(widget, shelf);
    if (auto* card = qobject_cast<FolderCard*>(widget)) return new FolderCardInterface(card);
    if (auto* tile = qobject_cast<DuplicateTile*>(widget)) return new CopyInterface(tile);
    if (auto* row = qobject_cast<SidebarRow*>(widget)) return new SidebarRowInterface(row);
    if (auto* label = qobject_cast<ElidingLabel*>(widget)) return new PaintedTextInterface(label);
    if (auto* toast = qobject_cast<ToastView*>(widget->parentWidget()))
        return new ToastInterface(widget, toast);
    if (widget->objectName() == QLatin1String(kSidebarListName))
        return new QAccessibleWidget(widget, QAccessible::List, QStringLiteral("Places"));
    if (widget->objectName() == QLatin1String(kPlayerPositionName))
        return new QAccessibleWidget(widget, QAccessible::Slider);
    return nullptr;
}

} // namespace

void Accessibility::install()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(&interfaceFor);
}

} // namespace ovra
