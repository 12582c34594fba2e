/*
 * Starts the whole application over a temporary home and checks the first window start: the window
 * paints before its content view exists while every startup collection is already loading, a
 * window hidden before any paint still gets its content and collections, temporaries of saves cut
 * short are removed, and under umask 000 nothing created is writable by others. FirstPaint is an
 * application-wide event filter that records, at the window's first paint event, whether a
 * ContentView existed then. The tests poll with test::eventually until a condition holds.
 */
#include "app/ContentView.h"
#include "app/OvraApplication.h"
#include "app/StartupPipeline.h"
#include "cleanup_views/CleanupSection.h"
#include "cleanup_views/SourceViews.h"
#include "library/AppState.h"
#include "library/LibraryStore.h"

#include "support/ChildProcesses.h"
#include "support/FixtureFiles.h"
#include "support/TestHome.h"
#include "support/Umask.h"
#include "support/Wait.h"

#include <QApplication>
#include <QDirIterator>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

using namespace ovra;

namespace {

// Notes whether the window's content existed when the window first painted.
class FirstPaint : public QObject {
public:
    // Holds a reference to the caller's window pointer, so it sees the window once showWindow
    // assigns it; while that pointer is null the filter ignores every event.
    explicit FirstPaint(QMainWindow*& window)
        : m_window(window)
    {
        // Filtering the whole application lets a paint of the window or of any widget inside it
        // count.
        qApp->installEventFilter(this);
    }
    // Removing the filter on destruction keeps qApp from calling into a destroyed object.
    ~FirstPaint() override { qApp->removeEventFilter(this); }

    bool hasPainted = false;
    bool hadContent = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto* widget = qobject_cast<QWidget*>(watched);
        // Only the first paint is recorded; widget->window() matches the window itself and every
        // widget inside it.
        if (!hasPainted && m_window && event->type() == QEvent::Paint && widget &&
            widget->window() == m_window) {
            hasPainted = true;
            hadContent = m_window->findChild<ContentView*>() != nullptr;
        }
        // Returning false passes every event on unchanged.
        return false;
    }

private:
    // A reference to a pointer: this object must not outlive the variable it refers to.
    QMainWindow*& m_window;
};

} // namespace

TEST(WindowStart, TheWindowPaintsBeforeItsContentIsBuiltWhileTheCollectionsAlreadyLoad)
{
    test::TestHome home;
    // Three images and one document give the collections something to count; the images total of 3
    // is checked at the end.
    for (int i = 0; i < 3; ++i)
        home.writeFile(QStringLiteral("Pictures/photo%1.png").arg(i), test::pngBytes(40 + i, 30));
    home.writeFile(QStringLiteral("Documents/notes.txt"), "notes");

    OvraApplication ovra;
    LibraryStore& library = *ovra.context().library;
    // Counts every collectionsChanged so the end can compare it with the number of startup loads.
    QSignalSpy answers(&library, &LibraryStore::collectionsChanged);
    QMainWindow* window = nullptr;
    FirstPaint firstPaint(window);
    // What was loading when the content view was made.
    QList<SidebarItem> loadingAtContent;
    QObject watching;
    QObject::connect(&library, &LibraryStore::loadingChanged, &watching, [&] {
        // Records once, only while the window exists without a ContentView; it copies the startup
        // list itself rather than library.loading(), so the later comparison checks that the
        // loading count reached the full list before the content was built.
        if (!loadingAtContent.isEmpty() || !window || window->findChild<ContentView*>()) return;
        if (library.loading().size() == StartupPipeline::startupList().size())
            loadingAtContent = StartupPipeline::startupList();
    });
    // Assigning window arms both FirstPaint and the loadingChanged handler, which do nothing while
    // it is null.
    window = ovra.showWindow();

    // Right after showWindow neither the content view nor the commands exist yet; both are checked
    // again once the event loop has run.
    EXPECT_EQ(window->findChild<ContentView*>(), nullptr);
    EXPECT_EQ(ovra.commands(), nullptr);

    ContentView* content = nullptr;
    // Polls until the content view exists and is visible, keeping it in content for the checks
    // that follow.
    ASSERT_TRUE(test::eventually(
        [&] { return (content = window->findChild<ContentView*>()) && content->isVisible(); }));
    EXPECT_TRUE(firstPaint.hasPainted);
    EXPECT_FALSE(firstPaint.hadContent) << "the first frame waits for nothing to be built";
    EXPECT_NE(ovra.commands(), nullptr);
    EXPECT_EQ(loadingAtContent, StartupPipeline::startupList())
        << "all nine collections load before the content is built";
    // The home screen has its sections of cleanup suggestions and download sources.
    EXPECT_NE(window->findChild<CleanupSection*>(), nullptr);
    EXPECT_NE(window->findChild<SourcesSection*>(), nullptr);

    ASSERT_TRUE(content->pipeline());
    // The spy is made only once the pipeline exists, and the wait below ends at its first finished
    // signal.
    QSignalSpy finished(content->pipeline(), &StartupPipeline::finished);
    ASSERT_TRUE(test::eventually([&] { return !finished.isEmpty(); }));
    // The finished pipeline carries the same token as the state's refresh token.
    EXPECT_EQ(content->pipeline()->token(), ovra.context().state->refreshToken().value());
    const SidebarItem images = SidebarItem::category(FileCategory::images);
    EXPECT_EQ(library.collections().value(images).totalCount, 3);
    // The pipeline waited for the loads the window started: none ran twice.
    EXPECT_EQ(answers.count(), StartupPipeline::startupList().size());
}

