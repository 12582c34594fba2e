/*
 * Builds the cleanup cards shown on home and on the hub: one card for the duplicate scan, then one
 * card per cleanup kind that has found items, laid out in a card grid. The section listens to the
 * change signals of the cleanup store and the duplicate summary. Each signal rebuilds every card
 * from scratch, so no card is ever updated in place. With a header, it also shows a capsule with
 * the total that can be freed, or a spinner while the store is still loading and nothing is
 * reclaimable yet. reclaimableTotal adds both sources and counts bytes they share only once.
 */
#include "CleanupSection.h"

#include "CardGrid.h"
#include "cleanup/CleanupSearch.h"
#include "cleanup/CleanupStore.h"
#include "duplicates/DuplicateFinder.h"
#include "library/AppState.h"
#include "library/Fmt.h"
#include "ui/Spinner.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstddef>
#include <optional>

namespace ovra {

namespace {

constexpr int kCardMinimumWidth = 240;
constexpr int kGridSpacing = 22;
// Each card shows at most three preview files.
constexpr qsizetype kPreviewCount = 3;
const QColor kDuplicatesTint = QColor::fromRgbF(0.93f, 0.35f, 0.40f);

QString counted(qint64 count, const QString& one, const QString& many)
{
    // Joins a locale-formatted count to the singular or plural noun. For example, 1 gives "1
    // item", and 1200 in an English locale gives "1,200 items".
    return QLocale().toString(count) + u' ' + (count == 1 ? one : many);
}

QString counted(qint64 count, const QString& noun)
{
    // The plural is made by appending an s, so counted(3, "item") gives "3 items".
    return counted(count, noun, noun + u's');
}

// One file of each of the first groups: the copies themselves, whatever the scan's phase.
QList<FileItem> duplicatePreviews(const DuplicateSummary* duplicates)
{
    // Previews come only from a DuplicateFinder; any other summary, or null, gives none. Empty
    // groups are skipped, so they don't use up one of the three slots.
    const auto* finder = qobject_cast<const DuplicateFinder*>(duplicates);
    if (!finder) return {};
    QList<FileItem> previews;
    for (const DuplicateGroup& group : finder->exact()) {
        if (previews.size() == kPreviewCount) break;
        if (!group.files.isEmpty()) previews.append(group.files.first());
    }
    return previews;
}

SuggestionCard::Content duplicatesCard(const DuplicateSummary* duplicates)
{
    SuggestionCard::Content content{QStringLiteral("square.on.square"),
                                    kDuplicatesTint,
                                    QStringLiteral("Duplicates"),
                                    QStringLiteral("Scan"),
                                    QStringLiteral("Find identical files"),
                                    duplicatePreviews(duplicates),
                                    false};
    // A null or idle summary keeps the default Scan prompt. Otherwise the state picks the
    // headline: scanning sets busy, which makes the card show a spinner in place of its previews;
    // zero extra copies reads All clear; anything else shows the bytes to free and the number of
    // extra copies.
    if (!duplicates || duplicates->isIdle()) return content;
    if (duplicates->isScanning()) {
        content.headline = QStringLiteral("Scanning…");
        content.detail = QStringLiteral("Checking file contents");
        content.busy = true;
    } else if (duplicates->extraCopies() == 0) {
        content.headline = QStringLiteral("All clear");
        content.detail = QStringLiteral("No duplicates");
    } else {
        content.headline = Fmt::bytes(duplicates->exactReclaimable());
        content.detail = counted(duplicates->extraCopies(), QStringLiteral("extra copy"),
                                 QStringLiteral("extra copies"));
    }
    return content;
}

} // namespace

qint64 reclaimableTotal(const AppContext& context)
{
    const auto* cleanup = qobject_cast<const CleanupStore*>(context.cleanup);
    qint64 total = cleanup ? cleanup->totalReclaimable() : 0;
    if (context.duplicates) {
        total += context.duplicates->exactReclaimable();
        // A file can be both a cleanup suggestion and an exact-duplicate extra, so the bytes of
        // extras the store also holds are subtracted. For example, 5 GB from cleanup plus 2 GB of
        // extras, 1 GB of which the store lists, gives 6 GB.
        if (cleanup) total -= cleanup->bytesAmong(context.duplicates->exactExtras());
    }
    return total;
}

QList<CleanupSection::Card> CleanupSection::cards(const AppContext& context)
{
    // The duplicates card always comes first, even without a store. Kinds follow in the order of
    // kAllCleanupKinds. A kind with no result or with no items gets no card.
    QList<Card> out{{SidebarItem::duplicates(), duplicatesCard(context.duplicates)}};
    const auto* cleanup = qobject_cast<const CleanupStore*>(context.cleanup);
    if (!cleanup) return out;
    for (CleanupKind kind : kAllCleanupKinds) {
        const std::optional<SpotlightResult> result = cleanup->result(kind);
        if (!result || result->items.isEmpty()) continue;
        // The tint is picked from the theme's pastels by the kind's tint index. The headline is
        // the total size and the detail the total count, which can be larger than the three
        // previews shown.
        out.append({SidebarItem::cleanup(kind),
                    {cleanupSymbol(kind), Theme::pastels()[std::size_t(cleanupTintIndex(kind))],
                     cleanupTitle(kind), Fmt::bytes(result->totalSize),
                     counted(result->totalCount, QStringLiteral("item")),
                     result->items.mid(0, kPreviewCount), false}});
    }
    return out;
}

CleanupSection::CleanupSection(const AppContext& context, bool showsHeader, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_cleanup(qobject_cast<CleanupStore*>(context.cleanup))
    , m_grid(new CardGrid(kCardMinimumWidth, kGridSpacing, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    if (showsHeader) {
        auto* header = new QHBoxLayout;
        header->setSpacing(10);
        auto* title = new QLabel(QStringLiteral("Clean Up"), this);
        title->setFont(Theme::font(19));
        header->addWidget(title);
        m_capsule = new QLabel(this);
        m_capsule->setTextFormat(Qt::PlainText);
        m_capsule->setFont(Theme::font(12, QFont::DemiBold));
        m_capsule->setStyleSheet(QStringLiteral("QLabel { color: white; background: %1; "
                                                "border-radius: 9px; padding: 3px 10px; }")
                                     .arg(Theme::green().name()));
        header->addWidget(m_capsule);
        m_spinner = new Spinner(this);
        header->addWidget(m_spinner);
        header->addStretch(1);
        auto* seeAll = new QPushButton(QStringLiteral("See all"), this);
        seeAll->setFlat(true);
        seeAll->setFont(Theme::font(12));
        seeAll->setIcon(Symbols::icon(QStringLiteral("arrow.right"), &Theme::secondary));
        seeAll->setLayoutDirection(Qt::RightToLeft);
        seeAll->setCursor(Qt::PointingHandCursor);
        // Home has several: the reader hears which section this one opens.
        seeAll->setAccessibleName(QStringLiteral("See all ") + SidebarItem::cleanupHub().title());
        connect(seeAll, &QPushButton::clicked, this,
                [this] { m_context.state->setSelection(SidebarItem::cleanupHub()); });
        header->addWidget(seeAll);
        layout->addLayout(header);
    }
    layout->addWidget(m_grid);
    layout->addStretch(1);

    // Both sources' changes lead to rebuild. The direct call after the connects fills the grid
    // before any signal arrives.
    if (m_cleanup) connect(m_cleanup, &CleanupSummary::changed, this, &CleanupSection::rebuild);
    if (m_context.duplicates)
        connect(m_context.duplicates, &DuplicateSummary::changed, this, &CleanupSection::rebuild);
    rebuild();
}

void CleanupSection::rebuild()
{
    QList<QWidget*> widgets;
    for (const Card& card : cards(m_context)) {
        auto* widget = new SuggestionCard(card.content);
        // The target is copied so that each card's lambda selects its own item after cards() has
        // returned.
        const SidebarItem target = card.target;
        connect(widget, &QAbstractButton::clicked, this,
                [this, target] { m_context.state->setSelection(target); });
        widgets.append(widget);
    }
    m_grid->setCards(widgets);
    // The capsule and spinner exist only when the header was built.
    if (m_capsule) {
        const qint64 total = reclaimableTotal(m_context);
        m_capsule->setText(QStringLiteral("Free up to ") + Fmt::bytes(total));
        // The capsule shows only from one byte upward. The spinner takes its place only while
        // nothing is reclaimable and the store is still loading. Once the store has loaded and
        // found nothing, neither one shows.
        m_capsule->setVisible(total >= 1);
        m_spinner->setVisible(total < 1 && m_cleanup && m_cleanup->loading());
    }
}

} // namespace ovra
