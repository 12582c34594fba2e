/*
 * Shows the files that one cleanup kind found, inside a file browser, with an action bar that sums
 * their size and offers to trash them all or only the selected ones. showItems feeds the browser
 * from the cleanup store's result and then refreshes the bar; showActionBar builds the bar on
 * first need and drops it when the list is empty. confirm asks in a message box, and trash moves
 * the files and reports through the app state's selection and toast, which outlive this page.
 */
#include "CleanupReviewView.h"

#include "browser/FileBrowser.h"
#include "cleanup/CleanupSearch.h"
#include "cleanup/CleanupStore.h"
#include "library/AppState.h"
#include "library/Fmt.h"
#include "ui/FileActions.h"
#include "ui/FlowLayout.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"
#include "ui/ThemeStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstddef>
#include <optional>
#include <utility>

namespace ovra {

namespace {

// Locale-formatted count with a singular or plural noun: 1 gives "1 item", 3 gives "3 items".
QString itemCount(qsizetype count)
{
    return QLocale().toString(qint64(count)) +
           (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

// Total bytes of the files; an empty list gives 0.
qint64 sizeOf(const QList<FileItem>& files)
{
    qint64 total = 0;
    for (const FileItem& file : files)
        total += file.size;
    return total;
}

// The bar's tinted plate behind its row.
class ActionBar : public QWidget {
public:
    // The tint is taken once; a different kind needs a new bar.
    ActionBar(QColor tint, QWidget* parent)
        : QWidget(parent)
        , m_tint(tint)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The bar stands 14 points below the header.
        const QRectF plate = QRectF(rect()).adjusted(0.5, 14.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(plate, 14, 14);
        QColor fill = m_tint;
        // The tint fills the plate at 10% opacity and draws its outline at 25%.
        fill.setAlphaF(0.1f);
        painter.fillPath(shape, fill);
        QColor border = m_tint;
        border.setAlphaF(0.25f);
        painter.setPen(QPen(border, 1));
        painter.drawPath(shape);
    }

private:
    QColor m_tint;
};

} // namespace

// With moved 0 the message says nothing moved; with 3 asked and 3 moved it reads "Moved 3 items to
// Trash · … freed"; with 2 of 3 moved it reads "Moved 2 of 3 items…".
QString CleanupReviewView::outcomeMessage(qsizetype asked, qsizetype moved, qint64 freed)
{
    if (moved == 0) return QStringLiteral("Nothing was moved to the Trash");
    const QString count = moved == asked ? itemCount(moved)
                                         : QLocale().toString(qint64(moved)) +
                                               QStringLiteral(" of ") + itemCount(asked);
    return QStringLiteral("Moved ") + count + QStringLiteral(" to Trash · ") + Fmt::bytes(freed) +
           QStringLiteral(" freed");
}

CleanupReviewView::CleanupReviewView(const AppContext& context, CleanupKind kind, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_kind(kind)
    , m_cleanup(qobject_cast<CleanupStore*>(context.cleanup))
    , m_browser(new FileBrowser(context, this))
{
    // No margins, so the browser alone fills the page.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    m_browser->setTitle(cleanupTitle(kind));
    m_browser->setSubtitle(cleanupDescription(kind));
    m_browser->setInsets(FileBrowser::kPad, FileBrowser::kSpacing);
    // Back returns the sidebar selection to the hub.
    m_browser->setOnBack([this] { m_context.state->setSelection(SidebarItem::cleanupHub()); });

    if (m_cleanup)
        connect(m_cleanup, &CleanupSummary::changed, this, &CleanupReviewView::showItems);
    // A change of selection only refreshes the bar's counts, not the listed files.
    connect(m_context.state, &AppState::selectedFilesChanged, this,
            &CleanupReviewView::showActionBar);
    showItems();
}

QList<FileItem> CleanupReviewView::items() const
{
    // Without a store, or before the store has a result for this kind, the list is empty.
    if (!m_cleanup) return {};
    const std::optional<SpotlightResult> result = m_cleanup->result(m_kind);
    return result ? result->items : QList<FileItem>();
}

QList<FileItem> CleanupReviewView::selected() const
{
    // Only selected files that this kind lists count, in the list's order; files selected
    // elsewhere are ignored.
    const QSet<QString> chosen = m_context.state->selectedFiles();
    QList<FileItem> out;
    for (const FileItem& item : items())
        if (chosen.contains(item.path)) out.append(item);
    return out;
}

void CleanupReviewView::showItems()
{
    const QList<FileItem> listed = items();
    // Both "no result yet" and "an empty result" give an empty list, so this flag tells loading
    // apart from all clean.
    const bool hasResult = m_cleanup && m_cleanup->result(m_kind).has_value();
    // Items compare by path: a list of the same files in the same order is
    // the same list to the browser.
    if (m_shown && m_shown->first == listed && m_shown->second == hasResult) {
        showActionBar();
        return;
    }
    m_shown = std::make_pair(listed, hasResult);
    BrowserInput input;
    input.items = listed;
    // The browser shows loading until a result exists, then the "All Clean" empty state when it
    // holds no files.
    input.isLoading = !hasResult;
    input.showsKindFilter = false;
    input.emptyTitle = QStringLiteral("All Clean");
    input.emptySymbol = QStringLiteral("checkmark.seal");
    input.emptyMessage = QStringLiteral("Nothing to clean up here.");
    m_browser->setInput(std::move(input));
    showActionBar();
}

QWidget* CleanupReviewView::makeActionBar()
{
    // Picks this kind's pastel, used for the plate, its outline and the symbol.
    const QColor tint = Theme::pastels()[std::size_t(cleanupTintIndex(m_kind))];
    // Made without a parent and handed to the browser as its accessory.
    auto* bar = new ActionBar(tint, nullptr);
    auto* row = new QHBoxLayout(bar);
    // The top margin of 14 + 12 clears the 14-point gap the plate leaves above itself, then pads
    // the row by 12 like the bottom.
    row->setContentsMargins(16, 14 + 12, 16, 12);
    row->setSpacing(10);
    auto* symbol = new QLabel(bar);
    symbol->setPixmap(Symbols::pixmap(cleanupSymbol(m_kind), 16, tint, devicePixelRatioF()));
    row->addWidget(symbol);
    // The figure and the hint share a line while there is room; in a narrow
    // window the hint goes on under the figure, wrapped, rather than being cut.
    auto* texts = new QWidget(bar);
    auto* flow = new FlowLayout(texts, 10);
    m_freed = new QLabel(texts);
    m_freed->setTextFormat(Qt::PlainText);
    m_freed->setFont(Theme::font(13, QFont::Medium));
    flow->addWidget(m_freed);
    auto* hint = new QLabel(QStringLiteral("· Select files to trash only some of them"), texts);
    hint->setFont(Theme::font(12));
    hint->setWordWrap(true);
    Theme::setTextTone(hint, &Theme::secondary);
    flow->addWidget(hint);
    QSizePolicy wrapping(QSizePolicy::Preferred, QSizePolicy::Preferred);
    wrapping.setHeightForWidth(true);
    texts->setSizePolicy(wrapping);
    row->addWidget(texts, 1);
    m_trashSelected = new QPushButton(bar);
    m_trashSelected->setCursor(Qt::PointingHandCursor);
    m_trashSelected->setFont(Theme::font(12));
    // Reads the selection when the button is clicked, not when the bar was built.
    connect(m_trashSelected, &QPushButton::clicked, this, [this] { confirm(selected()); });
    row->addWidget(m_trashSelected);
    m_trashAll = new QPushButton(Symbols::icon(QStringLiteral("trash"), Qt::white),
                                 QStringLiteral("Trash All"), bar);
    m_trashAll->setCursor(Qt::PointingHandCursor);
    m_trashAll->setFont(Theme::font(12, QFont::DemiBold));
    ThemeStyle::setButtonRole(m_trashAll, ThemeStyle::ButtonRole::prominent, Theme::red());
    // Trash All takes every file listed at the moment of the click.
    connect(m_trashAll, &QPushButton::clicked, this, [this] { confirm(items()); });
    row->addWidget(m_trashAll);
    return bar;
}

void CleanupReviewView::showActionBar()
{
    const QList<FileItem> listed = items();
    if (listed.isEmpty()) {
        // The pointers are cleared so the next non-empty list builds a fresh bar and no stale
        // label or button is written to.
        if (m_actionBar) {
            m_browser->setAccessory(nullptr);
            m_actionBar = nullptr;
            m_freed = nullptr;
            m_trashSelected = nullptr;
            m_trashAll = nullptr;
        }
        return;
    }
    if (!m_actionBar) {
        m_actionBar = makeActionBar();
        m_browser->setAccessory(m_actionBar);
    }
    // Recomputed on each call, so it follows the list and the selection.
    m_freed->setText(Fmt::bytes(sizeOf(listed)) + QStringLiteral(" can be freed"));
    const qsizetype chosen = selected().size();
    m_trashSelected->setText(QStringLiteral("Trash Selected (") + QString::number(chosen) + u')');
    // Trash Selected is hidden while nothing listed is selected.
    m_trashSelected->setVisible(chosen > 0);
}

void CleanupReviewView::confirm(const QList<FileItem>& files)
{
    // Only one confirmation is open at a time: an earlier box is closed before the new one is
    // made.
    if (m_confirmation) m_confirmation->close();
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(QStringLiteral("Move ") + itemCount(files.size()) +
                 QStringLiteral(" to the Trash?"));
    box->setInformativeText(QStringLiteral("You can restore them from the Trash."));
    QPushButton* move =
        box->addButton(QStringLiteral("Move to Trash (") + Fmt::bytes(sizeOf(files)) + u')',
                       QMessageBox::DestructiveRole);
    ThemeStyle::setButtonRole(move, ThemeStyle::ButtonRole::prominent, Theme::red());
    box->addButton(QMessageBox::Cancel);
    // Cancel is the default, so pressing Return does not trash anything.
    box->setDefaultButton(QMessageBox::Cancel);
    // The files are copied into the handler as they were when asked, so a later change to the list
    // does not change what gets trashed.
    connect(move, &QPushButton::clicked, this, [this, files] { trash(files); });
    m_confirmation = box;
    // open() shows the box without blocking; the answer arrives through the button's signal.
    box->open();
}

QFuture<void> CleanupReviewView::trash(const QList<FileItem>& files)
{
    // No trash service or no files gives an already finished future, with no toast.
    if (!m_context.trash || files.isEmpty()) return QtFuture::makeReadyFuture();
    // The handler captures the app state rather than this view, so it can still run after the page
    // is gone.
    AppState* state = m_context.state;
    // The toast and the selection belong to the app, not to this page: they
    // are settled even when the page went away during the move.
    return background::then(
        FileActions::trash(*m_context.trash, files), state,
        [state, files](const Trash::Outcome& outcome) {
            // Only moved files count toward the bytes freed: of files of 10, 20 and 30 MB where
            // the first and last move, 40 MB is freed.
            qint64 freed = 0;
            for (const FileItem& file : files)
                if (outcome.moved.contains(file.path)) freed += file.size;
            QSet<QString> selection = state->selectedFiles();
            // Moved files leave the selection; files that stayed remain selected.
            selection.subtract(outcome.moved);
            state->setSelectedFiles(selection);
            // Files left behind are named with the reason rather than counted.
            const QString refusal = FileActions::refusalMessage(outcome, files.size());
            // A refusal gets a warning symbol; a full or partial move gets the outcome message
            // with a sparkles symbol.
            state->setToast(AppState::Toast::make(
                refusal.isEmpty() ? outcomeMessage(files.size(), outcome.moved.size(), freed)
                                  : refusal,
                refusal.isEmpty() ? QStringLiteral("sparkles")
                                  : QStringLiteral("exclamationmark.triangle")));
        });
}

} // namespace ovra
