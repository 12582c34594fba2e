/*
 * Builds the window's menu bar (File, Edit, View, Go, Controls, Help) and turns each command into
 * a change on the shared AppState or a call on the player summary; the menus change nothing in the
 * views directly. Check marks and the Play/Pause title follow the state and the player through
 * signals, so they stay right however the change was made. The Go menu's standard folders are read
 * on a file-work thread and inserted into the menu when they arrive, again after each refresh. An
 * application-wide event filter sends the mouse's back button to the same Back action as the keys.
 */
#include "OvraCommands.h"

#include "AboutDialog.h"

#include "browser/DetailView.h"
#include "library/AppState.h"
#include "library/FileCategory.h"
#include "library/SidebarItem.h"
#include "platform/Background.h"
#include "services/CopyText.h"
#include "services/TextIndex.h"
#include "ui/Commands.h"
#include "ui/StandardFolders.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>

#include <functional>
#include <utility>

namespace ovra {

namespace {

// Ctrl+[ comes first, so the Go menu shows it beside Back; the desktop's own Back keys are added
// to the action later.
const QKeySequence kBack(Qt::CTRL | Qt::Key_BracketLeft);
constexpr double kSeekStep = 10; // seconds

} // namespace

// The menus are children of the menu bar and so is this object, so all of them go away together.
// The order matters: addControlsMenu makes m_playPause before followPlayer first sets its title.
OvraCommands::OvraCommands(const AppContext& context, QMenuBar* menuBar)
    : QObject(menuBar)
    , m_context(context)
{
    addFileMenu(menuBar);
    addEditMenu(menuBar);
    addViewMenu(menuBar);
    addGoMenu(menuBar);
    addControlsMenu(menuBar);
    addHelpMenu(menuBar);
    // With no player, the title is set once, to Play, and never changes.
    if (m_context.player)
        connect(m_context.player, &PlayerSummary::changed, this, &OvraCommands::followPlayer);
    followPlayer();
}

OvraCommands::~OvraCommands() = default;

// Searches every action under the menu bar by its translated text and returns the first match, or
// null. The text changes with the state: the play action is found as "Pause" while playing.
QAction* OvraCommands::action(const QString& title) const
{
    for (QAction* found : parent()->findChildren<QAction*>())
        if (found->text() == title) return found;
    return nullptr;
}

// Each action runs its own copy of the function passed in; the action is returned so that callers
// can add shortcuts or make it checkable.
QAction* OvraCommands::add(QMenu* menu, const QString& title, const QKeySequence& shortcut,
                           std::function<void()> run)
{
    QAction* action = menu->addAction(title);
    action->setShortcut(shortcut);
    // The shortcuts work wherever the focus is in the window, menu bar shown or not.
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    return action;
}

void OvraCommands::addFileMenu(QMenuBar* bar)
{
    QMenu* file = bar->addMenu(tr("&File"));
    add(file, tr("Quit"), QKeySequence::Quit, [] { QApplication::closeAllWindows(); });
}

void OvraCommands::addEditMenu(QMenuBar* bar)
{
    AppState* state = m_context.state;
    QMenu* edit = bar->addMenu(tr("&Edit"));
    add(edit, tr("Copy Text from Image"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
        [this] { copyText(); });
    edit->addSeparator();
    // Adding one to a counter, rather than setting a flag, makes each press a new value, so
    // pressing Find twice still announces a change.
    add(edit, tr("Find…"), QKeySequence::Find,
        [state] { state->setFocusSearchToken(state->focusSearchToken() + 1); });
}

void OvraCommands::addViewMenu(QMenuBar* bar)
{
    AppState* state = m_context.state;
    QMenu* view = bar->addMenu(tr("&View"));
    QAction* cards = add(view, tr("as Cards"), QKeySequence(Qt::CTRL | Qt::Key_1),
                         [state] { state->setViewMode(ViewMode::grid); });
    QAction* list = add(view, tr("as List"), QKeySequence(Qt::CTRL | Qt::Key_2),
                        [state] { state->setViewMode(ViewMode::list); });
    view->addSeparator();
    add(view, tr("Toggle Sidebar"), QKeySequence(Qt::CTRL | Qt::META | Qt::Key_S),
        [state] { state->setSidebarCollapsed(!state->sidebarCollapsed()); });
    QAction* details = add(view, tr("Show Details"), QKeySequence(Qt::CTRL | Qt::Key_I),
                           [state] { state->setShowInspector(!state->showInspector()); });
    // The choices show (and a screen reader hears) which one holds: the view
    // mode is one of two, the details are on or off.
    auto* modes = new QActionGroup(view);
    // In an exclusive group, checking one mode unchecks the other.
    for (QAction* mode : {cards, list}) {
        mode->setCheckable(true);
        modes->addAction(mode);
    }
    details->setCheckable(true);
    // Reads the state again on either signal, so the marks also follow changes made from outside
    // the menu. Connected with the menu as context, the connections end when the menu is
    // destroyed.
    const auto follow = [state, cards, list, details] {
        cards->setChecked(state->viewMode() == ViewMode::grid);
        list->setChecked(state->viewMode() == ViewMode::list);
        details->setChecked(state->showInspector());
    };
    connect(state, &AppState::viewModeChanged, view, follow);
    connect(state, &AppState::showInspectorChanged, view, follow);
    follow();
    add(view, tr("Refresh"), QKeySequence(Qt::CTRL | Qt::Key_R),
        [state] { state->setRefreshToken(state->refreshToken().next()); });
}

void OvraCommands::addGoMenu(QMenuBar* bar)
{
    AppState* state = m_context.state;
    m_go = bar->addMenu(tr("&Go"));
    const auto go = [state](SidebarItem item) {
        return [state, item] { state->setSelection(item); };
    };
    add(m_go, tr("Home"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H), go(SidebarItem::home()));
    add(m_go, tr("Recents"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F),
        go(SidebarItem::smart(SmartCollection::recents)));
    add(m_go, tr("Large Files"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L),
        go(SidebarItem::smart(SmartCollection::large)));
    add(m_go, tr("Screenshots"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
        go(SidebarItem::smart(SmartCollection::screenshots)));
    add(m_go, tr("Duplicates"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D),
        go(SidebarItem::duplicates()));
    add(m_go, tr("Clean Up"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K),
        go(SidebarItem::cleanupHub()));
    add(m_go, tr("Downloaded From"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J),
        go(SidebarItem::sources()));
    m_go->addSeparator();
    int position = 0;
    // The count starts at one, so the first library category gets Ctrl+Alt+1, the second
    // Ctrl+Alt+2, and so on.
    for (FileCategory category : kLibraryCategories) {
        ++position;
        add(m_go, SidebarItem::category(category).title(),
            QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key(Qt::Key_0 + position)),
            go(SidebarItem::category(category)));
    }
    // This separator and m_locationsEnd bracket the folder entries; showLocations always inserts
    // before the end marker, so the folders sit between the two.
    m_go->addSeparator();
    // The locations come from the user-dirs settings, read off the GUI
    // thread now and again on every refresh: folders may be renamed or moved
    // while the app runs.
    m_locationsEnd = m_go->addSeparator();
    // The marker has to exist before the first result comes back, since every list of folders is
    // placed in front of it.
    readLocations();
    connect(state, &AppState::refreshTokenChanged, this, &OvraCommands::readLocations);
    m_back = add(m_go, tr("Back"), kBack, [this] { goBack(); });
    // Alt+Left, the Back key and the mouse's back button go back in every
    // Linux desktop's browsers and file managers.
    m_back->setShortcuts({kBack, QKeySequence(QKeySequence::Back)});
    // Installed only after m_back exists, since eventFilter triggers it.
    qApp->installEventFilter(this);
}

// Sees every event in the application. It reacts only to presses of the mouse's back button on a
// widget in this menu bar's window, so presses in a separate top-level window such as the About
// dialog pass through. A handled press is consumed.
bool OvraCommands::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress) return false;
    if (static_cast<QMouseEvent*>(event)->button() != Qt::BackButton) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    auto* bar = qobject_cast<QWidget*>(parent());
    if (!widget || !bar || widget->window() != bar->window()) return false;
    m_back->trigger();
    return true;
}

