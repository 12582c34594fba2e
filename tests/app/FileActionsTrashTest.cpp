/*
 * Tests moving files to the Trash and how the move reaches the app's selection, preview and text
 * index. Also tests the menu commands' shortcuts and actions, and runs the offscreen window end to
 * end. Each test builds its own TestHome. The trash tests swap the trash's per-file move so one
 * file fails, then wait on the returned future with test::eventually. The menu tests build
 * OvraCommands over a context holding only an AppState and a fake player, trigger actions by their
 * text, and check the state they change.
 */
#include "app/AboutDialog.h"
#include "app/OvraApplication.h"
#include "app/OvraCommands.h"
#include "browser/FileBrowser.h"
#include "browser/GalleryCard.h"
#include "library/AppState.h"
#include "library/LibraryStore.h"
#include "library/Trash.h"
#include "services/TextIndex.h"
#include "ui/FileActions.h"

#include "platform/LibraryNotices.h"
#include "platform/UserFile.h"
#include "support/FixtureFiles.h"
#include "support/TestHome.h"
#include "support/Wait.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace ovra;

namespace {

// The UserFile guard allows file reads on this thread for the call. The result is dereferenced
// unchecked, so the path must exist.
FileItem itemAt(const QString& path)
{
    // Read here as a store's pool thread would.
    const UserFile::AllowOnThisThread reading;
    return *FileItem::fromPath(path);
}

QString trashFolder()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
}

bool inTrash(const QString& name)
{
    // A file counts as trashed only when both its moved copy under files and its .trashinfo record
    // under info exist.
    return QFile::exists(trashFolder() + QStringLiteral("/files/") + name) &&
           QFile::exists(trashFolder() + QStringLiteral("/info/") + name +
                         QStringLiteral(".trashinfo"));
}

// A text index file, as earlier versions kept it, that knows the text of these files.
void writeTextIndex(const QStringList& paths)
{
    // Maps each path to a modified time of 0 and some text, so the index starts with an entry for
    // every file given.
    QJsonObject index;
    for (const QString& path : paths)
        index.insert(path, QJsonObject{{"modified", 0.0}, {"text", "words"}});
    // Makes the index's folder first, since opening the file does not create missing folders.
    QDir().mkpath(QFileInfo(TextIndex::fileLocation()).path());
    QFile file(TextIndex::fileLocation());
    // On failure, ASSERT_TRUE returns from this void function with nothing written.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(index).toJson());
}

} // namespace

// The Trash and every store that lists files