TEST(WindowStart, AWindowThatIsNeverPaintedStillGetsItsContentAndCollections)
{
    test::TestHome home;
    home.writeFile(QStringLiteral("Pictures/photo.png"), test::pngBytes(40, 30));
    OvraApplication ovra;
    QMainWindow* window = ovra.showWindow();
    // Hidden before the event loop ever ran: no frame comes.
    window->hide();
    const SidebarItem images = SidebarItem::category(FileCategory::images);
    LibraryStore& library = *ovra.context().library;
    // Waits until the images collection is present and no longer loading; the window was hidden
    // before any frame, so this work ran without a paint.
    ASSERT_TRUE(test::eventually(
        [&] { return library.collections().contains(images) && !library.isLoading(images); }));
    EXPECT_NE(window->findChild<ContentView*>(), nullptr);
    EXPECT_EQ(library.collections().value(images).totalCount, 1);
}

// A save cut short by a kill leaves its temporary beside the file it was to
// replace, wherever the app keeps it: a start removes every one of them, in the
// settings', the text index's and the caches' folders and in each folder of the
// shared thumbnails, and leaves alone a file of the user's that merely looks
// like one.
TEST(WindowStart, AStartRemovesTheTemporariesOfSavesCutShortBesideEveryFileOfOurs)
{
    test::TestHome home;
    home.writeFile(QStringLiteral("Documents/notes.txt"), "notes");
    // The suffix names a child process that has already ended: for a pid of 4321 it reads
    // .tmp-4321-abc.
    const pid_t child = test::endedProcess();
    ASSERT_GT(child, 0);
    const QString suffix =
        QStringLiteral(".tmp-") + QString::number(child) + QStringLiteral("-abc");
    // Every temporary is backdated two hours through writeFile's last argument.
    const double twoHoursAgo = double(std::time(nullptr)) - 2 * 60 * 60;
    // A 32-hex-digit name, the form of the freedesktop shared thumbnail files, unlike notes.png
    // below, which must stay.
    const QString picture = QStringLiteral("0123456789abcdef0123456789abcdef.png");
    QStringList stale;
    for (const QString& file : {QStringLiteral(".config/Ovra/Ovra.conf"),
                                QStringLiteral(".local/share/Ovra/text-index.json"),
                                QStringLiteral(".local/share/Ovra/text-index.bin"),
                                QStringLiteral(".cache/Ovra/metadata-index.tables"),
                                QStringLiteral(".cache/thumbnails/normal/") + picture,
                                QStringLiteral(".cache/thumbnails/x-large/") + picture})
        stale << home.writeFile(file + suffix, "x", twoHoursAgo);
    // These carry the same suffix, but their base names are not among the app's own files, so the
    // start must leave them.
    QStringList notOurs;
    for (const QString& file :
         {QStringLiteral(".config/Ovra/notes"), QStringLiteral(".cache/Ovra/my-notes"),
          QStringLiteral(".cache/thumbnails/normal/notes.png")})
        notOurs << home.writeFile(file + suffix, "x", twoHoursAgo);

    OvraApplication ovra;
    ovra.showWindow();
    // EXPECT rather than ASSERT, so the files in notOurs are still checked if the removal times
    // out.
    EXPECT_TRUE(test::eventually([&] {
        return std::none_of(stale.cbegin(), stale.cend(),
                            [](const QString& path) { return QFile::exists(path); });
    }));
    for (const QString& path : notOurs)
        EXPECT_TRUE(QFile::exists(path)) << qPrintable(path);
}

