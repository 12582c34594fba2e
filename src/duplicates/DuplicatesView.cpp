/*
 * The duplicates screen: a dark summary banner for the shown tab's scan phase, progress and bytes
 * to free, two tabs for exact copies and look-alike photos, and a paged list of group cards.
 * Everything shown is read from a DuplicateFinder: its progress signals redraw only the banner,
 * while new results redraw the banner, the tab titles and the cards. Cards are kept across redraws
 * by group id, so a card whose group is still shown keeps its widget. The exact scan starts by
 * itself on the first show; otherwise the scan button starts the shown tab's scan. Trashing runs
 * through the finder in the background and ends in a toast on the app state.
 */
#include "DuplicatesView.h"
#include "DuplicateGroupCard.h"
#include "library/AppState.h"
#include "library/Fmt.h"
#include "library/LibraryStore.h"
#include "platform/Background.h"
#include "ui/FileActions.h"
#include "ui/ScreenColumn.h"
#include "ui/ScrollBarStyle.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"
#include "ui/ThemeStyle.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <utility>

namespace ovra {

namespace {

constexpr int kHeroRadius = 22;
constexpr int kBadgeSide = 76;
// The view width in pixels from which the banner's round badge is shown; resizeEvent hides it
// below this.
constexpr int kBadgeShownFrom = 560;
constexpr int kHeroPadding = 26;
constexpr int kHeroSpacing = 24;
// The least size the banner's title shrinks to; below it, it wraps.
constexpr int kHeroTitleFloor = 20;
// The progress bar grows with the banner only up to this width.
constexpr int kProgressWidth = 360;

// A noun takes a plain "s" unless its count is one.
QString counted(int count, const QString& noun, const QString& plural)
{
    // Formatted by the current locale, so counted(1, "file", "files") reads "1 file" and a count
    // of 0 reads "0 files".
    return QLocale().toString(count) + u' ' + (count == 1 ? noun : plural);
}

// Locale-formatted, for the "done of total" progress line.
QString number(qint64 count)
{
    return QLocale().toString(count);
}

// The dark summary card: a grey gradient under a faint white border.
class HeroCard : public QWidget {
public:
    using QWidget::QWidget;
    // Set by makeHero to refit the title; while unset, a resize only lays out.
    std::function<void()> resized;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // Called after the base resize, so the banner's new width is already in place when the
        // callback measures it.
        if (resized) resized();
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset puts the 1-pixel border on whole pixels inside the widget rather
        // than half outside its edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        path.addRoundedRect(box, kHeroRadius, kHeroRadius);
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, QColor::fromRgbF(0.07f, 0.07f, 0.07f));
        gradient.setColorAt(1, QColor::fromRgbF(0.17f, 0.17f, 0.17f));
        painter.fillPath(path, gradient);
        painter.strokePath(path, QPen(QColor(255, 255, 255, 20), 1));
    }
};

// Plain text format shows any text that looks like markup literally.
QLabel* whiteLabel(QWidget* parent, const QFont& font)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: white;"));
    return label;
}

} // namespace