TEST(MoveToTrash, OnlyWhatReachedTheTrashLeavesEveryStoreAndNothingIsDeleted)
{
    test::TestHome home;
    const QString a = home.writeFile("Documents/a.txt", "a");
    const QString b = home.writeFile("Documents/b.txt", "b");
    const QString c = home.writeFile("Documents/c.txt", "c");
    const QString missing = home.path("Documents/missing.txt");
    writeTextIndex({a, b, c});

    OvraApplication ovra;
    const AppContext& context = ovra.context();
    AppState& state = *context.state;
    // Waits for the index to load so entries for a, b and c exist before the move removes any.
    ASSERT_TRUE(test::eventually([&] { return context.textIndex->hasLoaded(); }));
    // One file refuses to move, as a file on a read-only disk would.
    context.trash->setMoveOne([b](const QString& path, const EntryIdentity& seen) {
        // b reports a failure with a reason. Every other path goes through the real freedesktop
        // move with the identity seen.
        if (path == b) return FreedesktopTrash::Result{false, QStringLiteral("it is locked"), {}};
        return FreedesktopTrash().move(path, seen);
    });
    const QList<FileItem> items{itemAt(a), itemAt(b), itemAt(c)};
    // Selection, focus and preview all point at files being trashed, so each must be pruned or
    // cleared afterwards.
    state.setSelectedFiles({a, b, c});
    state.setFocusedItem(items[0]);
    state.preview(items[2], items);

    FileItem gone;
    // A path that was never written stands for a file that vanished before the move.
    gone.path = missing;
    auto future = FileActions::trash(*context.trash, items + QList<FileItem>{gone});
    ASSERT_TRUE(test::eventually([&] { return future.isFinished(); }));
    const Trash::Outcome outcome = future.result();

    // a and c moved. b was refused and missing was gone, and each failure keeps its reason.
    EXPECT_EQ(outcome.moved, (QSet<QString>{a, c}));
    EXPECT_EQ(outcome.failed, (QStringList{b, missing}));
    EXPECT_EQ(outcome.reasons.value(b), "it is locked");
    EXPECT_EQ(outcome.reasons.value(missing), "it no longer exists");
    // Each moved file holds one byte, so a and c give 2.
    EXPECT_EQ(outcome.movedBytes, 2);
    EXPECT_TRUE(inTrash("a.txt"));
    EXPECT_TRUE(inTrash("c.txt"));
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_TRUE(QFile::exists(b)); // refused, and kept where it was
    EXPECT_FALSE(inTrash("b.txt"));

    // Only the refused b stays selected. Focus on a and the preview of c are cleared, and the
    // preview list keeps b alone.
    EXPECT_EQ(state.selectedFiles(), QSet<QString>{b});
    EXPECT_EQ(state.focusedItem(), std::nullopt);
    EXPECT_EQ(state.previewItem(), std::nullopt);
    EXPECT_EQ(state.previewList(), QList<FileItem>{items[1]});
    // Moved files leave the text index, while the refused b keeps its entry.
    EXPECT_FALSE(context.textIndex->entries().contains(a));
    EXPECT_FALSE(context.textIndex->entries().contains(c));
    EXPECT_TRUE(context.textIndex->entries().contains(b));
}

// Menu commands

namespace {

// Always has a current item. Toggling flips playing and emits changed, and the volume is stored as
// given, starting at 0.8.
class FakePlayer : public PlayerSummary {
public:
    bool hasCurrent() const override { return true; }
    bool isPlaying() const override { return playing; }
    void togglePlay() override
    {
        playing = !playing;
        emit changed();
    }
    double volume() const override { return level; }
    void setVolume(double volume) override { level = volume; }
    bool playing = false;
    double level = 0.8;
};

struct CommandsFixture {
    test::TestHome home;
    AppState state;
    FakePlayer player;
    QMainWindow window;
    OvraCommands* commands;

    // The commands are parented to the window's menu bar, so the window's destruction takes them
    // too.
    CommandsFixture()
    {
        AppContext context;
        context.state = &state;
        context.player = &player;
        commands = new OvraCommands(context, window.menuBar());
    }
};

} // namespace

TEST(MenuCommands, BackOwnsCtrlBracketAndGoesUpOneLevel)
{
    CommandsFixture f;
    QAction* back = f.commands->action("Back");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
    // Counts every action in the window that holds Ctrl+[. One owner means no other action
    // competes for the key.
    int owners = 0;
    for (QAction* action : f.window.findChildren<QAction*>())
        owners += action->shortcuts().contains(back->shortcut());
    EXPECT_EQ(owners, 1);

    // Back drops the last level: {"/a", "/a/b"} becomes {"/a"}.
    f.state.setFolderPath({"/a", "/a/b"});
    back->trigger();
    EXPECT_EQ(f.state.folderPath(), QStringList{"/a"});
}

TEST(MenuCommands, AltLeftAndTheMouseBackButtonGoBackToo)
{
    CommandsFixture f;
    QAction* back = f.commands->action("Back");
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->shortcuts().contains(QKeySequence(QKeySequence::Back)));
    int owners = 0;
    for (QAction* action : f.window.findChildren<QAction*>())
        owners += action->shortcuts().contains(QKeySequence(QKeySequence::Back));
    EXPECT_EQ(owners, 1);

    f.window.resize(400, 300);
    f.window.show();
    f.state.setFolderPath({"/a", "/a/b", "/a/b/c"});
    // Clicks the central widget if the window has one, otherwise the window itself.
    QWidget* inside = f.window.centralWidget() ? f.window.centralWidget() : &f.window;
    // The mouse back button pops one level: {"/a", "/a/b", "/a/b/c"} becomes {"/a", "/a/b"}.
    QTest::mouseClick(inside, Qt::BackButton);
    EXPECT_EQ(f.state.folderPath(), (QStringList{"/a", "/a/b"}));
    // Other buttons are the widgets' own.
    QTest::mouseClick(inside, Qt::LeftButton);
    // A left click leaves the folder path as it was.
    EXPECT_EQ(f.state.folderPath(), (QStringList{"/a", "/a/b"}));
}