// The detail view gets the first try and returns true when it went back itself; only otherwise
// does the state's own history step back.
void OvraCommands::goBack()
{
    auto* bar = qobject_cast<QWidget*>(parent());
    auto* detail = bar ? bar->window()->findChild<DetailView*>() : nullptr;
    if (detail && detail->goBack()) return;
    Commands::back(*m_context.state);
}

// The folder list is read on the files pool; the result reaches showLocations on this object's
// thread, and only while this object still exists.
void OvraCommands::readLocations()
{
    background::then(
        m_tasks.run(background::Pool::files, [] { return StandardFolders::goLocations(); }), this,
        [this](const QList<Location>& locations) { showLocations(locations); });
}

// Deletes the previous folder actions before adding the new ones, so a refresh replaces the list
// and does not duplicate it. Each action holds a copy of its sidebar item.
void OvraCommands::showLocations(const QList<Location>& locations)
{
    qDeleteAll(m_locationActions);
    m_locationActions.clear();
    AppState* state = m_context.state;
    for (const Location& location : locations) {
        auto* action = new QAction(location.title, m_go);
        const SidebarItem item = SidebarItem::location(location);
        connect(action, &QAction::triggered, this, [state, item] { state->setSelection(item); });
        m_go->insertAction(m_locationsEnd, action);
        m_locationActions.append(action);
    }
    emit locationsShown();
}