// The widget tree is scroll area, page, screen column, then banner, tabs, card list and "Show
// More". The finder's signals are connected last, and one refresh fills every part, even without a
// finder.
DuplicatesView::DuplicatesView(const AppContext& context, DuplicateFinder* finder, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_finder(finder)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroller = new QScrollArea(this);
    // The groups' controls take the keys; the area is no stop of its own.
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setFrameShape(QFrame::NoFrame);
    // The page follows the viewport's width; with the horizontal bar off, a narrow window wraps
    // and shrinks the banner rather than scrolling sideways.
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBarStyle::apply(scroller);
    outer->addWidget(scroller);

    // The page gets its parent when setWidget hands it to the scroll area.
    auto* page = new QWidget;
    QVBoxLayout* column =
        makeScreenColumn(
            page, QStringLiteral("Duplicates"),
            QStringLiteral("Identical copies and look-alike photos across your home folders"))
            .column;

    column->addWidget(makeHero());
    column->addWidget(makeTabs(), 0, Qt::AlignLeft);

    // refreshCards inserts the cards here, in group order; the "Show More" button comes after the
    // list.
    m_list = new QVBoxLayout;
    m_list->setSpacing(18);
    column->addLayout(m_list);
    m_showMore = new QPushButton(page);
    // Each click shows kPage more groups; refreshCards makes cards only for the groups newly
    // shown.
    connect(m_showMore, &QPushButton::clicked, this, [this] {
        m_visible += kPage;
        refreshCards();
    });
    column->addWidget(m_showMore);
    column->addStretch(1);
    scroller->setWidget(page);

    // Without a finder nothing connects, and the screen stays on its idle texts.
    if (m_finder) {
        // Progress comes often and changes only the hero; new groups change all.
        for (auto signal : {&DuplicateFinder::phaseChanged, &DuplicateFinder::similarPhaseChanged,
                            &DuplicateFinder::scannedFilesChanged})
            connect(m_finder, signal, this, &DuplicatesView::refreshHero);
        for (auto signal : {&DuplicateFinder::exactChanged, &DuplicateFinder::similarChanged})
            connect(m_finder, signal, this, &DuplicatesView::refresh);
    }
    refresh();
}

// The banner: a badge on the left, then a body holding the text column and the buttons. fitHero
// can turn the body from side by side to stacked. The parts are kept as members for refreshHero
// and fitHero.
QWidget* DuplicatesView::makeHero()
{
    auto* hero = new HeroCard(this);
    // Every resize of the banner refits the title and the buttons to the new width.
    hero->resized = [this] { fitHero(); };
    auto* row = new QHBoxLayout(hero);
    row->setContentsMargins(kHeroPadding, kHeroPadding, kHeroPadding, kHeroPadding);
    row->setSpacing(kHeroSpacing);

    m_badgeSymbol = new QLabel(hero);
    m_badgeSymbol->setFixedSize(kBadgeSide, kBadgeSide);
    m_badgeSymbol->setAlignment(Qt::AlignCenter);
    m_badgeSymbol->setStyleSheet(
        QStringLiteral("background: rgba(255,255,255,46); border-radius: %1px;")
            .arg(kBadgeSide / 2));
    row->addWidget(m_badgeSymbol, 0, Qt::AlignVCenter);

    auto* text = new QVBoxLayout;
    text->setSpacing(6);
    m_heroTitle = whiteLabel(hero, Theme::font(26, QFont::DemiBold));
    // In a narrow window the figure wraps instead of widening the page.
    m_heroTitle->setWordWrap(true);
    text->addWidget(m_heroTitle);
    m_progress = new QProgressBar(hero);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(kProgressWidth);
    m_progress->setFixedHeight(6);
    m_progress->setStyleSheet(QStringLiteral(
        "QProgressBar { background: rgba(255,255,255,50); border: none; border-radius: 3px; }"
        "QProgressBar::chunk { background: white; border-radius: 3px; }"));
    text->addWidget(m_progress);
    m_heroDetail = whiteLabel(hero, Theme::font(13));
    m_heroDetail->setWordWrap(true);
    text->addWidget(m_heroDetail);
    // fitHero switches this layout's direction; it starts side by side.
    m_heroBody = new QBoxLayout(QBoxLayout::LeftToRight);
    m_heroBody->setSpacing(kHeroSpacing);
    // The text takes all spare width, so the buttons stay at the right edge.
    m_heroBody->addLayout(text, 1);
    row->addLayout(m_heroBody, 1);

    m_heroButtons = new QVBoxLayout;
    QVBoxLayout* buttons = m_heroButtons;
    buttons->setSpacing(8);
    // A blank keeps the label off the icon, which the styles draw flush against it.
    m_trashAll = new QPushButton(QStringLiteral(" Trash All Extras"), hero);
    m_trashAll->setAccessibleName(QStringLiteral("Trash All Extras"));
    m_trashAll->setIcon(Symbols::icon(QStringLiteral("trash"), Theme::red()));
    m_trashAll->setFont(Theme::font(13, QFont::DemiBold));
    m_trashAll->setFixedHeight(36);
    m_trashAll->setCursor(Qt::PointingHandCursor);
    m_trashAll->setStyleSheet(
        QStringLiteral(
            "QPushButton { background: white; color: %1; border: none; border-radius: 18px;"
            " padding: 0 16px; }")
            .arg(Theme::red().name()));
    connect(m_trashAll, &QPushButton::clicked, this, &DuplicatesView::confirmTrashAll);
    buttons->addWidget(m_trashAll, 0, Qt::AlignRight);
    m_scanButton = new QPushButton(hero);
    m_scanButton->setFont(Theme::font(12, QFont::Medium));
    m_scanButton->setFixedHeight(32);
    m_scanButton->setCursor(Qt::PointingHandCursor);
    connect(m_scanButton, &QPushButton::clicked, this, &DuplicatesView::startScan);
    buttons->addWidget(m_scanButton, 0, Qt::AlignRight);
    m_heroBody->addLayout(buttons);
    return hero;
}

