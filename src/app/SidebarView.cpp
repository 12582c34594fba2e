/*
 * Builds the sidebar column: a header with the logo, the app name and a hide button; a scrolling
 * list of fixed place rows followed by a folder section that is rebuilt as needed; and a foot that
 * can hold a mini player. AppState drives it. Selection and search changes mark the selected row
 * and move the single Tab stop, pin changes rebuild the folder section, and each refresh reads the
 * standard locations again on a pool thread. The summaries' change signals update the counts and
 * sizes on the rows. Every row passes its key presses through this view's event filter, which
 * moves the focus along the order that rows() gives.
 */
#include "SidebarView.h"

#include "SidebarRow.h"
#include "SymbolButton.h"
#include "library/AppState.h"
#include "library/Fmt.h"
#include "library/LibraryStore.h"
#include "ui/AppContext.h"
#include "ui/FileActions.h"
#include "ui/Hairline.h"
#include "ui/OvraLogo.h"
#include "ui/PathText.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"
#include "ui/WindowDragArea.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace ovra {

namespace {

constexpr int kHeaderPaddingX = 24;
// The header sits where a hidden title bar's window buttons would be.
constexpr int kHeaderPaddingTop = 46;
constexpr int kHeaderPaddingBottom = 22;
constexpr int kHeaderSpacing = 8;
constexpr int kLogoSize = 24;
constexpr int kAppNameFontSize = 19;
constexpr int kHideSymbolSize = 14;
constexpr QSize kHideFrame{20, 20};

constexpr int kListPaddingX = 14;
constexpr int kListPaddingBottom = 16;
constexpr int kListSpacing = 2;

// Room around the hairline between groups of rows.
constexpr QMargins kDividerInset(10, 12, 10, 12);
constexpr int kHeadingFontSize = 12;
constexpr int kHeadingPaddingLeading = 12;
constexpr int kHeadingPaddingBottom = 6;
// The space that separates the Favourites group from the Locations heading below it.
constexpr int kFavouritesGap = 10;

constexpr int kFootPadding = 14;

// The object name that marks heading labels, so headings() can pick them out among the folder
// section's children.
const char kHeadingName[] = "sidebarHeading";

// The app's logo in the header; the one place that decides how it is drawn.
QWidget* makeLogo(QWidget* parent)
{
    auto* logo = new OvraLogo(kLogoSize, parent);
    // The logo takes the theme's primary colour again on every change of appearance.
    followAppearance(logo, [logo] { logo->setPrimaryColor(Theme::primary()); });
    return logo;
}

QLabel* makeHeading(const QString& text, QWidget* parent)
{
    QLabel* heading = toneLabel(text, Theme::font(kHeadingFontSize), Tone::secondary, parent);
    heading->setObjectName(QLatin1String(kHeadingName));
    heading->setContentsMargins(kHeadingPaddingLeading, 0, 0, kHeadingPaddingBottom);
    return heading;
}

QVBoxLayout* listLayout(QWidget* owner)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kListSpacing);
    return layout;
}

} // namespace