TEST(MenuCommands, AboutNamesTheAppItsVersionAndEveryLibraryWithItsLicence)
{
    CommandsFixture f;
    QAction* about = f.commands->action("About Ovra");
    ASSERT_NE(about, nullptr);
    about->trigger();
    auto* dialog = f.window.findChild<AboutDialog*>();
    ASSERT_NE(dialog, nullptr);
    QStringList texts;
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("Ovra")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Version ") + applicationVersion()));
    // Every library notice must have a version, and its name and licence must each appear as a
    // label's text.
    for (const LibraryNotice& notice : libraryNotices()) {
        EXPECT_FALSE(notice.version.isEmpty()) << notice.name.toStdString();
        EXPECT_TRUE(texts.contains(notice.name)) << notice.name.toStdString();
        EXPECT_TRUE(texts.contains(notice.licence)) << notice.name.toStdString();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("Qt")));
    dialog->close();
}

TEST(MenuCommands, GoSetsOnlyTheSelectionAndListsTheFoldersByRole)
{
    CommandsFixture f;
    f.home.makeFolder("Filme");
    // The user-dirs file names Filme as the videos folder, so Filme should be listed among the
    // locations.
    f.home.writeFile(".config/user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
    f.state.setSearchText("cats");
    f.commands->action("Duplicates")->trigger();
    EXPECT_EQ(f.state.selection(), SidebarItem::duplicates());
    // Going to Duplicates changes only the selection, and the search text "cats" stays.
    EXPECT_EQ(f.state.searchText(), "cats");

    // The folders are read again on a refresh; the read made at start may
    // still be on its way, so wait for the one that sees the new settings.
    f.state.setRefreshToken(RefreshToken(1));
    ASSERT_TRUE(test::eventually([&] {
        const QList<QAction*> shown = f.commands->locationActions();
        // Waits for seven location actions with Filme at index 5, the place the new settings give
        // it.
        return shown.size() == 7 && shown[5]->text() == "Filme";
    }));
    const QList<QAction*> locations = f.commands->locationActions();
    locations[5]->trigger();
    const std::optional<SidebarItem> selection = f.state.selection();
    ASSERT_TRUE(selection.has_value());
    // as<Location>() gives null when the selection is not a location, which the next assert
    // catches.
    const Location* chosen = selection->as<Location>();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->path, f.home.path("Filme"));
}

TEST(MenuCommands, ControlsFollowThePlayerAndStepTheVolume)
{
    CommandsFixture f;
    QAction* play = f.commands->action("Play");
    ASSERT_NE(play, nullptr);
    play->trigger();
    // Triggering flips the fake to playing, and the action's text follows with Pause.
    EXPECT_EQ(play->text(), "Pause");
    // Eight steps down from 0.8 must give exactly 0.0 and one step up exactly 0.1, so each step
    // moves the volume by a tenth.
    for (int i = 0; i < 8; ++i)
        f.commands->action("Volume Down")->trigger();
    EXPECT_EQ(f.player.level, 0.0);
    f.commands->action("Volume Up")->trigger();
    EXPECT_EQ(f.player.level, 0.1);

    f.commands->action("Find…")->trigger();
    // Find and Refresh each raise their token from its start to 1.
    EXPECT_EQ(f.state.focusSearchToken(), 1);
    f.commands->action("Refresh")->trigger();
    EXPECT_EQ(f.state.refreshToken(), RefreshToken(1));
}

// End to end