// In a narrow window (the smallest with the inspector open) the buttons go
// under the text rather than beside it, so the figure stands on one line
// instead of breaking word by word.
void DuplicatesView::fitHero()
{
    // Returns at once while the body layout is not yet built.
    if (!m_heroBody) return;
    QWidget* hero = m_heroTitle->parentWidget();
    // For example, a banner 700 wide leaves 648 after the padding, and 548 once the badge and its
    // spacing are taken. A 400-pixel title beside 170-pixel buttons needs 400 + 24 + 170 = 594, so
    // the body stacks.
    int room = hero->width() - 2 * kHeroPadding;
    if (m_badgeSymbol->isVisibleTo(hero)) room -= kBadgeSide + kHeroSpacing;
    int buttons = 0;
    for (QPushButton* button : {m_trashAll, m_scanButton})
        if (button->isVisibleTo(hero)) buttons = std::max(buttons, button->sizeHint().width());
    const QString text = m_heroTitle->text();
    // The title is measured at the full size refreshHero chose, not at the shrunk font shown now.
    // The stacking choice then does not depend on earlier shrinking.
    const int title = QFontMetrics(m_heroTitleFont).horizontalAdvance(text);
    // With neither button visible, the body never stacks.
    const bool stacked = buttons > 0 && title + kHeroSpacing + buttons > room;
    const auto direction = stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (m_heroBody->direction() != direction) {
        m_heroBody->setDirection(direction);
        // Stacked buttons line up on the left under the text; side by side they keep to the right.
        for (QPushButton* button : {m_trashAll, m_scanButton})
            m_heroButtons->setAlignment(button, stacked ? Qt::AlignLeft : Qt::AlignRight);
    }
    // Narrower still, the figure takes a smaller size rather than break.
    const int textRoom = stacked ? room : room - kHeroSpacing - buttons;
    QFont shown = m_heroTitleFont;
    while (shown.pixelSize() > kHeroTitleFloor &&
           QFontMetrics(shown).horizontalAdvance(text) > textRoom)
        shown.setPixelSize(shown.pixelSize() - 1);
    // The font is set only when it differs, so a refit that changes nothing does not restyle the
    // label.
    if (m_heroTitle->font() != shown) m_heroTitle->setFont(shown);
}

// Two checkable, auto-exclusive buttons act as a pair of radio buttons within the tabs widget.
QWidget* DuplicatesView::makeTabs()
{
    auto* tabs = new QWidget(this);
    auto* row = new QHBoxLayout(tabs);
    row->setContentsMargins(0, 0, 0, 0);
    // Checkable buttons in the app's style: the shown tab is the ink plate.
    row->setSpacing(6);
    m_exactTab = new QPushButton(tabs);
    m_similarTab = new QPushButton(tabs);
    for (QPushButton* button : {m_exactTab, m_similarTab}) {
        button->setCheckable(true);
        button->setAutoExclusive(true);
        button->setFont(Theme::font(12));
        row->addWidget(button);
    }
    m_exactTab->setChecked(true);
    // Only user clicks arrive here; setTab sets the check state itself when the tab changes from
    // code.
    connect(m_exactTab, &QPushButton::clicked, this, [this] { setTab(Tab::exact); });
    connect(m_similarTab, &QPushButton::clicked, this, [this] { setTab(Tab::similar); });
    return tabs;
}

