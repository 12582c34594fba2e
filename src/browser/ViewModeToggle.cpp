/*
 * A compact segmented control: two checkable mode buttons that show and set the AppState view
 * mode, a thin divider, and a tool button whose popup menu picks the card size. The mode buttons
 * write the mode on click and re-check themselves from viewModeChanged, so the state decides which
 * one is highlighted. The card size menu is rebuilt whenever it is about to show, so its checkmark
 * follows the current card size. The toggle paints its own rounded, outlined background behind its
 * children, and the fixed child sizes add up to its sizeHint.
 */
#include "ViewModeToggle.h"
#include "ui/FocusRing.h"

#include "FilterMenus.h"
#include "library/AppState.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

namespace ovra {

namespace {

// Taller than the mode buttons (24) and the menu button (28), so the vertically centred children
// leave 3 and 1 pixels above and below.
constexpr int kHeight = 30;
constexpr int kInsetX = 2;
constexpr qreal kRadius = 10;
constexpr int kButtonWidth = 30;
constexpr int kButtonHeight = 24;
constexpr qreal kButtonRadius = 7;
constexpr int kSymbolSize = 12;
constexpr int kDividerHeight = 16;
constexpr int kDividerMargin = 2;
constexpr int kMenuWidth = 30;
constexpr int kMenuHeight = 28;

class ModeButton : public QAbstractButton {
public:
    // Holds a reference to the shared state, which must outlive the button.
    ModeButton(AppState& state, ViewMode mode, const QString& symbol, QWidget* parent)
        : QAbstractButton(parent)
        , m_state(state)
        , m_mode(mode)
        , m_symbol(symbol)
    {
        setFixedSize(kButtonWidth, kButtonHeight);
        setCursor(Qt::ArrowCursor);
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(mode == ViewMode::grid ? QStringLiteral("Grid") : QStringLiteral("List"));
        // One of the two is chosen, and a screen reader hears which: checked,
        // as a pair of choices is.
        setCheckable(true);
        // Grid and list share the toggle as their parent, so checking one unchecks the other; the
        // card size button is not checkable and stays out of this group.
        setAutoExclusive(true);
        setChecked(m_state.viewMode() == m_mode);
        // Clicking only writes the state; both buttons then re-check themselves through
        // viewModeChanged.
        connect(this, &QAbstractButton::clicked, this, [this] { m_state.setViewMode(m_mode); });
        // Connected with the button as context, so the connection ends when the button is
        // destroyed; update() is needed because paintEvent reads the state.
        connect(&state, &AppState::viewModeChanged, this, [this] {
            setChecked(m_state.viewMode() == m_mode);
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The highlight comes from the state rather than isChecked(), so the painted look matches
        // the model.
        const bool current = m_state.viewMode() == m_mode;
        if (current) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::fill());
            painter.drawRoundedRect(QRectF(rect()), kButtonRadius, kButtonRadius);
        }
        // Centres the symbol: (30 − 12) / 2 = 9 across and (24 − 12) / 2 = 6 down.
        const QRectF symbol((width() - kSymbolSize) / 2.0, (height() - kSymbolSize) / 2.0,
                            kSymbolSize, kSymbolSize);
        Symbols::paint(painter, m_symbol, symbol, current ? Theme::primary() : Theme::secondary());
        if (FocusRing::shows(this)) FocusRing::paint(painter, QRectF(rect()), FocusRing::kRadius);
    }

private:
    AppState& m_state;
    ViewMode m_mode;
    QString m_symbol;
};

class CardSizeButton : public QToolButton {
public:
    explicit CardSizeButton(QWidget* parent)
        : QToolButton(parent)
    {
        setFixedSize(kMenuWidth, kMenuHeight);
        // A click opens the menu at once; the button has no action of its own.
        setPopupMode(QToolButton::InstantPopup);
        setFocusPolicy(Qt::TabFocus);
        setToolTip(QStringLiteral("Card Size"));
        setAccessibleName(QStringLiteral("Card Size"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF symbol((width() - kSymbolSize) / 2.0, (height() - kSymbolSize) / 2.0,
                            kSymbolSize, kSymbolSize);
        Symbols::paint(painter, QStringLiteral("line.3.horizontal.decrease"), symbol,
                       Theme::secondary());
        if (FocusRing::shows(this)) FocusRing::paint(painter, QRectF(rect()), FocusRing::kRadius);
    }
};

class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent)
        : QWidget(parent)
    {
        // One line pixel with a 2 pixel margin on each side gives a width of 5, and the line is
        // drawn at x = 2.
        setFixedSize(1 + 2 * kDividerMargin, kDividerHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(kDividerMargin, 0, 1, height()), Theme::line());
    }
};

} // namespace

ViewModeToggle::ViewModeToggle(AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_grid(new ModeButton(state, ViewMode::grid, QStringLiteral("square.grid.2x2"), this))
    , m_list(new ModeButton(state, ViewMode::list, QStringLiteral("list.bullet"), this))
    , m_cardSize(new CardSizeButton(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kInsetX, 0, kInsetX, 0);
    layout->setSpacing(0);
    layout->addWidget(m_grid, 0, Qt::AlignVCenter);
    layout->addWidget(m_list, 0, Qt::AlignVCenter);
    layout->addWidget(new Divider(this), 0, Qt::AlignVCenter);
    layout->addWidget(m_cardSize, 0, Qt::AlignVCenter);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* menu = new QMenu(m_cardSize);
    m_cardSize->setMenu(menu);
    // Refilled on each showing, so a card size changed elsewhere is checked correctly the next
    // time the menu opens.
    connect(menu, &QMenu::aboutToShow, this, &ViewModeToggle::fillCardSizeMenu);
    // Also filled now, so the menu already holds its actions before it is first shown.
    fillCardSizeMenu();
}

// Any mode other than grid returns the list button.
QAbstractButton* ViewModeToggle::button(ViewMode mode) const
{
    return mode == ViewMode::grid ? m_grid : m_list;
}

QSize ViewModeToggle::sizeHint() const
{
    // Mirrors the layout: 2·2 margin + 2·30 buttons + 5 divider + 30 menu = 99 wide, 30 high, with
    // zero spacing between widgets.
    return {2 * kInsetX + 2 * kButtonWidth + 1 + 2 * kDividerMargin + kMenuWidth, kHeight};
}

void ViewModeToggle::fillCardSizeMenu()
{
    QMenu* menu = m_cardSize->menu();
    // The menu owns the actions it created, so clearing deletes them together with their
    // connections, and refills don't pile up duplicates.
    menu->clear();
    for (CardSize size : kAllCardSizes) {
        QAction* action = menu->addAction(FilterMenus::text(size));
        if (size == m_state.cardSize()) {
            action->setIcon(Symbols::icon(QStringLiteral("checkmark"), &Theme::primary));
        }
        // The size is captured by value, so each action sets its own card size.
        connect(action, &QAction::triggered, this, [this, size] { m_state.setCardSize(size); });
    }
}

void ViewModeToggle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::line(), 1));
    painter.setBrush(Theme::card());
    // The half-pixel inset centres the 1 pixel pen on whole pixels, so the outline is not clipped
    // at the widget edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

} // namespace ovra