// Any of the summaries and the player may be null. Each connection is guarded, and showFigures and
// showFoot check for null themselves.
SidebarView::SidebarView(AppContext& context, QWidget* parent)
    : QWidget(parent)
    , m_state(*context.state)
    , m_library(context.library)
    , m_cleanup(context.cleanup)
    , m_sources(context.sources)
    , m_duplicates(context.duplicates)
    , m_player(context.player)
{
    // The symbols' artwork is read off this thread; the first paint waits for it.
    Symbols::preload();
    setFixedWidth(kWidth);
    followAppearance(this, [this] { update(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    // Only the list stretches; the header and the foot keep their own heights.
    layout->addWidget(makeList(), 1);

    m_foot = new QWidget(this);
    auto* foot = new QVBoxLayout(m_foot);
    foot->setContentsMargins(kFootPadding, kFootPadding, kFootPadding, kFootPadding);
    layout->addWidget(m_foot);

    // A change of search text re-marks the rows too, because isSelected clears every row while a
    // search runs.
    connect(&m_state, &AppState::selectionChanged, this, &SidebarView::showSelection);
    connect(&m_state, &AppState::searchTextChanged, this, &SidebarView::showSelection);
    connect(&m_state, &AppState::pinnedChanged, this, &SidebarView::rebuildFolders);
    // The standard folders are read anew on every refresh, as they may have
    // come or gone since.
    connect(&m_state, &AppState::refreshTokenChanged, this, &SidebarView::readLocations);
    if (m_library) {
        connect(m_library, &LibraryStore::collectionsChanged, this, &SidebarView::showFigures);
        connect(m_library, &LibraryStore::loadingChanged, this, &SidebarView::showFigures);
    }
    if (m_cleanup) connect(m_cleanup, &CleanupSummary::changed, this, &SidebarView::showFigures);
    if (m_sources) connect(m_sources, &SourceSummary::changed, this, &SidebarView::showFigures);
    if (m_duplicates)
        connect(m_duplicates, &DuplicateSummary::changed, this, &SidebarView::showFigures);
    if (m_player) connect(m_player, &PlayerSummary::changed, this, &SidebarView::showFoot);

    // These first calls fill the view, since none of the signals has fired yet. rebuildFolders
    // shows the pins with whatever locations are held now, and the read's answer rebuilds the
    // section again if the list differs.
    rebuildFolders();
    readLocations();
    showFigures();
    showFoot();
}

QWidget* SidebarView::makeHeader()
{
    auto* header = new WindowDragArea(this);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(kHeaderPaddingX, kHeaderPaddingTop, kHeaderPaddingX,
                               kHeaderPaddingBottom);
    layout->setSpacing(kHeaderSpacing);
    layout->addWidget(makeLogo(header));
    layout->addWidget(toneLabel(QStringLiteral("Ovra"),
                                Theme::font(kAppNameFontSize, QFont::Medium), Tone::primary,
                                header));
    layout->addStretch(1);
    m_hide = new SymbolButton(QStringLiteral("sidebar.left"), kHideSymbolSize, kHideFrame, header);
    m_hide->setHelp(tr("Hide Sidebar"));
    connect(m_hide, &SymbolButton::clicked, this, [this] { m_state.setSidebarCollapsed(true); });
    layout->addWidget(m_hide);
    return header;
}

QWidget* SidebarView::makeList()
{
    // The list has no parent until setWidget, which hands it to the scroll area.
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("sidebarList"));
    m_listLayout = listLayout(list);
    m_listLayout->setContentsMargins(kListPaddingX, 0, kListPaddingX, kListPaddingBottom);

    addPlaceRow(m_listLayout, SidebarItem::home(), QStringLiteral("Home"), QStringLiteral("house"));
    addPlaceRow(m_listLayout, SidebarItem::smart(SmartCollection::recents),
                QStringLiteral("Recents"), QStringLiteral("clock"));
    // The table's order is the order of the category rows on screen.
    const struct {
        FileCategory category;
        const char* title;
        const char* symbol;
    } categories[] = {
        {FileCategory::images, "Images", "photo"},
        {FileCategory::videos, "Videos", "play.rectangle"},
        {FileCategory::music, "Music", "music.note"},
        {FileCategory::documents, "Documents", "doc.text"},
        {FileCategory::archives, "Archives", "archivebox"},
        {FileCategory::apps, "Apps", "square.grid.2x2"},
    };
    for (const auto& c : categories)
        addPlaceRow(m_listLayout, SidebarItem::category(c.category), QLatin1String(c.title),
                    QLatin1String(c.symbol));
    m_listLayout->addWidget(new Hairline(Qt::Horizontal, list, kDividerInset));
    addPlaceRow(m_listLayout, SidebarItem::smart(SmartCollection::large),
                QStringLiteral("Large Files"), QStringLiteral("externaldrive"));
    addPlaceRow(m_listLayout, SidebarItem::smart(SmartCollection::screenshots),
                QStringLiteral("Screenshots"), QStringLiteral("camera.viewfinder"));
    addPlaceRow(m_listLayout, SidebarItem::duplicates(), QStringLiteral("Duplicates"),
                QStringLiteral("square.on.square"));
    addPlaceRow(m_listLayout, SidebarItem::cleanupHub(), QStringLiteral("Clean Up"),
                QStringLiteral("sparkles"));
    addPlaceRow(m_listLayout, SidebarItem::sources(), QStringLiteral("Downloaded From"),
                QStringLiteral("arrow.down.circle"));
    m_listLayout->addWidget(new Hairline(Qt::Horizontal, list, kDividerInset));
    // The folders go here (rebuildFolders), then room below them.
    m_listLayout->addStretch(1);

    // Both scroll bars are off: the list scrolls by wheel or by ensureWidgetVisible when the arrow
    // keys move the focus.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A resizable widget keeps the list as wide as the viewport, so rows never scroll sideways.
    m_scroll->setWidgetResizable(true);
    m_scroll->setWidget(list);
    // The rows take the keys; the area around them is no stop of its own.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // The sidebar paints its own background behind the list.
    m_scroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    return m_scroll;
}

void SidebarView::addPlaceRow(QVBoxLayout* layout, const SidebarItem& entry, const QString& title,
                              const QString& symbol)
{
    auto* row = new SidebarRow(entry, title, symbol, layout->parentWidget());
    // The filter routes the row's arrow, Home and End keys to this view's eventFilter.
    row->installEventFilter(this);
    // Each row captures its own copy of the entry, so a click always chooses that row's page.
    connect(row, &SidebarRow::clicked, this, [this, entry] { choose(entry); });
    layout->addWidget(row);
    m_placeRows.append(row);
}

SidebarRow* SidebarView::addFolderRow(QVBoxLayout* layout, const Location& location, bool starred)
{
    SidebarRow* row = SidebarRow::folder(location, starred, layout->parentWidget());
    row->installEventFilter(this);
    const SidebarItem entry = SidebarItem::location(location);
    connect(row, &SidebarRow::clicked, this, [this, entry] { choose(entry); });
    // The menu is built fresh on each request and deletes itself once closed.
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(row, &SidebarRow::customContextMenuRequested, this,
            [this, row, location](const QPoint& pos) {
                // folderMenu reads the pin state at this moment, so the menu's wording matches the
                // current pins.
                QMenu* menu = folderMenu(location, this);
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(row->mapToGlobal(pos));
            });
    layout->addWidget(row);
    return row;
}

// Which standard folders there are takes reading the user's folder names and
// looking for the optional ones on the disk: done on a pool thread, the list
// rebuilt when the answer comes.
void SidebarView::readLocations()
{
    background::cancel(m_locationsRead);
    // m_locationsRead keeps only the newest read; the earlier one was cancelled just before.
    m_locationsRead = m_tasks.run(background::Pool::files, [] { return Location::standard(); });
    background::then(m_locationsRead, this, [this](const QList<Location>& locations) {
        // An unchanged list keeps the present rows, and with them the focus and the hover state.
        if (locations == m_locations) return;
        m_locations = locations;
        rebuildFolders();
    });
}

void SidebarView::rebuildFolders()
{
    // The old rows may be in the middle of handling their own event (a pin
    // toggled from a row's menu), so they go once control is back in the loop.
    if (m_folders) {
        // The old section leaves the layout and is hidden at once, so nothing lays it out or shows
        // it while its deletion waits.
        m_listLayout->removeWidget(m_folders);
        m_folders->hide();
        m_folders->deleteLater();
    }
    auto* folders = new QWidget(m_listLayout->parentWidget());
    m_folders = folders;
    QVBoxLayout* layout = listLayout(folders);

    const QStringList pinned = m_state.pinned();
    if (!pinned.isEmpty()) {
        layout->addWidget(makeHeading(tr("Favourites"), folders));
        for (const QString& path : pinned)
            addFolderRow(layout, {path, displayName(path), QStringLiteral("folder")}, true);
        layout->addSpacing(kFavouritesGap);
    }
    // The Locations heading is added even when there are no locations.
    layout->addWidget(makeHeading(tr("Locations"), folders));
    for (const Location& location : m_locations)
        addFolderRow(layout, location, false);

    // Before the closing stretch.
    m_listLayout->insertWidget(m_listLayout->count() - 1, folders);
    // The new rows start unselected; this marks them and places the Tab stop among all rows.
    showSelection();
}

QMenu* SidebarView::folderMenu(const Location& location, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const QString path = location.path;
    const bool isPinned = m_state.pinned().contains(path);
    // Choosing the entry toggles the pin; pinnedChanged then rebuilds the folder section,
    // deferring the old rows' deletion.
    menu->addAction(isPinned ? tr("Remove from Favourites") : tr("Add to Favourites"), this,
                    [this, path] { m_state.togglePin(path); });
    menu->addAction(tr("Show in Folder"), this,
                    [this, path] { FileActions::revealPaths(m_state, {path}); });
    return menu;
}

void SidebarView::setMiniPlayer(QWidget* miniPlayer)
{
    // The old mini player is deleted later, and the new one goes into the foot's layout.
    if (m_miniPlayer) m_miniPlayer->deleteLater();
    m_miniPlayer = miniPlayer;
    if (miniPlayer) m_foot->layout()->addWidget(miniPlayer);
    showFoot();
}

QList<SidebarRow*> SidebarView::rows() const
{
    // The order is place rows in creation order, then the folder section's rows: pins first, then
    // locations. The arrow keys follow this order.
    QList<SidebarRow*> rows = m_placeRows;
    if (m_folders)
        rows += m_folders->findChildren<SidebarRow*>(QString(), Qt::FindDirectChildrenOnly);
    return rows;
}

QStringList SidebarView::headings() const
{
    QStringList texts;
    // Before the first rebuild there is no folder section and so no headings.
    if (!m_folders) return texts;
    for (const QLabel* label :
         m_folders->findChildren<QLabel*>(QLatin1String(kHeadingName), Qt::FindDirectChildrenOnly))
        texts.append(label->text());
    return texts;
}

void SidebarView::choose(const SidebarItem& entry)
{
    // Choosing a row also clears the search, so the chosen page shows instead of the results.
    m_state.setSelection(entry);
    m_state.setSearchText(QString());
}

bool SidebarView::isSelected(const SidebarItem& entry) const
{
    // While a search runs, no row shows as selected.
    if (m_state.isSearching()) return false;
    const std::optional<SidebarItem> selection = m_state.selection();
    if (!selection) return false;
    // A cleanup kind or a single source is shown under its tool's row.
    switch (selection->kind()) {
    // For example, a selected cleanup kind lights the Clean Up row, and a single source lights
    // Downloaded From.
    case SidebarItem::Kind::cleanup: return entry == SidebarItem::cleanupHub();
    case SidebarItem::Kind::source: return entry == SidebarItem::sources();
    default: return *selection == entry;
    }
}

void SidebarView::showSelection()
{
    for (SidebarRow* row : rows())
        row->setSelected(isSelected(row->entry()));
    placeTabStop();
}

// The list is one stop of the window's Tab order, as a list of the desktop
// is: the row of the page on show, else the first. The arrows go from row to
// row.
void SidebarView::placeTabStop()
{
    const QList<SidebarRow*> all = rows();
    if (all.isEmpty()) return;
    // A row that already holds the focus stays the stop; the arrow handling set the policies for
    // it.
    for (SidebarRow* row : all)
        if (row->hasFocus()) return;
    // The selected row becomes the stop, or the first row when none is selected.
    SidebarRow* stop = all.first();
    for (SidebarRow* row : all)
        if (row->isSelected()) stop = row;
    for (SidebarRow* row : all)
        row->setFocusPolicy(row == stop ? Qt::TabFocus : Qt::NoFocus);
}

// The scroll area would take the arrows to scroll: the rows hand them here.
bool SidebarView::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses from rows are handled here; everything else takes the default path.
    if (event->type() != QEvent::KeyPress || !qobject_cast<SidebarRow*>(watched))
        return QWidget::eventFilter(watched, event);
    const QList<SidebarRow*> all = rows();
    const qsizetype from = all.indexOf(static_cast<SidebarRow*>(watched));
    int step = 0;
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Up: step = -1; break;
    case Qt::Key_Down: step = 1; break;
    // Home and End step by the full count and rely on the clamp. With 20 rows, from row 7, Home
    // gives 7 - 20 = -13, clamped to 0, and End gives 27, clamped to 19.
    case Qt::Key_Home: step = -int(all.size()); break;
    case Qt::Key_End: step = int(all.size()); break;
    default: break;
    }
    // Other keys, and a row that is not in the list, go on to the row itself, so Space still
    // clicks it.
    if (step == 0 || from < 0) return false;
    SidebarRow* target = all[std::clamp<qsizetype>(from + step, 0, all.size() - 1)];
    // The Tab stop moves with the focus, so tabbing away and back lands on the same row.
    for (SidebarRow* row : all)
        row->setFocusPolicy(row == target ? Qt::TabFocus : Qt::NoFocus);
    target->setFocus(Qt::OtherFocusReason);
    // With the scroll bars hidden, this is what brings a row below the fold into view.
    m_scroll->ensureWidgetVisible(target);
    return true;
}