// Under umask 000 a first start made ~/.config and its own settings folder open
// to everyone and the settings writable by all: another user could then swap
// them for a link. Everything the app makes is its user's alone, whatever the
// umask: folders 0700, and no file another may write.
TEST(WindowStart, AFirstStartUnderAnOpenUmaskMakesNothingOthersMayWrite)
{
    test::TestHome home;
    home.writeFile(QStringLiteral("Documents/notes.txt"), "notes");
    home.writeFile(QStringLiteral("Pictures/photo.png"), test::pngBytes(40, 30));
    const QString settings = home.path(QStringLiteral(".config/Ovra/Ovra.conf"));
    {
        // Umask 0 holds only inside this block, for the whole life of the application; the modes
        // are read after the block ends.
        const test::Umask open(0);
        OvraApplication ovra;
        QMainWindow* window = ovra.showWindow();
        ContentView* content = nullptr;
        ASSERT_TRUE(test::eventually([&] {
            content = window->findChild<ContentView*>();
            return content && content->pipeline();
        }));
        QSignalSpy finished(content->pipeline(), &StartupPipeline::finished);
        ASSERT_TRUE(test::eventually([&] { return !finished.isEmpty(); }));
        // Waits for the settings file, the content index and the data folder before the
        // application is destroyed at the block's end.
        ASSERT_TRUE(test::eventually([&] {
            return QFile::exists(settings) &&
                   QFile::exists(home.path(QStringLiteral(".cache/Ovra/content-index.sqlite"))) &&
                   QFileInfo::exists(home.path(QStringLiteral(".local/share/Ovra")));
        }));
    }
    // lstat reads a link's own mode without following it; a failed call yields 0, which passes the
    // 0022 checks but fails the 0700 one.
    const auto modeOf = [](const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : mode_t(0);
    };
    // 0022 masks the group and other write bits.
    EXPECT_EQ(modeOf(settings) & 0022, 0u) << "the settings are written by their user alone";
    QStringList folders;
    for (const QString& top :
         {QStringLiteral(".config"), QStringLiteral(".cache"), QStringLiteral(".local")}) {
        folders << home.path(top);
        // Walks hidden and system entries recursively, so every file under the three dot-folders
        // is checked.
        QDirIterator it(home.path(top),
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const mode_t mode = modeOf(path);
            // Folders are gathered here and checked together at the end, along with the three top
            // folders added above.
            if (S_ISDIR(mode))
                folders << path;
            else
                EXPECT_EQ(mode & 0022, 0u) << qPrintable(path);
        }
    }
    // The app's three folders must be among those walked, so the 0700 check below covers them.
    for (const QString& expected : {QStringLiteral(".config/Ovra"), QStringLiteral(".cache/Ovra"),
                                    QStringLiteral(".local/share/Ovra")})
        EXPECT_TRUE(folders.contains(home.path(expected))) << qPrintable(expected);
    // Masking with 07777 keeps the setuid, setgid and sticky bits as well, so any extra bit also
    // fails against 0700.
    for (const QString& folder : std::as_const(folders))
        EXPECT_EQ(modeOf(folder) & 07777, 0700u) << qPrintable(folder);
}