void DuplicatesView::setTab(Tab tab)
{
    // Choosing the shown tab again keeps its cards and how many are shown.
    if (tab == m_tab) return;
    m_tab = tab;
    // A new tab starts on its first page.
    m_visible = kPage;
    (tab == Tab::exact ? m_exactTab : m_similarTab)->setChecked(true);
    // The cards of the other tab read their groups differently (a similar
    // group's tiles show pixel sizes): they are made anew.
    qDeleteAll(m_order);
    // m_order and m_cards hold the same cards, which were deleted once through m_order. Both are
    // cleared, so refreshCards makes every card anew.
    m_order.clear();
    m_cards.clear();
    refresh();
}

const QList<DuplicateGroup>& DuplicatesView::groups() const
{
    // A static empty list lets this return a reference even without a finder.
    static const QList<DuplicateGroup> none;
    if (!m_finder) return none;
    // The reference points into the finder's current list and follows its changes.
    return m_tab == Tab::similar ? m_finder->similar() : m_finder->exact();
}

DuplicateFinder::Phase DuplicatesView::shownPhase() const
{
    if (!m_finder) return DuplicateFinder::Phase::idle();
    return m_tab == Tab::similar ? m_finder->similarPhase() : m_finder->phase();
}

qint64 DuplicatesView::reclaimable() const
{
    if (!m_finder) return 0;
    return m_tab == Tab::similar ? m_finder->similarReclaimable() : m_finder->exactReclaimable();
}

int DuplicatesView::extrasCount() const
{
    // Sums every group's extras() over the shown tab's groups only.
    int count = 0;
    for (const DuplicateGroup& group : groups())
        count += int(group.extras().size());
    return count;
}

QString DuplicatesView::heroTitle() const
{
    return m_heroTitle->text();
}

QString DuplicatesView::heroDetail() const
{
    return m_heroDetail->text();
}

QString DuplicatesView::tabTitle(Tab tab) const
{
    const bool similar = tab == Tab::similar;
    const QString title =
        similar ? QStringLiteral("Similar Photos") : QStringLiteral("Exact Copies");
    // Each tab counts its own list, whichever tab is shown, so both titles stay current.
    const qsizetype count = !m_finder ? 0
                            : similar ? m_finder->similar().size()
                                      : m_finder->exact().size();
    // For example, 3 groups read "Exact Copies  3"; with none, the bare title is shown.
    return count == 0 ? title : title + QStringLiteral("  ") + QString::number(count);
}

QList<DuplicateGroupCard*> DuplicatesView::cards() const
{
    return m_order;
}

QString DuplicatesView::toastMessage(int count, qint64 bytes)
{
    return QStringLiteral("Moved %1 to Trash · %2 freed")
        .arg(counted(count, QStringLiteral("file"), QStringLiteral("files")), Fmt::bytes(bytes));
}

void DuplicatesView::refresh()
{
    // The banner, then the tab titles, then the cards; each part reads the finder's state
    // directly.
    refreshHero();
    refreshTabs();
    refreshCards();
}

