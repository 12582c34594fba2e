/*
 * Builds the right-click menu for one or more files. `fileContextMenuModel` decides the entries
 * from the targets, the pinned folders, whether a player exists and an optional download-source
 * name. `FileContextMenu` turns that model into a `QMenu`, and each action carries a copy of the
 * menu object and the model and calls `run` when triggered. For a single non-folder target, the
 * menu first shows without a source entry; the download source is then looked up on a pool thread
 * and its entry slotted into the open menu. `run` hands each action to the player, the app state,
 * `FileActions`, `CopyText` or the trash.
 */
#include "FileContextMenu.h"

#include "cleanup_model/DownloadSource.h"
#include "library/AppState.h"
#include "library/LibraryStore.h"
#include "library/SidebarItem.h"
#include "library/Trash.h"
#include "platform/Background.h"
#include "platform/metadata/MetadataIndex.h"
#include "services/CopyText.h"
#include "services/TextRecognizer.h"
#include "ui/FileActions.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <utility>

namespace ovra {

namespace {

using Action = FileContextMenuEntry::Action;

// Packs one entry; dividers pass an empty title and symbol, and `destructive` decides the red icon
// tint later on.
FileContextMenuEntry entry(Action action, QString title, const char* symbol,
                           bool destructive = false)
{
    return {action, std::move(title), QLatin1String(symbol), destructive};
}

} // namespace

QStringList FileContextMenuModel::titles() const
{
    QStringList titles;
    // Dividers become "-", so the result reads as a flat outline of the menu.
    for (const FileContextMenuEntry& e : entries)
        titles.append(e.action == Action::divider ? QStringLiteral("-") : e.title);
    return titles;
}

// Entry order is fixed by the appends below. Empty targets give a model with no entries. Two
// selected images, for example, give "Open 2 Items", divider, Show in Folder, Copy, Copy Path,
// possibly Copy Text, divider, Move to Trash.
FileContextMenuModel fileContextMenuModel(const QList<FileItem>& targets, const QStringList& pinned,
                                          bool hasPlayer, const std::optional<QString>& sourceName)
{
    FileContextMenuModel model;
    model.targets = targets;
    if (targets.isEmpty()) return model;
    const qsizetype n = targets.size();
    const bool single = n == 1;
    const FileItem& f = targets.first();
    const bool isFolder = single && f.category == FileCategory::folders;
    for (const FileItem& target : targets)
        if (TextRecognizer::canRead(target)) model.readable.append(target);
    // A source name passed for several targets or for a folder is dropped, so Show All from only
    // ever appears for one file.
    if (single && !isFolder) model.sourceName = sourceName;

    QList<FileContextMenuEntry>& e = model.entries;
    // Play needs all three: one target, music, and a player to hand it to.
    if (single && f.category == FileCategory::music && hasPlayer)
        e.append(entry(Action::play, QStringLiteral("Play"), "play.fill"));
    if (isFolder) e.append(entry(Action::open, QStringLiteral("Open"), "folder"));
    if (single && !isFolder) e.append(entry(Action::preview, QStringLiteral("Preview"), "eye"));
    e.append(entry(Action::openWithDefaultApp,
                   single ? QStringLiteral("Open with Default App")
                          : QStringLiteral("Open %1 Items").arg(n),
                   "arrow.up.forward.app"));
    e.append(entry(Action::divider, {}, ""));
    e.append(entry(Action::reveal, QStringLiteral("Show in Folder"), "folder"));
    if (isFolder)
        e.append(entry(Action::togglePin,
                       pinned.contains(f.path) ? QStringLiteral("Remove from Sidebar")
                                               : QStringLiteral("Pin to Sidebar"),
                       "pin"));
    e.append(entry(Action::copy, QStringLiteral("Copy"), "doc.on.doc"));
    e.append(entry(Action::copyPath, QStringLiteral("Copy Path"), "link"));
    // The count is of readable targets, not of all targets: three files of which one is readable
    // give "Copy Text".
    if (!model.readable.isEmpty())
        e.append(entry(Action::copyText,
                       model.readable.size() == 1
                           ? QStringLiteral("Copy Text")
                           : QStringLiteral("Copy Text from %1 Files").arg(model.readable.size()),
                       "text.viewfinder"));
    if (model.sourceName)
        e.append(entry(Action::showSource, QStringLiteral("Show All from ") + *model.sourceName,
                       "arrow.down.circle"));
    e.append(entry(Action::divider, {}, ""));
    e.append(entry(Action::moveToTrash, QStringLiteral("Move to Trash"), "trash", true));
    return model;
}

FileContextMenu::FileContextMenu(const AppContext& context, QList<FileItem> targets,
                                 QList<FileItem> list)
    : m_context(context)
    , m_targets(std::move(targets))
    , m_list(std::move(list))
{
}

QMenu* FileContextMenu::build(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    // The menu deletes itself once closed, taking its actions and their connected lambdas with it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fill(menu);
    return menu;
}

void FileContextMenu::fill(QMenu* menu)
{
    // The first fill never has a source name, so the menu can show at once; the source entry
    // arrives later through `lookUpSource`.
    const FileContextMenuModel model = fileContextMenuModel(
        m_targets, m_context.state->pinned(), m_context.player != nullptr, std::nullopt);
    addEntries(menu, model);
    // The same condition under which the model keeps a source name, so a lookup only starts when
    // its answer could be used.
    const bool singleFile =
        m_targets.size() == 1 && m_targets.first().category != FileCategory::folders;
    if (singleFile) lookUpSource(menu);
}

void FileContextMenu::popup(const QPoint& globalPosition, QWidget* parent)
{
    build(parent)->popup(globalPosition);
}

void FileContextMenu::addEntries(QMenu* menu, const FileContextMenuModel& model)
{
    // Cleared first so the same call also serves to rebuild an already filled menu.
    menu->clear();
    for (const FileContextMenuEntry& e : model.entries)
        addEntry(menu, model, e, nullptr);
}

void FileContextMenu::addEntry(QMenu* menu, const FileContextMenuModel& model,
                               const FileContextMenuEntry& e, QAction* before)
{
    // A null `before` appends, as Qt's insert calls do; otherwise the item goes ahead of `before`.
    if (e.action == Action::divider) {
        menu->insertSeparator(before);
        return;
    }
    auto* action = new QAction(
        Symbols::icon(e.symbol, e.destructive ? &Theme::red : &Theme::primary), e.title, menu);
    // The title doubles as the object name, which lets `lookUpSource` find an entry already
    // present.
    action->setObjectName(e.title);
    menu->insertAction(before, action);
    // The menu and its actions go when it closes; the action's work needs
    // only copies.
    FileContextMenu self = *this;
    // The connection uses the menu as context, so it ends with the menu; the lambda owns its own
    // copies of the menu object and the model.
    QObject::connect(action, &QAction::triggered, menu,
                     [self, model, kind = e.action]() mutable { self.run(model, kind); });
}

void FileContextMenu::lookUpSource(QMenu* menu)
{
    const QString path = m_targets.first().path;
    QPointer<QMenu> guard(menu);
    FileContextMenu self = *this;
    // The menu is the answer's owner, and a menu closed may wait for its
    // deletion past the app state: what the answer needs of the state is read
    // now.
    const QStringList pinned = m_context.state->pinned();
    // The lookup reads only the path it was given; the answer is dropped with
    // the menu when it closes first.
    const auto lookup = background::run(background::Pool::files, [path] {
        return DownloadSources::classify(DownloadSources::whereFroms(path));
    });
    background::then(
        lookup, menu, [self, guard, pinned](const std::optional<DownloadSource>& source) {
            // No recognised source leaves the menu as first built.
            if (!source) return;
            const FileContextMenuModel model = fileContextMenuModel(
                self.m_targets, pinned, self.m_context.player != nullptr, source->name);
            // The source's entry goes in where the model puts it, and every other
            // item stays as it is: the one the keys or the pointer are on stays
            // current, and a screen reader keeps the item it is reading.
            const auto at = std::find_if(
                model.entries.begin(), model.entries.end(),
                [](const FileContextMenuEntry& e) { return e.action == Action::showSource; });
            // Stops a second source entry from being added when one with the same title is already
            // in the menu.
            if (at == model.entries.end() || guard->findChild<QAction*>(at->title)) return;
            const QList<QAction*> shown = guard->actions();
            // Separators are actions too, so a menu built from the sourceless model has exactly
            // one action fewer than the new model. Any other count means the contents changed
            // since the first fill.
            if (shown.size() != model.entries.size() - 1) {
                // Filled again meanwhile with something else: built anew.
                FileContextMenu(self).addEntries(guard, model);
                return;
            }
            // The entry's position in the new model is the slot to insert before. For a single
            // non-music file with no readable text, Show All from sits at 6, so it goes ahead of
            // shown action 6, the divider before Move to Trash.
            const qsizetype index = at - model.entries.begin();
            FileContextMenu(self).addEntry(guard, model, *at, shown.value(index));
        });
}

void FileContextMenu::run(const FileContextMenuModel& model, FileContextMenuEntry::Action action)
{
    AppState& state = *m_context.state;
    const QList<FileItem>& targets = model.targets;
    // Without targets no action has anything to act on.
    if (targets.isEmpty()) return;
    const FileItem& f = targets.first();
    switch (action) {
    case Action::play:
        if (m_context.player) m_context.player->play(f, m_list);
        break;
    // Single-item actions use the first target; the `FileActions` calls get them all.
    case Action::open: state.openFolder(f.path); break;
    case Action::preview: state.preview(f, m_list); break;
    case Action::openWithDefaultApp: FileActions::openExternally(state, targets); break;
    case Action::reveal: FileActions::reveal(state, targets); break;
    case Action::togglePin: state.togglePin(f.path); break;
    case Action::copy: FileActions::copy(targets); break;
    case Action::copyPath: FileActions::copyPath(targets); break;
    case Action::copyText:
        if (m_context.textIndex) CopyText::run(model.readable, *m_context.textIndex, state);
        break;
    case Action::showSource:
        if (model.sourceName) {
            // The search is cleared first, so the source's sidebar view is not narrowed by
            // leftover search text.
            state.setSearchText(QString());
            state.setSelection(SidebarItem::source(*model.sourceName));
        }
        break;
    case Action::moveToTrash: moveToTrash(targets); break;
    case Action::divider: break;
    }
}

void FileContextMenu::moveToTrash(const QList<FileItem>& targets)
{
    // With no trash in the context, the command does nothing.
    if (!m_context.trash) return;
    // The Trash tells every store that lists files, the selection and the
    // index included, before this runs: the reload for the new token finds the
    // moved files gone. A move that left files behind says which and why; one
    // that moved them all says nothing.
    AppState* state = m_context.state;
    // The requested count is kept so the refusal message can compare it with what actually moved.
    const qsizetype asked = targets.size();
    background::then(FileActions::trash(*m_context.trash, targets), state,
                     [state, asked](const Trash::Outcome& outcome) {
                         const QString refusal = FileActions::refusalMessage(outcome, asked);
                         if (!refusal.isEmpty())
                             state->setToast(AppState::Toast::make(
                                 refusal, QStringLiteral("exclamationmark.triangle")));
                         // The token advances whether or not some files were refused, so the lists
                         // reload either way.
                         state->setRefreshToken(state->refreshToken().next());
                     });
}

} // namespace ovra