void OvraCommands::addControlsMenu(QMenuBar* bar)
{
    PlayerSummary* player = m_context.player;
    m_controls = bar->addMenu(tr("&Controls"));
    // The player pointer is copied into each command, and every command checks it, so with no
    // player the shortcuts do nothing.
    m_playPause = add(m_controls, tr("Play"), QKeySequence(Qt::CTRL | Qt::Key_Space), [player] {
        if (player) player->togglePlay();
    });
    // Ctrl+Space often switches the input method: the media keys work too.
    m_playPause->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Space),
                               QKeySequence(Qt::Key_MediaTogglePlayPause),
                               QKeySequence(Qt::Key_MediaPlay)});
    QAction* next = add(m_controls, tr("Next"), QKeySequence(Qt::CTRL | Qt::Key_Right), [player] {
        if (player) player->next();
    });
    next->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Right), QKeySequence(Qt::Key_MediaNext)});
    QAction* previous =
        add(m_controls, tr("Previous"), QKeySequence(Qt::CTRL | Qt::Key_Left), [player] {
            if (player) player->previous();
        });
    previous->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Left), QKeySequence(Qt::Key_MediaPrevious)});
    m_controls->addSeparator();
    // Ctrl+Alt with a letter, or with the comma and the full stop (the keys
    // under < and >): taken neither by the desktops nor by a text field.
    add(m_controls, tr("Shuffle"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), [player] {
        if (player) player->toggleShuffle();
    });
    add(m_controls, tr("Repeat"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R), [player] {
        if (player) player->toggleRepeat();
    });
    // Each skip moves playback by kSeekStep: +10 seconds forward, -10 back.
    add(m_controls, tr("Skip Forward"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Period),
        [player] {
            if (player) player->seekBy(kSeekStep);
        });
    add(m_controls, tr("Skip Back"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Comma), [player] {
        if (player) player->seekBy(-kSeekStep);
    });
    m_controls->addSeparator();
    add(m_controls, tr("Volume Up"), QKeySequence(Qt::CTRL | Qt::Key_Up),
        [this] { stepVolume(true); });
    add(m_controls, tr("Volume Down"), QKeySequence(Qt::CTRL | Qt::Key_Down),
        [this] { stepVolume(false); });
}

void OvraCommands::addHelpMenu(QMenuBar* bar)
{
    m_help = bar->addMenu(tr("&Help"));
    // Until the update checker hands its action over (none in tests), the
    // check stands unavailable.
    m_updateCheck = m_help->addAction(tr("Check for Updates…"));
    // This disabled item keeps the place in the menu; setUpdateCheck puts the real action where it
    // stands.
    m_updateCheck->setEnabled(false);
    m_help->addSeparator();
    // The dialog is opened window-modal and deletes itself when it closes, so nothing else has to
    // keep it.
    add(m_help, tr("About Ovra"), QKeySequence(), [bar] {
        auto* about = new AboutDialog(bar->window());
        about->setAttribute(Qt::WA_DeleteOnClose);
        about->open();
    });
}

// The new action takes the placeholder's position before the placeholder is removed and deleted;
// m_updateCheck then points at the handed-over action.
void OvraCommands::setUpdateCheck(QAction* check)
{
    m_help->insertAction(m_updateCheck, check);
    m_help->removeAction(m_updateCheck);
    delete m_updateCheck;
    m_updateCheck = check;
}

// Works out from the state which items to copy text from. When every one is already known, it runs
// at once; otherwise the files are read on the files pool first.
void OvraCommands::copyText()
{
    if (!m_context.textIndex) return;
    const Commands::CopyTextTargets targets = Commands::copyTextTargets(*m_context.state);
    // The guarded pointers let the continuation see whether the state or the index was destroyed
    // while the files were read.
    QPointer<AppState> state(m_context.state);
    QPointer<TextIndex> index(m_context.textIndex);
    if (targets.pathsToRead.isEmpty()) {
        CopyText::run(targets.items, *index, *state);
        return;
    }
    const auto reading = m_tasks.run(background::Pool::files, [paths = targets.pathsToRead] {
        return Commands::readItems(paths);
    });
    // The first function is checked before the result is used: if either object is gone, the text
    // is not copied.
    background::then(
        reading, [state, index] { return state && index; },
        [state, index](const QList<FileItem>& items) { CopyText::run(items, *index, *state); });
}

// Commands works out the next step from the current volume; with no player the keys do nothing.
void OvraCommands::stepVolume(bool up)
{
    PlayerSummary* player = m_context.player;
    if (!player) return;
    const double volume = player->volume();
    player->setVolume(up ? Commands::volumeUp(volume) : Commands::volumeDown(volume));
}

// Called once from the constructor and then on each change of the player summary.
void OvraCommands::followPlayer()
{
    const bool playing = m_context.player && m_context.player->isPlaying();
    m_playPause->setText(playing ? tr("Pause") : tr("Play"));
}

} // namespace ovra