// The texts come from the shown phase's kind and whether groups exist. The same pass sets the
// progress bar, the buttons and the fonts, and ends with fitHero because the title may have
// changed.
void DuplicatesView::refreshHero()
{
    using Kind = DuplicateFinder::Phase::Kind;
    const bool similar = m_tab == Tab::similar;
    const DuplicateFinder::Phase phase = shownPhase();
    const bool hasGroups = !groups().isEmpty();
    m_badgeSymbol->setPixmap(Symbols::pixmap(similar ? QStringLiteral("photo.stack")
                                                     : QStringLiteral("square.on.square"),
                                             30, Qt::white, devicePixelRatioF()));
    QString title;
    QString detail;
    switch (phase.kind) {
    case Kind::idle:
        title = similar ? QStringLiteral("Find look-alike photos")
                        : QStringLiteral("Find duplicate files");
        detail =
            similar
                ? QStringLiteral("Spots burst shots, edits and re-saved copies of the same "
                                 "picture, on-device.")
                : QStringLiteral("Ovra compares file contents, so only true copies are matched.");
        break;
    case Kind::gathering:
    case Kind::hashing:
        title = similar ? QStringLiteral("Looking at your photos…")
                        : QStringLiteral("Scanning for duplicates…");
        detail = phase.kind == Kind::gathering
                     ? QStringLiteral("Gathering files…")
                     : QStringLiteral("%1 of %2 %3")
                           .arg(number(phase.done), number(phase.total),
                                similar ? QStringLiteral("photos analysed")
                                        : QStringLiteral("candidates checked"));
        break;
    case Kind::finished:
        if (!hasGroups) {
            // This branch is reached only with a finder, since without one shownPhase is idle.
            title = QStringLiteral("No duplicates found");
            detail = similar ? QStringLiteral("No look-alike photos.")
                             : QStringLiteral("Checked %1. Nice and tidy!")
                                   .arg(counted(m_finder->scannedFiles(), QStringLiteral("file"),
                                                QStringLiteral("files")));
        } else {
            title = QStringLiteral("Free up ") + Fmt::bytes(reclaimable());
            const int extras = extrasCount();
            detail = QStringLiteral("%1 in %2")
                         .arg(similar ? counted(extras, QStringLiteral("extra photo"),
                                                QStringLiteral("extra photos"))
                                      : counted(extras, QStringLiteral("extra copy"),
                                                QStringLiteral("extra copies")),
                              counted(int(groups().size()), QStringLiteral("group"),
                                      QStringLiteral("groups")));
        }
        break;
    }
    // The only state with the Trash All button and the larger bold title.
    const bool isFreeUp = phase.kind == Kind::finished && hasGroups;
    m_heroTitleFont = isFreeUp ? Theme::font(34, QFont::Bold) : Theme::font(26, QFont::DemiBold);
    m_heroTitle->setFont(m_heroTitleFont);
    m_heroTitle->setText(title);
    m_heroDetail->setText(detail);
    m_heroDetail->setFont(Theme::font(phase.kind == Kind::hashing ? 12 : 13));
    m_heroDetail->setStyleSheet(QStringLiteral("color: rgba(255,255,255,217);"));
    // A scan shows that it runs from its first moment: while the files are
    // gathered their count is unknown, so the bar only shows it is busy.
    m_progress->setVisible(phase.isBusy());
    if (phase.kind == Kind::hashing) {
        // The maximum of at least 1 keeps a total of 0 from giving a 0-to-0 range, which would
        // draw the busy bar. Capping done at total keeps the bar from going past full.
        m_progress->setRange(0, std::max(phase.total, 1));
        m_progress->setValue(std::min(phase.done, phase.total));
    } else if (phase.kind == Kind::gathering) {
        // A 0-to-0 range makes QProgressBar show a busy indicator while the total is unknown.
        m_progress->setRange(0, 0);
    }
    m_trashAll->setVisible(isFreeUp);
    // While a scan runs there is no scan button, so no second scan can be asked for from here.
    m_scanButton->setVisible(!phase.isBusy());
    const bool isIdle = phase.kind == Kind::idle;
    m_scanButton->setText(isIdle ? QStringLiteral(" Start Scan") : QStringLiteral(" Scan Again"));
    // The label's leading blank only spaces it from the icon; screen readers get the trimmed text.
    m_scanButton->setAccessibleName(m_scanButton->text().trimmed());
    m_scanButton->setIcon(Symbols::icon(QStringLiteral("arrow.clockwise"),
                                        isIdle ? QColor(Qt::black) : QColor(Qt::white)));
    m_scanButton->setStyleSheet(
        isIdle ? QStringLiteral("QPushButton { background: white; color: black; border: none;"
                                " border-radius: 16px; padding: 0 14px; }")
               : QStringLiteral("QPushButton { background: rgba(255,255,255,51); color: white;"
                                " border: none; border-radius: 16px; padding: 0 14px; }"));
    fitHero();
}

void DuplicatesView::refreshTabs()
{
    for (const Tab tab : {Tab::exact, Tab::similar}) {
        QPushButton* button = tab == Tab::exact ? m_exactTab : m_similarTab;
        button->setText(tabTitle(tab));
        // The title's two blanks set the count apart on screen; a reader
        // would read them as a pause.
        button->setAccessibleName(tabTitle(tab).simplified());
    }
}

