/*
 * Tests the file actions and commands that pass files to the clipboard and the desktop, along with
 * the command helpers for volume, going back, text-copy targets and the standard folders. Each
 * test builds its own AppState, and a test::TestHome where files matter. The NoDesktop fixture
 * leaves PATH naming only the empty test home and points the session bus at a path there, so
 * hand-overs to other programs fail. The clipboard tests read the system clipboard straight after
 * each call they make.
 */
#include "ui/FileActions.h"
#include "library/AppState.h"
#include "ui/Commands.h"
#include "ui/StandardFolders.h"

#include "platform/UserFile.h"
#include "support/TestHome.h"
#include "support/Wait.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace ovra;

namespace {

// Builds a bare FileItem whose name is the text after the last slash, so "/h/a b.png" gives "a
// b.png"; the toasts below quote that name.
FileItem item(const QString& path, FileCategory category = FileCategory::documents)
{
    FileItem f;
    f.path = path;
    f.name = path.section(u'/', -1);
    f.category = category;
    return f;
}

} // namespace

// What a paste in the desktop's file manager, or in a text field, receives.
TEST(Clipboard, CopyOffersUrisTheFileManagersCopyListAndPaths)
{
    // The space in the first path shows the two encodings apart: the URL forms carry "a%20b.png"
    // while the plain text keeps the space.
    const QList<FileItem> files{item(QStringLiteral("/h/a b.png")),
                                item(QStringLiteral("/h/c.pdf"))};
    FileActions::copy(files);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->urls(), (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/h/a b.png")),
                                         QUrl::fromLocalFile(QStringLiteral("/h/c.pdf"))}));
    EXPECT_TRUE(data->hasFormat(QStringLiteral("text/uri-list")));
    // "copy", never "cut": a paste there copies and leaves the user's file in place.
    EXPECT_EQ(data->data(QStringLiteral("x-special/gnome-copied-files")),
              QByteArray("copy\nfile:///h/a%20b.png\nfile:///h/c.pdf"));
    // The text form joins the paths with newlines and ends without one, so a paste into a text
    // field adds no empty line.
    EXPECT_EQ(data->text(), QStringLiteral("/h/a b.png\n/h/c.pdf"));
}

TEST(Clipboard, CopyPathIsPlainTextOnePathALineWithoutATrailingBreak)
{
    FileActions::copyPath({item(QStringLiteral("/h/one")), item(QStringLiteral("/h/two"))});
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QStringLiteral("/h/one\n/h/two"));
    EXPECT_FALSE(data->hasUrls());

    // An empty list leaves the clipboard with empty text, not the paths from the call above.
    FileActions::copyPath({});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
}

TEST(Clipboard, ADragCarriesTheFileUrl)
{
    // The test takes ownership of the returned object; the unique_ptr frees it when the test ends.
    std::unique_ptr<QMimeData> data(FileActions::dragMimeData(item(QStringLiteral("/h/x.zip"))));
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/h/x.zip"))});
}

// With no launcher and no file manager on the machine, opening or showing a
// file must not fail in silence.
struct NoDesktop {
    // Saves both variables before overwriting them, so the destructor can put them back for the
    // tests that follow.
    NoDesktop()
        : path(qgetenv("PATH"))
        , bus(qgetenv("DBUS_SESSION_BUS_ADDRESS"))
    {
        qputenv("PATH", home.root().toLocal8Bit());
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.root().toLocal8Bit() + "/no-bus");
    }
    ~NoDesktop()
    {
        qputenv("PATH", path);
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    }
    // Its root becomes the whole PATH, where no launcher or file manager can be found, and holds
    // the bus path.
    test::TestHome home;
    QByteArray path;
    QByteArray bus;
};

TEST(DesktopHandOver, AFileNoApplicationOpensIsNamedInAToast)
{
    NoDesktop desktop;
    AppState state;
    FileActions::openExternally(state, {item(QStringLiteral("/h/setup.run"))});
    ASSERT_TRUE(state.toast());
    EXPECT_EQ(
        state.toast()->message,
        QStringLiteral("Couldn\u2019t open \u201Csetup.run\u201D: no application is set up to "
                       "open it"));

    // Clears the first toast, so the assertion below sees only the message from the two-file call.
    state.setToast(std::nullopt);
    // With two files the toast gives a count instead of quoting names.
    FileActions::openExternally(
        state, {item(QStringLiteral("/h/a.run")), item(QStringLiteral("/h/b.run"))});
    ASSERT_TRUE(state.toast());
    EXPECT_TRUE(state.toast()->message.startsWith(QStringLiteral("Couldn\u2019t open 2 items")));
}

TEST(DesktopHandOver, AFolderNothingCanShowIsNamedInAToast)
{
    NoDesktop desktop;
    AppState state;
    FileActions::reveal(state, {item(QStringLiteral("/h/report.pdf"))});
    // Reveal reports its failure later, so the test polls with eventually, whereas openExternally
    // above has set its toast by the time it returns.
    ASSERT_TRUE(test::eventually([&] { return state.toast().has_value(); }));
    EXPECT_EQ(
        state.toast()->message,
        QStringLiteral("Couldn\u2019t show \u201Creport.pdf\u201D: no file manager is set up"));
}

