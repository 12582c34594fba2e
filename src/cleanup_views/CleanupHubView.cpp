/*
 * Builds the Clean Up hub screen: a scrolling column with a title, a subtitle that tells how much
 * space could be reclaimed, the cleanup section and a footer saying files only go to the Trash.
 * The subtitle is worked out again whenever the cleanup or duplicate summary reports a change, and
 * once when the view is built.
 */
#include "CleanupHubView.h"

#include "CleanupSection.h"
#include "cleanup/CleanupStore.h"
#include "library/Fmt.h"
#include "ui/ScreenColumn.h"
#include "ui/ScrollBarStyle.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ovra {

QString CleanupHubView::subtitle(const AppContext& context)
{
    // While a load runs and nothing has been found yet, the subtitle says it is looking; once any
    // bytes are found during a load, the amount shows instead.
    const qint64 total = reclaimableTotal(context);
    const auto* cleanup = qobject_cast<const CleanupStore*>(context.cleanup);
    if (cleanup && cleanup->loading() && total == 0)
        return QStringLiteral("Looking for space you can get back…");
    // A total of zero (or anything below one byte) reads as tidy.
    if (total < 1) return QStringLiteral("Your computer looks tidy.");
    return QStringLiteral("You could free up to ") + Fmt::bytes(total);
}

CleanupHubView::CleanupHubView(const AppContext& context, QWidget* parent)
    : QScrollArea(parent)
    , m_context(context)
{
    // Its cards and buttons take the keys; the area is no stop of its own.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ScrollBarStyle::apply(this);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    const ScreenColumn screen = makeScreenColumn(content, QStringLiteral("Clean Up"));
    QVBoxLayout* column = screen.column;
    m_subtitle = screen.subtitle;

    m_section = new CleanupSection(context, false, content);
    column->addWidget(m_section);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(6);
    auto* lock = new QLabel(content);
    Symbols::showOn(lock, QStringLiteral("lock.shield"), 13, &Theme::secondary);
    auto* reassurance =
        new QLabel(QStringLiteral("Nothing is deleted without asking. Files go to the Trash, so "
                                  "you can always put them back."),
                   content);
    reassurance->setFont(Theme::font(11));
    Theme::setTextTone(reassurance, &Theme::secondary);
    reassurance->setWordWrap(true);
    footer->addWidget(lock);
    footer->addWidget(reassurance, 1);
    column->addLayout(footer);
    column->addStretch(1);
    setWidget(content);
    // Neither the viewport nor the content fills its background, so whatever is painted behind the
    // scroll area shows through.
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);

    // Either summary may be absent from the context; each is connected only when present.
    if (m_context.cleanup)
        connect(m_context.cleanup, &CleanupSummary::changed, this, &CleanupHubView::showSubtitle);
    if (m_context.duplicates)
        connect(m_context.duplicates, &DuplicateSummary::changed, this,
                &CleanupHubView::showSubtitle);
    // Fills the subtitle at once rather than waiting for the first change.
    showSubtitle();
}

void CleanupHubView::showSubtitle()
{
    // Reads the current totals from the context each time, so it needs no state of its own.
    m_subtitle->setText(subtitle(m_context));
}

} // namespace ovra