// Cards are reused by group id. Each shown group takes its card out of m_cards, or a new one is
// made; cards still left in m_cards belong to groups no longer shown and are deleted. For example,
// cards for A, B and C with groups now B and D keep B, make D, and delete A and C.
void DuplicatesView::refreshCards()
{
    const QList<DuplicateGroup>& all = groups();
    const qsizetype shown = std::min<qsizetype>(m_visible, all.size());
    QHash<QUuid, DuplicateGroupCard*> kept;
    QList<DuplicateGroupCard*> order;
    const bool similar = m_tab == Tab::similar;
    for (qsizetype i = 0; i < shown; ++i) {
        const DuplicateGroup& group = all[i];
        DuplicateGroupCard* card = m_cards.take(group.id);
        if (!card) {
            const QUuid id = group.id;
            // The callbacks hold the group's id, not its index, so they still reach the right
            // group after the list is reordered.
            card = new DuplicateGroupCard(
                m_context.state, similar,
                [this, id](const QString& path) {
                    if (m_finder) m_finder->setKeeper(path, id);
                },
                [this, id] { trash({id}); });
        }
        // A reused card is also given the group anew, so it shows the group's current files and
        // keeper.
        card->setGroup(group);
        kept.insert(group.id, card);
        order.append(card);
    }
    qDeleteAll(m_cards);
    m_cards = kept;
    for (qsizetype i = 0; i < order.size(); ++i)
        m_list->insertWidget(int(i), order[i]);
    m_order = order;
    // The groups beyond those shown; the button offers the next page, or fewer when fewer remain.
    const qsizetype left = all.size() - shown;
    m_showMore->setVisible(left > 0);
    m_showMore->setText(QStringLiteral("Show %1 More").arg(std::min<qsizetype>(left, kPage)));
}

// The hero's badge only decorates: in a narrow window (the smallest with the
// inspector open) its room goes to the figure and the buttons.
void DuplicatesView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Below kBadgeShownFrom the badge is hidden, and fitHero gives its room to the title and
    // buttons.
    m_badgeSymbol->setVisible(width() >= kBadgeShownFrom);
    fitHero();
}

void DuplicatesView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the exact scan starts by itself, and only if none ever ran.
    if (m_scanAsked || !m_finder) return;
    // Set before the scopes are fetched, so a second show asks nothing. The idle check inside the
    // callback skips the scan if one started before the scopes arrived.
    m_scanAsked = true;
    withScopes([this](const QStringList& scopes) {
        if (m_finder->isIdle()) m_finder->scan(scopes);
    });
}

void DuplicatesView::startScan()
{
    if (!m_finder) return;
    // The tab is taken at click time, so switching tabs before the scopes arrive does not change
    // which scan starts.
    withScopes([this, tab = m_tab](const QStringList& scopes) {
        if (tab == Tab::exact)
            m_finder->scan(scopes);
        else
            m_finder->scanSimilar(scopes);
    });
}

void DuplicatesView::withScopes(std::function<void(const QStringList&)> use)
{
    // Without a library, the callback runs at once with an empty scope list.
    if (!m_context.library) return use({});
    m_context.library->withScopes(this, std::move(use));
}