TEST(VolumeSteps, StayWithinZeroAndOneOnAGridOfHundredths)
{
    // Each step is a tenth, compared exactly: 0.8 goes to 0.9 and then 1.0, and a further step
    // stays at 1.0.
    double volume = 0.8;
    volume = Commands::volumeUp(volume);
    EXPECT_EQ(volume, 0.9);
    volume = Commands::volumeUp(volume);
    EXPECT_EQ(volume, 1.0);
    EXPECT_EQ(Commands::volumeUp(volume), 1.0);

    // Eight steps down from 0.8 must land exactly on 0.0, with no small residue left over.
    volume = 0.8;
    for (int i = 0; i < 8; ++i)
        volume = Commands::volumeDown(volume);
    EXPECT_EQ(volume, 0.0);
    // Below, 0.456 minus a step is 0.356, which is expected to round to 0.36.
    EXPECT_EQ(Commands::volumeDown(volume), 0.0);
    // A value set elsewhere off the grid comes back onto it.
    EXPECT_EQ(Commands::volumeDown(0.456), 0.36);
}

TEST(Back, GoesUpOneFolderAtATimeAndThenDoesNothing)
{
    test::TestHome home;
    AppState state;
    const SidebarItem location =
        SidebarItem::location({home.root(), QStringLiteral("Home"), QStringLiteral("house")});
    state.setSelection(location);
    state.setFolderPath({QStringLiteral("/a"), QStringLiteral("/a/b"), QStringLiteral("/a/b/c")});
    // Counts folderPathChanged: three folders give three changes, and the fourth back, on an empty
    // path, emits nothing.
    int changes = 0;
    QObject::connect(&state, &AppState::folderPathChanged, [&] { ++changes; });
    for (int i = 0; i < 4; ++i)
        Commands::back(state);
    EXPECT_TRUE(state.folderPath().isEmpty());
    EXPECT_EQ(changes, 3);
    // After all four backs the sidebar selection is still the home location.
    EXPECT_EQ(state.selection(), location);
}

TEST(CopyTextTargets, PreviewThenSelectionThenFocus)
{
    test::TestHome home;
    AppState state;
    // With nothing focused, selected or previewed, there is nothing to copy text from.
    EXPECT_TRUE(Commands::copyTextTargets(state).items.isEmpty());
    EXPECT_TRUE(Commands::copyTextTargets(state).pathsToRead.isEmpty());

    const FileItem focused = item(home.writeFile(QStringLiteral("f.png")), FileCategory::images);
    state.setFocusedItem(focused);
    // A focused item alone is returned as it is.
    EXPECT_EQ(Commands::copyTextTargets(state).items, QList<FileItem>{focused});

    const QString kept = home.writeFile(QStringLiteral("b.png"));
    const QString gone = home.path(QStringLiteral("gone.png"));
    // A selection outranks the focused item and comes back as paths still to read rather than as
    // items, including the file that does not exist.
    state.setSelectedFiles({kept, gone});
    const Commands::CopyTextTargets selected = Commands::copyTextTargets(state);
    EXPECT_TRUE(selected.items.isEmpty());
    EXPECT_EQ(selected.pathsToRead.size(), 2);
    // A selected file that no longer exists is left out. The paths are read
    // here as the command's pool thread reads them.
    const UserFile::AllowOnThisThread reading;
    // readItems drops gone.png and keeps b.png, leaving one item.
    const QList<FileItem> read = Commands::readItems(selected.pathsToRead);
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.first().path, kept);

    const FileItem previewed = item(home.writeFile(QStringLiteral("p.pdf")));
    // A preview outranks both the selection and the focus: the previewed item is returned directly
    // and nothing is left to read.
    state.preview(previewed, {previewed});
    EXPECT_EQ(Commands::copyTextTargets(state).items, QList<FileItem>{previewed});
    EXPECT_TRUE(Commands::copyTextTargets(state).pathsToRead.isEmpty());
}

// The standard folders are the user-dirs roles, whatever their names.
TEST(StandardFolders, ChosenByRoleSoRenamedAndLocalisedFoldersCount)
{
    const UserFile::AllowOnThisThread directReads; // a blocking reader, called as a worker would
    test::TestHome home;
    // Pictures and videos are mapped to renamed folders through user-dirs.dirs; the roles it does
    // not list are expected at their English names under the home.
    home.makeFolder(QStringLiteral("Filme"));
    home.makeFolder(QStringLiteral("Bilder"));
    home.writeFile(QStringLiteral(".config/user-dirs.dirs"),
                   "XDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
    QStringList paths;
    for (const Location& location : StandardFolders::byRole())
        paths.append(location.path);
    // The order follows the roles: desktop, documents, downloads, pictures, videos, music.
    const QStringList expected{
        home.path(QStringLiteral("Desktop")),   home.path(QStringLiteral("Documents")),
        home.path(QStringLiteral("Downloads")), home.path(QStringLiteral("Bilder")),
        home.path(QStringLiteral("Filme")),     home.path(QStringLiteral("Music"))};
    EXPECT_EQ(paths, expected);
    const QList<Location> go = StandardFolders::goLocations();
    // goLocations holds seven entries against the six roles, with the home folder first.
    ASSERT_EQ(go.size(), 7);
    EXPECT_EQ(go.first().path, Location::home());
}