// The real window, offscreen: three files selected in the Images collection
// go to the Trash from the context menu, and leave the collection, its count
// and its size.
TEST(EndToEnd, ThreeSelectedFilesMovedToTheTrashFromTheContextMenu)
{
    test::TestHome home;
    QStringList paths;
    for (int i = 0; i < 5; ++i) {
        // Five images, each made distinct by its index, so the Images collection starts with five
        // files.
        paths << home.writeFile(QStringLiteral("Pictures/photo%1.png").arg(i),
                                test::pngBytes(40 + i, 30), 1'700'000'000 + i);
    }
    OvraApplication ovra;
    const AppContext& context = ovra.context();
    QMainWindow* window = ovra.showWindow();
    // Fails if the window is not exposed within the patience period.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, int(test::kPatience.count())));
    const SidebarItem images = SidebarItem::category(FileCategory::images);
    auto loaded = [&] { return context.library->collections().contains(images); };
    ASSERT_TRUE(test::eventually(loaded));
    // Kept so the expected size after the move can be worked out from the items before.
    const SpotlightResult before = context.library->collections().value(images);
    ASSERT_EQ(before.totalCount, 5);

    context.state->setSelection(images);
    FileBrowser* browser = nullptr;
    // Waits until the browser is visible and has a tile for the first photo, since the collection
    // loads asynchronously.
    ASSERT_TRUE(test::eventually([&] {
        browser = window->findChild<FileBrowser*>();
        return browser && browser->isVisible() && browser->tileWidget(paths[0]);
    }));
    const QStringList chosen{paths[0], paths[2], paths[4]};
    // A plain click selects photo 0 alone, and the Ctrl-clicks add photos 2 and 4.
    QTest::mouseClick(
        browser->tileWidget(chosen[0]), Qt::LeftButton, {},
        static_cast<GalleryCard*>(browser->tileWidget(chosen[0]))->cardRect().center());
    for (const QString& path : chosen.mid(1)) {
        auto* card = static_cast<GalleryCard*>(browser->tileWidget(path));
        QTest::mouseClick(card, Qt::LeftButton, Qt::ControlModifier, card->cardRect().center());
    }
    ASSERT_EQ(context.state->selectedFiles(), QSet<QString>(chosen.cbegin(), chosen.cend()));

    // Right-clicks a card inside the selection, so the menu acts on all three, as "Open 3 Items"
    // shows.
    auto* card = static_cast<GalleryCard*>(browser->tileWidget(chosen[1]));
    const QPoint at = card->cardRect().center();
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, card->mapToGlobal(at));
    QApplication::sendEvent(card, &rightClick);
    QMenu* menu = nullptr;
    ASSERT_TRUE(test::eventually(
        [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }));
    QAction* trash = menu->findChild<QAction*>("Move to Trash");
    ASSERT_NE(trash, nullptr);
    EXPECT_NE(menu->findChild<QAction*>("Open 3 Items"), nullptr);
    trash->trigger();
    // Closes the popup so it does not stay the active popup widget.
    menu->close();

    // Waits until the count drops from 5 to 2 as the store catches up with the move.
    ASSERT_TRUE(test::eventually(
        [&] { return context.library->collections().value(images).totalCount == 2; }));
    const SpotlightResult after = context.library->collections().value(images);
    qint64 trashedSize = 0;
    // Expected total size: the size before, less the sizes of the three chosen files.
    for (const FileItem& item : before.items)
        if (chosen.contains(item.path)) trashedSize += item.size;
    EXPECT_EQ(after.totalSize, before.totalSize - trashedSize);
    for (const FileItem& item : after.items)
        EXPECT_FALSE(chosen.contains(item.path));
    for (const QString& path : chosen) {
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_TRUE(inTrash(QFileInfo(path).fileName()));
    }
    // Every selected file left, so nothing remains selected.
    EXPECT_TRUE(context.state->selectedFiles().isEmpty());
    // The screen follows: the browser lists the two files left.
    ASSERT_TRUE(test::eventually([&] { return browser->content().shown.size() == 2; }));
}
