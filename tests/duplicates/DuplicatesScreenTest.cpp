/*
 * Tests the duplicates screen, from a single group card up to the whole application window.
 * Helpers make seeded file contents, count SHA-256 digests of the files under a folder, and build
 * a DuplicateGroup by hand, so a card can be tested without any scan. The end-to-end test writes a
 * home with exact copies, a one-bit decoy and look-alike photos, then opens the real window and
 * waits for the exact scan. It runs the similar-photo scan, trashes every extra through the
 * confirmation dialog, and finally counts what content is left. Screenshots are saved only when
 * OVRA_SCREENSHOT_DIR is set.
 */
#include "app/OvraApplication.h"
#include "common/PhotoGenerator.h"
#include "duplicates/DuplicateFinder.h"
#include "duplicates/DuplicateGroupCard.h"
#include "duplicates/DuplicatesView.h"
#include "library/AppState.h"
#include "library/SidebarItem.h"
#include "support/TestHome.h"
#include "support/Wait.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>

namespace ovra {

namespace {

// Seeded, so the same size and seed always give the same bytes, and two files written from one
// call hash alike; fillRange fills size / 4 words, and every size used here divides by four.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// Screenshots for a person to look at, when asked for.
void keepPicture(QWidget* window, const QString& name)
{
    // An unset or empty variable returns at once, so ordinary runs neither wait nor write
    // pictures.
    const QString dir = qEnvironmentVariable("OVRA_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QTest::qWait(1500); // thumbnails arrive
    window->grab().save(dir + u'/' + name);
}

// How many files outside the Trash hold each content.
QHash<QByteArray, int> contentsOf(const QString& root)
{
    QHash<QByteArray, int> counts;
    // NoSymLinks keeps a link from counting its target's content a second time.
    QDirIterator it(root, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // An unreadable file is passed over rather than failing the count.
        if (!file.open(QIODevice::ReadOnly)) continue;
        // Keyed by the digest of the whole content, so two paths holding the same bytes add to one
        // entry.
        ++counts[QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)];
    }
    return counts;
}

// Each file gets an empty FileStamp, one shared modification time, and the last path section as
// its name; for example, "Downloads/deep/a copy.bin" becomes "a copy.bin". The first path is the
// keeper.
DuplicateGroup groupOf(const QList<std::pair<QString, qint64>>& files)
{
    DuplicateGroup group;
    group.id = QUuid::createUuid();
    for (const auto& [path, size] : files) {
        FileItem item;
        item.path = path;
        item.name = path.section(u'/', -1);
        item.size = size;
        item.modified = 1.7e9;
        group.files.append(item);
        group.stamps.append(FileStamp{});
    }
    group.keep = group.files.front().path;
    return group;
}

} // namespace

TEST(DuplicateGroupCard, ShowsTheKeepChoiceAndReportsClicks)
{
    test::TestHome home;
    AppState state;
    QStringList kept;
    int trashed = 0;
    // The first callback records each path the card asks to keep; the second counts presses of the
    // trash button.
    DuplicateGroupCard card(
        &state, false, [&](const QString& path) { kept.append(path); }, [&] { ++trashed; });
    card.setGroup(groupOf({{home.path("a.bin"), 1000},
                           {home.path("Pictures/a.bin"), 1000},
                           {home.path("Downloads/deep/a copy.bin"), 1000}}));
    card.resize(800, 220);
    card.show();

    EXPECT_EQ(card.keeperName(), "a.bin");
    EXPECT_TRUE(card.summaryText().startsWith("3 identical copies · "));
    EXPECT_TRUE(card.summaryText().endsWith(" can be freed"));
    // Three copies with one kept gives "Keep 1, Trash 2".
    EXPECT_EQ(card.trashButtonText(), "Keep 1, Trash 2");
    ASSERT_EQ(card.tiles().size(), 3);
    EXPECT_EQ(card.tiles()[0]->badgeText(), "Keep");
    EXPECT_EQ(card.tiles()[1]->badgeText(), "Trash");
    EXPECT_EQ(card.tiles()[0]->pathText(), "~/a.bin");
    // A path deep in the home shows only the folder and name that tell it apart, behind an
    // ellipsis.
    EXPECT_EQ(card.tiles()[2]->pathText(), "…/deep/a copy.bin");

    // A click keeps the copy once no double click can follow; a double click
    // previews and keeps nothing.
    QTest::mouseClick(card.tiles()[1], Qt::LeftButton);
    // A single click is held back for the double-click interval, so nothing is kept yet right
    // after it.
    EXPECT_TRUE(kept.isEmpty());
    ASSERT_TRUE(test::eventually([&] { return !kept.isEmpty(); }));
    EXPECT_EQ(kept, QStringList{home.path("Pictures/a.bin")});
    QTest::mouseDClick(card.tiles()[2], Qt::LeftButton);
    // Waiting past the interval gives any stray single click time to land before the count is
    // checked.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_EQ(kept.size(), 1);
    ASSERT_TRUE(state.previewItem().has_value());
    EXPECT_EQ(state.previewItem()->path, home.path("Downloads/deep/a copy.bin"));

    card.trashButton()->click();
    EXPECT_EQ(trashed, 1);
}

// Copies often share their folder or their name: each tile shows enough of
// its path to tell it from the others, and "~" only for the home folder.
TEST(DuplicateGroupCard, EachTileTellsItsCopyApart)
{
    // The home is a fixed string, so the expected texts do not depend on the machine running the
    // test.
    const QString home = QStringLiteral("/home/ann");
    const auto texts = [&](const QStringList& paths) { return distinguishingPaths(paths, home); };
    EXPECT_EQ(texts({"/home/ann/Downloads/a.bin", "/home/ann/Downloads/a (1).bin"}),
              (QStringList{"~/Downloads/a.bin", "~/Downloads/a (1).bin"}));
    EXPECT_EQ(texts({"/home/ann/Photos/2019/trip/IMG_1.jpg", "/home/ann/Backup/2019/trip/IMG_1.jpg",
                     "/home/ann/Photos/2020/trip/IMG_1.jpg"}),
              (QStringList{"~/Photos/2019/trip/IMG_1.jpg", "~/Backup/2019/trip/IMG_1.jpg",
                           "…/2020/trip/IMG_1.jpg"}));
    // Two paths that differ only in their file name show only the nearest folder and the name.
    EXPECT_EQ(texts({"/home/ann/x/y/z/one.bin", "/home/ann/x/y/z/two.bin"}),
              (QStringList{"…/z/one.bin", "…/z/two.bin"}));
    // A neighbour of home whose name merely begins the same is not in it.
    EXPECT_EQ(texts({"/home/anna/a.bin", "/home/ann/a.bin", "/a.bin"}),
              (QStringList{"…/anna/a.bin", "~/a.bin", "/a.bin"}));
}

TEST(DuplicatesView, TextOfTheToast)
{
    // Only the opening words are compared; the freed size is left unchecked.
    EXPECT_EQ(DuplicatesView::toastMessage(1, 0).left(20), "Moved 1 file to Tras");
    EXPECT_TRUE(DuplicatesView::toastMessage(2, 2'000'000).startsWith("Moved 2 files to Trash · "));
    EXPECT_TRUE(DuplicatesView::toastMessage(2, 2'000'000).endsWith(" freed"));
}

// The whole road through the real window: a fixture home is scanned, every
// extra copy goes to the Trash, and exactly one copy of each content stays.
TEST(DuplicatesScreen, TrashAllExtrasLeavesOneCopyOfEverything)
{
    test::TestHome home;
    const QByteArray report = randomBytes(120'000, 1);
    const QByteArray song = randomBytes(300'000, 2);
    const QByteArray clip = randomBytes(90'000, 3);
    home.writeFile("Documents/report.pdf", report, 1.6e9);
    home.writeFile("Downloads/report.pdf", report, 1.5e9);
    home.writeFile("Desktop/report copy.pdf", report, 1.7e9);
    home.writeFile("Music/song.mp3", song, 1.6e9);
    home.writeFile("Downloads/song (1).mp3", song, 1.6e9);
    home.writeFile("Videos/clip.bin", clip, 1.6e9);
    home.writeFile("Documents/Old/clip.bin", clip, 1.6e9);
    home.writeFile("Documents/unique.bin", randomBytes(80'000, 4), 1.6e9);
    QByteArray decoy = clip;
    // Flipping one bit at byte 45'000 gives the same size but different content, so the decoy must
    // join no group and must survive.
    decoy[45'000] = char(decoy[45'000] ^ 1);
    home.writeFile("Documents/clip-decoy.bin", decoy, 1.6e9);
    // Look-alike photos: two scenes, each with a re-saved and a brightened copy.
    for (int scene = 0; scene < 2; ++scene) {
        // Each scene gets a quality-92 JPEG, a quality-35 one and a brightened one at 90. The
        // similar scan is expected to make one group per scene, which gives the two groups checked
        // below.
        const QImage photo = bench::scene(quint32(500 + scene), QSize(1200, 900));
        home.writeFile(QStringLiteral("Pictures/scene%1.jpg").arg(scene), bench::jpeg(photo, 92),
                       1.6e9);
        home.writeFile(QStringLiteral("Pictures/scene%1-small.jpg").arg(scene),
                       bench::jpeg(photo, 35), 1.6e9);
        home.writeFile(QStringLiteral("Pictures/scene%1-bright.jpg").arg(scene),
                       bench::jpeg(bench::variant(photo, bench::Variant::brighter), 90), 1.6e9);
    }

    OvraApplication app;
    QMainWindow* window = app.showWindow();
    // The cast takes the context's duplicates object to be a DuplicateFinder.
    auto* finder = static_cast<DuplicateFinder*>(app.context().duplicates);
    ASSERT_TRUE(finder);
    app.context().state->setSelection(SidebarItem::duplicates());
    DuplicatesView* view = nullptr;
    // The view appears only after the sidebar selection, so the assignment inside the lambda is
    // retried until findChild finds it.
    ASSERT_TRUE(test::eventually([&] { return (view = window->findChild<DuplicatesView*>()); }));
    ASSERT_TRUE(test::eventually([&] {
        return finder->phase() == DuplicateFinder::Phase::finished() && !finder->exact().isEmpty();
    }));
    // The report has 3 copies (2 extras), the song 2 (1 extra) and the clip 2 (1 extra): 4 extras
    // in 3 groups. The photos differ in their bytes, so they form no exact group.
    EXPECT_EQ(finder->exact().size(), 3);
    EXPECT_EQ(view->heroDetail(), "4 extra copies in 3 groups");
    EXPECT_EQ(view->tabTitle(DuplicatesView::Tab::exact), "Exact Copies  3");
    keepPicture(window, "duplicates-exact.png");

    view->setTab(DuplicatesView::Tab::similar);
    EXPECT_EQ(view->heroTitle(), "Find look-alike photos");
    view->scanButton()->click();
    ASSERT_TRUE(test::eventually(
        [&] { return finder->similarPhase() == DuplicateFinder::Phase::finished(); }));
    EXPECT_EQ(finder->similar().size(), 2);
    keepPicture(window, "duplicates-similar.png");
    if (!view->cards().isEmpty()) {
        DuplicateGroupCard* card = view->cards().front();
        QTest::mouseClick(card->tiles().back(), Qt::LeftButton);
        (void)test::eventually([&] { return card->tiles().back()->isKeeper(); });
        EXPECT_TRUE(card->tiles().back()->isKeeper());
        if (!qEnvironmentVariable("OVRA_SCREENSHOT_DIR").isEmpty()) {
            QTest::qWait(1000);
            card->grab().save(qEnvironmentVariable("OVRA_SCREENSHOT_DIR") + "/duplicates-card.png");
        }
    }

    view->setTab(DuplicatesView::Tab::exact);
    view->trashAllButton()->click();
    QMessageBox* confirm = view->confirmation();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->text(), "Move 4 files to the Trash?");
    QAbstractButton* move = nullptr;
    // The Move button is found by its destructive role, not by its text.
    for (QAbstractButton* button : confirm->buttons())
        if (confirm->buttonRole(button) == QMessageBox::DestructiveRole) move = button;
    ASSERT_TRUE(move);
    move->click();
    // The groups leave as the Trash tells its stores; the toast follows once
    // the move's outcome is back.
    ASSERT_TRUE(test::eventually(
        [&] { return finder->exact().isEmpty() && app.context().state->toast().has_value(); }));
    EXPECT_TRUE(app.context().state->toast()->message.startsWith("Moved 4 files to Trash · "));
    EXPECT_EQ(view->heroTitle(), "No duplicates found");

    // Hidden folders (the Trash among them) are not the user's files.
    QHash<QByteArray, int> counts;
    // entryList without QDir::Hidden skips ".local", which holds the Trash, so trashed files are
    // not counted.
    for (const QString& folder : QDir(home.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (auto [content, n] : contentsOf(home.path(folder)).asKeyValueRange())
            counts[content] += n;
    // Each duplicated content, and the decoy too, is left with exactly one copy.
    for (const QByteArray& content : {report, song, clip, decoy})
        EXPECT_EQ(counts.value(QCryptographicHash::hash(content, QCryptographicHash::Sha256)), 1);
    // No content at all, photos and the unique file included, has more than one copy outside the
    // hidden folders.
    for (int n : std::as_const(counts))
        EXPECT_EQ(n, 1);
    // The four extras all landed in the home's Trash.
    EXPECT_EQ(QDir(home.path(".local/share/Trash/files")).entryList(QDir::Files).size(), 4);
    // The expected keepers of the report and the song are still where they were.
    EXPECT_TRUE(QFile::exists(home.path("Documents/report.pdf")));
    EXPECT_TRUE(QFile::exists(home.path("Music/song.mp3")));
}

} // namespace ovra