void SidebarView::showFigures()
{
    auto count = [this](const SidebarItem& entry) -> std::optional<qint64> {
        // No library, or no collection yet for this entry, means no badge at all rather than a
        // zero.
        if (!m_library) return std::nullopt;
        const auto found = m_library->collections().constFind(entry);
        if (found == m_library->collections().cend()) return std::nullopt;
        return found->totalCount;
    };
    // A size of zero or less gives an empty detail, which the row does not draw.
    auto bytes = [](qint64 size) { return size > 0 ? Fmt::bytes(size) : QString(); };

    for (SidebarRow* row : m_placeRows) {
        const SidebarItem& entry = row->entry();
        switch (entry.kind()) {
        case SidebarItem::Kind::category: row->setBadge(count(entry)); break;
        // Large Files gets a red alert capsule and Screenshots a plain count; other smart rows,
        // such as Recents, keep no badge.
        case SidebarItem::Kind::smart:
            if (*entry.as<SmartCollection>() == SmartCollection::large)
                row->setBadge(count(entry), true);
            else if (*entry.as<SmartCollection>() == SmartCollection::screenshots)
                row->setBadge(count(entry));
            break;
        case SidebarItem::Kind::duplicates:
            row->setDetail(m_duplicates ? bytes(m_duplicates->exactReclaimable()) : QString());
            break;
        case SidebarItem::Kind::cleanupHub:
            row->setDetail(m_cleanup ? bytes(m_cleanup->totalReclaimable()) : QString());
            break;
        case SidebarItem::Kind::sources:
            // The Downloaded From row counts the source groups; a missing summary clears its
            // badge.
            row->setBadge(m_sources ? std::optional<qint64>(m_sources->groupCount())
                                    : std::nullopt);
            break;
        default: break;
        }
    }
}

void SidebarView::showFoot()
{
    // The foot shows only when there is a mini player and a player, and the player has something
    // current.
    m_foot->setVisible(m_miniPlayer && m_player && m_player->hasCurrent());
}

void SidebarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The scroll viewport and the list do not fill their backgrounds, so this fill is what shows
    // behind the rows.
    painter.fillRect(rect(), Theme::bg());
}

} // namespace ovra
