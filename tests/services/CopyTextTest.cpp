/*
 * Tests the command that reads text from the selected files and copies it to the clipboard. A
 * Fixture joins three things: a TextIndex whose reader looks texts up by file name, an AppState
 * whose toasts stay put, and a record of every toast shown. copy() runs CopyText::run and waits
 * until a toast that is not sticky arrives, then returns its message. Each test checks that final
 * message, the sticky progress toast before it and the clipboard text.
 */
#include "services/CopyText.h"
#include "library/AppState.h"
#include "services/TextIndex.h"
#include "support/TestHome.h"
#include "support/Wait.h"

#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLocale>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

using namespace ovra;
using ovra::test::TestHome;

namespace {

// Texts by file name; the index reads them as a recogniser would.
struct Fixture {
    TestHome home;
    QHash<QString, QString> texts;
    // The reader takes only the last path segment, so "/files/photo.jpg" looks up "photo.jpg". A
    // name missing from texts still yields an engaged optional holding an empty QString, never
    // nullopt.
    TextIndex index{[this](const QString& path) -> std::optional<QString> {
        return texts.value(path.section(u'/', -1));
    }};
    AppState state{AppState::Clock{{}, [](auto, auto) {}}}; // toasts stay put
    QList<AppState::Toast> toasts;

