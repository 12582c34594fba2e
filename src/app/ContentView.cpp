#include "ContentView.h"

#include "SearchField.h"
#include "SidebarView.h"
#include "StartupPipeline.h"
#include "TopBar.h"
#include "ViewStateResets.h"
#include "browser/DetailView.h"
#include "library/AppState.h"
#include "preview/InspectorView.h"
#include "preview/PreviewSheet.h"
#include "ui/EmptyStateView.h"
#include "ui/Hairline.h"
#include "ui/Theme.h"
#include "ui/ToastView.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QList>
#include <QObject>
#include <QPainter>
#include <QVBoxLayout>

#include <optional>

namespace ovra {

namespace {

QBoxLayout* bareLayout(QBoxLayout* layout)
{
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// The parts of the window the sheet covers leave what a screen reader reads
// while it is open, and come back as it closes, as the window behind a modal
// dialog does; the toast stays above the sheet and in sight.
void tellReadersOfPageBehind(PreviewSheetHost* sheet, bool covered)
{
    QWidget* content = sheet->parentWidget();
    if (!content) return;
    for (QObject* object : content->children()) {
        auto* part = qobject_cast<QWidget*>(object);
        if (!part || part == sheet || qobject_cast<ToastView*>(part) || part->isWindow() ||
            part->isHidden())
            continue;
        QAccessibleEvent event(part, covered ? QAccessible::ObjectHide : QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace

ContentView::ContentView(const AppContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    AppState& state = *m_context.state;
    // The resets come first, so a screen built for a new place already finds
    // the view state cleared.
    m_resets = new ViewStateResets(state, this);

    m_sidebarGroup = makeSidebarGroup();
    m_centreGroup = makeCentreGroup();
    m_inspectorGroup = makeInspectorGroup();
    auto* columns = bareLayout(new QHBoxLayout(this));
    columns->addWidget(m_sidebarGroup);
    columns->addWidget(m_centreGroup, 1);
    columns->addWidget(m_inspectorGroup);

    m_sheet = new PreviewSheetHost(m_context, this);
    m_toast = new ToastView(state, this);
    m_toast->raise();
    // The toast stays above the sheet, which raises itself as it opens.
    connect(&state, &AppState::previewItemChanged, m_toast, [this] { m_toast->raise(); });

    if (m_context.library)
        m_pipeline = new StartupPipeline(StartupPipeline::stepsFor(m_context), this);

    connect(&state, &AppState::sidebarCollapsedChanged, this, &ContentView::followPanels);
    connect(&state, &AppState::showInspectorChanged, this, &ContentView::followPanels);
    connect(&state, &AppState::refreshTokenChanged, this, [this] {
        if (m_hasShown) startLoading();
    });
    connect(qApp, &QApplication::focusChanged, this, [this] { keepPlayerLast(); });
    followPanels();
}

ContentView::~ContentView()
{
    // Its panels go next, and their focus with them.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

QWidget* ContentView::makeSidebarGroup()
{
    auto* group = new QWidget(this);
    auto* layout = bareLayout(new QHBoxLayout(group));
    m_sidebar = new SidebarView(m_context, group);
    m_sidebar->setFixedWidth(kSidebarWidth);
    layout->addWidget(m_sidebar);
    layout->addWidget(new Hairline(Qt::Vertical, group));
    return group;
}

QWidget* ContentView::makeCentreGroup()
{
    auto* group = new QWidget(this);
    auto* layout = bareLayout(new QVBoxLayout(group));
    auto* bar = new TopBar(m_context, group);
    layout->addWidget(bar);
    layout->addWidget(new Hairline(Qt::Horizontal, group));
    m_detail = new DetailView(m_context, group);
    layout->addWidget(m_detail, 1);
    connect(bar->searchField(), &SearchField::keysLeft, m_detail, &DetailView::focusScreen);
    return group;
}

QWidget* ContentView::makeInspectorGroup()
{
    auto* group = new QWidget(this);
    auto* layout = bareLayout(new QHBoxLayout(group));
    layout->addWidget(new Hairline(Qt::Vertical, group));
    QWidget* inspector = new InspectorView(m_context, group);
    inspector->setFixedWidth(kInspectorWidth);
    layout->addWidget(inspector);
    return group;
}

void ContentView::followPanels()
{
    // A panel that goes while it holds the keys gives them to the page, as a
    // sheet gives them back: left to Qt, they would pass to whatever comes
    // next in the chain, or to nothing.
    QWidget* focus = QApplication::focusWidget();
    const auto goesWithKeys = [focus](QWidget* group, bool shown) {
        return !shown && focus && group->isVisible() && group->isAncestorOf(focus);
    };
    const bool sidebarShown = !m_context.state->sidebarCollapsed();
    const bool inspectorShown = m_context.state->showInspector();
    const bool keysLeft = goesWithKeys(m_sidebarGroup, sidebarShown) ||
                          goesWithKeys(m_inspectorGroup, inspectorShown);
    m_sidebarGroup->setVisible(sidebarShown);
    m_inspectorGroup->setVisible(inspectorShown);
    if (keysLeft) m_detail->focusScreen();
}

// The mini player stands at the foot of the window, after the page: its
// controls come last in the Tab order. Qt puts a widget made later (a new
// page, cards that arrived) at the end of the window's chain, behind them, so
// they are moved back to the end before the keys go round.
void ContentView::keepPlayerLast()
{
    QWidget* player = m_sidebar->miniPlayerSlot();
    QWidget* top = window();
    if (!player || !top) return;
    QList<QWidget*> playerStops;
    QWidget* lastOther = nullptr;
    bool otherAfterPlayer = false;
    for (QWidget* w = top->nextInFocusChain(); w && w != top; w = w->nextInFocusChain()) {
        if (w->focusPolicy() == Qt::NoFocus) continue;
        if (player->isAncestorOf(w)) {
            playerStops.append(w);
            continue;
        }
        lastOther = w;
        otherAfterPlayer = otherAfterPlayer || !playerStops.isEmpty();
    }
    if (!otherAfterPlayer) return;
    QWidget* after = lastOther;
    for (QWidget* stop : playerStops) {
        QWidget::setTabOrder(after, stop);
        after = stop;
    }
}

bool ContentView::focusNextPrevChild(bool next)
{
    keepPlayerLast();
    return QWidget::focusNextPrevChild(next);
}

void ContentView::startLoading()
{
    if (m_pipeline) m_pipeline->start(m_context.state->refreshToken().value());
}

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_hasShown) return;
    m_hasShown = true;
    startLoading();
}

void ContentView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_sheet->setGeometry(rect());
}

void ContentView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::bg());
}

PreviewSheetHost::PreviewSheetHost(const AppContext& context, QWidget* parent)
    : QWidget(parent)
    , m_state(*context.state)
    , m_context(context)
{
    setFocusPolicy(Qt::StrongFocus);
    bareLayout(new QVBoxLayout(this));
    connect(&m_state, &AppState::previewItemChanged, this, &PreviewSheetHost::follow);
    follow();
}

void PreviewSheetHost::dismiss()
{
    m_state.setPreviewItem(std::nullopt);
}

// The sheet is made when it first opens and follows the preview item itself.
void PreviewSheetHost::follow()
{
    if (!m_state.previewItem()) {
        if (isHidden()) return;
        hide();
        tellReadersOfPageBehind(this, false);
        if (m_returnFocus) m_returnFocus->setFocus(Qt::OtherFocusReason);
        m_returnFocus = nullptr;
        return;
    }
    if (!m_content) {
        m_content = new PreviewSheet(m_context, this);
        layout()->addWidget(m_content);
    }
    if (isHidden()) {
        QWidget* focus = QApplication::focusWidget();
        m_returnFocus = focus && !isAncestorOf(focus) ? focus : nullptr;
        show();
        raise();
        tellReadersOfPageBehind(this, true);
        // The sheet, not a button, takes the keys: Space must close it.
        m_content->setFocus();
    }
}

void PreviewSheetHost::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool PreviewSheetHost::focusNextPrevChild(bool next)
{
    // The window's chain, cut down to the sheet's part of it.
    QList<QWidget*> chain;
    for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain())
        if (isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
            chain.append(w);
    if (chain.isEmpty()) return false;
    const qsizetype at = chain.indexOf(QApplication::focusWidget());
    const qsizetype count = chain.size();
    const qsizetype to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void PreviewSheetHost::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::bg());
}

} // namespace ovra