void DuplicatesView::confirmTrashAll()
{
    const int extras = extrasCount();
    // Nothing is asked with no extras to trash, or while a dialog is already open.
    if (extras == 0 || m_confirm) return;
    m_confirm = new QMessageBox(this);
    m_confirm->setIcon(QMessageBox::Warning);
    m_confirm->setWindowTitle(QStringLiteral("Duplicates"));
    m_confirm->setText(QStringLiteral("Move %1 to the Trash?")
                           .arg(counted(extras, QStringLiteral("file"), QStringLiteral("files"))));
    m_confirm->setInformativeText(
        QStringLiteral("One copy of each file is kept (marked “Keep”). You "
                       "can restore anything from the Trash."));
    auto* move =
        m_confirm->addButton(QStringLiteral("Move to Trash (%1)").arg(Fmt::bytes(reclaimable())),
                             QMessageBox::DestructiveRole);
    ThemeStyle::setButtonRole(move, ThemeStyle::ButtonRole::prominent, Theme::red());
    m_confirm->addButton(QMessageBox::Cancel);
    // Cancel is the default, so pressing Enter does not trash.
    m_confirm->setDefaultButton(QMessageBox::Cancel);
    // The groups are those of the tab shown when the user confirms.
    connect(m_confirm, &QMessageBox::finished, this, [this, move] {
        // The clicked button is read before the box is released; deleteLater is used because this
        // runs inside the box's own signal.
        const bool confirmed = m_confirm->clickedButton() == move;
        m_confirm->deleteLater();
        m_confirm = nullptr;
        if (!confirmed) return;
        QList<QUuid> ids;
        for (const DuplicateGroup& group : groups())
            ids.append(group.id);
        trash(ids);
    });
    m_confirm->open();
}

void DuplicatesView::trash(const QList<QUuid>& ids)
{
    // Nothing is asked unless a listed group, among those of the shown tab, has more than one
    // file.
    if (!m_finder) return;
    bool hasExtras = false;
    for (const DuplicateGroup& group : groups())
        if (ids.contains(group.id) && group.files.size() > 1) hasExtras = true;
    if (!hasExtras) return;
    AppState* state = m_context.state;
    // The finder trashes in the background; the result is handled with the app state as context,
    // and the state is captured rather than the view.
    background::then(
        m_finder->trashExtras(ids), state, [state](const DuplicateFinder::TrashResult& result) {
            const Trash::Outcome& outcome = result.outcome;
            // Every file asked to move either moved or failed; this total is what refusalMessage
            // weighs the outcome against.
            const qsizetype asked = outcome.moved.size() + outcome.failed.size();
            const QString refusal = FileActions::refusalMessage(outcome, asked);
            // A refusal message, when there is one, replaces the count of moved files and freed
            // bytes.
            QString message = refusal.isEmpty()
                                  ? toastMessage(int(outcome.moved.size()), outcome.movedBytes)
                                  : refusal;
            // With no group stood down, a plain toast ends it: sparkles on success, a warning on
            // refusal.
            if (result.stoodDown.isEmpty()) {
                state->setToast(AppState::Toast::make(
                    message, refusal.isEmpty() ? QStringLiteral("sparkles")
                                               : QStringLiteral("exclamationmark.triangle")));
                return;
            }
            // Copies left where they are must not pass unnoticed: the toast
            // stays until the user has read it.
            const QString leftAlone = stoodDownMessage(result.stoodDown);
            // When every group stood down, nothing was asked to move, so only the note on groups
            // left alone is shown.
            message = asked == 0 ? leftAlone : message + QStringLiteral(". ") + leftAlone;
            state->setToast(
                AppState::Toast::make(message, QStringLiteral("exclamationmark.triangle"), true));
        });
}

// Names only the first group's keeper and reason and counts the rest. For example, three groups,
// the first with its keeper gone, read "Left “a.jpg” and its copies alone: the kept copy is gone
// (and 2 groups more)."
QString DuplicatesView::stoodDownMessage(const QList<DuplicateFinder::StoodDown>& groups)
{
    if (groups.isEmpty()) return {};
    using Reason = DuplicateFinder::StoodDown::Reason;
    const DuplicateFinder::StoodDown& first = groups.front();
    // Any reason other than keeperGone and unreadable reads as the copies no longer matching.
    const QString why = first.reason == Reason::keeperGone ? QStringLiteral("the kept copy is gone")
                        : first.reason == Reason::unreadable
                            ? QStringLiteral("a copy could not be read")
                            : QStringLiteral("the copies no longer match");
    QString text = QStringLiteral("Left “%1” and its copies alone: %2").arg(first.keeperName, why);
    if (groups.size() > 1)
        text += QStringLiteral(" (and %1 more)")
                    .arg(counted(int(groups.size() - 1), QStringLiteral("group"),
                                 QStringLiteral("groups")));
    return text + u'.';
}

} // namespace ovra