    Fixture()
    {
        // Each change that leaves a toast set appends a copy, so toasts holds the sticky progress
        // toast and then the final one in order. A change that clears the toast records nothing.
        QObject::connect(&state, &AppState::toastChanged, [this] {
            if (state.toast()) toasts.append(*state.toast());
        });
        // Known clipboard contents let a test prove the command left the clipboard untouched.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }

    // Runs the command and waits for its outcome.
    QString copy(const QList<FileItem>& items)
    {
        toasts.clear();
        QEventLoop loop; // wakes for each event, where qWaitFor polls
        // This slot is connected after the constructor's, so toasts already holds the new toast
        // when it runs. The loop quits only on a final, non-sticky one.
        QObject::connect(&state, &AppState::toastChanged, &loop, [&] {
            if (!toasts.last().sticky) loop.quit();
        });
        // Caps the wait, so a command that never finishes fails the test instead of hanging it.
        QTimer::singleShot(test::kPatience, &loop, &QEventLoop::quit);
        CopyText::run(items, index, state);
        // The command may finish before this line, for example with stored text. Calling quit()
        // before exec() has no effect, so entering the loop then would sit out the whole timeout;
        // the check skips the loop.
        if (toasts.isEmpty() || toasts.last().sticky) loop.exec();
        // Fails when the timer ended the wait with no toast or only the progress toast.
        EXPECT_FALSE(toasts.isEmpty() || toasts.last().sticky);
        return toasts.isEmpty() ? QString() : toasts.last().message;
    }
};

// The path's last segment equals name, so the Fixture's reader finds the text under that name.
FileItem file(const QString& name, FileCategory category = FileCategory::images)
{
    FileItem item;
    item.path = QStringLiteral("/files/") + name;
    item.name = name;
    item.category = category;
    return item;
}

QString clipboard()
{
    return QGuiApplication::clipboard()->text();
}

} // namespace

TEST(CopyText, oneReadableFileCopiesItsTextAlone)
{
    Fixture f;
    f.texts.insert(QStringLiteral("photo.jpg"), QStringLiteral("  one\ntwo\n\nthree\n "));
    // The folder adds nothing. The text is trimmed at both ends, and its inner blank line is kept
    // on the clipboard but not counted: "one", "two", "three" make 3 lines.
    EXPECT_EQ(f.copy({file(QStringLiteral("Holiday"), FileCategory::folders),
                      file(QStringLiteral("photo.jpg"))}),
              QStringLiteral("Copied 3 lines of text"));
    EXPECT_EQ(f.toasts.first().message, QStringLiteral("Reading text…"));
    EXPECT_TRUE(f.toasts.first().sticky);
    EXPECT_EQ(clipboard(), QStringLiteral("one\ntwo\n\nthree"));

    f.texts.insert(QStringLiteral("one.png"), QStringLiteral("single"));
    // One line takes the singular, "line".
    EXPECT_EQ(f.copy({file(QStringLiteral("one.png"))}), QStringLiteral("Copied 1 line of text"));
}

TEST(CopyText, severalFilesGetAHeaderEach)
{
    Fixture f;
    f.texts = {{QStringLiteral("a.png"), QStringLiteral("alpha\nbeta")},
               {QStringLiteral("b.png"), QStringLiteral("gamma")},
               {QStringLiteral("c.png"), QStringLiteral("delta")}};
    // 7 counts the three header lines plus alpha, beta, gamma and delta; the blank separators are
    // not counted.
    EXPECT_EQ(f.copy({file(QStringLiteral("a.png")), file(QStringLiteral("b.png")),
                      file(QStringLiteral("c.png"))}),
              QStringLiteral("Copied 7 lines of text from 3 files"));
    EXPECT_EQ(f.toasts.first().message, QStringLiteral("Reading text in 3 files…"));
    EXPECT_EQ(clipboard(),
              QStringLiteral("— a.png —\nalpha\nbeta\n\n— b.png —\ngamma\n\n— c.png —\ndelta"));

    // A file without text adds nothing, not even its header.
    EXPECT_EQ(f.copy({file(QStringLiteral("blank.png")), file(QStringLiteral("b.png"))}),
              QStringLiteral("Copied 2 lines of text"));
    // blank.png gives empty text, so only b.png remains. Its header stays because two files were
    // chosen, and the count of 2 is the header plus "gamma".
    EXPECT_EQ(clipboard(), QStringLiteral("— b.png —\ngamma"));
}

TEST(CopyText, noTextLeavesTheClipboardAlone)
{
    Fixture f;
    // Text made only of whitespace counts as no text.
    f.texts.insert(QStringLiteral("space.png"), QStringLiteral(" \n\t\n"));
    EXPECT_EQ(f.copy({file(QStringLiteral("space.png"))}),
              QStringLiteral("No text found in “space.png”"));
    EXPECT_EQ(f.copy({file(QStringLiteral("x.png")), file(QStringLiteral("y.png"))}),
              QStringLiteral("No text found"));
    EXPECT_EQ(clipboard(), QStringLiteral("before"));

    f.toasts.clear();
    // A file that is neither image nor PDF gets its one non-sticky toast at once, so run is called
    // directly rather than through copy().
    CopyText::run({file(QStringLiteral("song.mp3"), FileCategory::music)}, f.index, f.state);
    ASSERT_EQ(f.toasts.size(), 1);
    EXPECT_EQ(f.toasts.first().message, QStringLiteral("Select an image or PDF to copy its text"));
    EXPECT_FALSE(f.toasts.first().sticky);
}

// The line count is grouped as the locale writes numbers; file counts are not.
TEST(CopyText, countsInMessages)
{
    // Keeps the default locale so it can be put back at the end.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    Fixture f;
    QList<FileItem> files;
    for (int i = 0; i < 1000; ++i) {
        const QString name = QString::number(i) + QStringLiteral(".png");
        f.texts.insert(name, QStringLiteral("words"));
        files.append(file(name));
    }
    // 1000 files of one word, each with a header, make 2000 lines, written "2,000" under the UK
    // locale. The file count stays "1000".
    EXPECT_EQ(f.copy(files), QStringLiteral("Copied 2,000 lines of text from 1000 files"));
    EXPECT_EQ(f.toasts.first().message, QStringLiteral("Reading text in 1000 files…"));
    // Stored text comes back at once for the whole list.
    EXPECT_EQ(f.copy(files), QStringLiteral("Copied 2,000 lines of text from 1000 files"));
    QLocale::setDefault(saved);
}
