/*
 * Tests that AppIcons gives an icon for any path, and the icon of a file's default application by
 * its MIME type, looked up on a pool thread and cached; also that DefaultApplication chooses an
 * application from mimeapps.list, added associations, parent types and mimeinfo.cache. Each test
 * builds a TestHome with desktop entries whose icons are each one solid colour, so the colour at
 * an icon's centre names the application that was chosen.
 */
#include "ui/AppIcons.h"
#include "desktop/DefaultApplication.h"
#include "platform/UserFile.h"

#include "support/TestHome.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace ovra;

namespace {

FileItem item(const QString& path, FileCategory category = FileCategory::documents)
{
    FileItem result;
    result.path = path;
    // A path with no slash gives lastIndexOf -1, so the whole path becomes the name.
    result.name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    result.category = category;
    return result;
}

// A desktop entry in the fixture home's applications folder, with an icon
// file of one solid colour.
QString installApplication(test::TestHome& home, const QString& id, const QString& name,
                           const QColor& color)
{
    // One colour over every pixel, so whatever size the icon is drawn at shows it.
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(color);
    const QString iconPath = home.path(QStringLiteral("icons/") + id + QStringLiteral(".png"));
    QDir().mkpath(QFileInfo(iconPath).path());
    image.save(iconPath);
    const QByteArray entry = "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() +
                             "\nIcon=" + iconPath.toUtf8() + "\nExec=true %f\n";
    home.writeFile(QStringLiteral(".local/share/applications/") + id, entry);
    return iconPath;
}

void writeMimeapps(test::TestHome& home, const QByteArray& content)
{
    home.writeFile(QStringLiteral(".config/mimeapps.list"), content);
}

// Lookups run on a pool thread: the answer to a question asked after every
// earlier lookup has landed.
void settle()
{
    // Fails the test, rather than hanging, if lookups are still running when eventually's patience
    // ends.
    EXPECT_TRUE(test::eventually([] { return !AppIcons::isLookingUp(); }));
}

QIcon iconOf(const QString& path)
{
    settle();
    // The first call can return before its lookup lands; the second, after settling, returns what
    // landed.
    AppIcons::icon(path);
    settle();
    return AppIcons::icon(path);
}

std::optional<QIcon> defaultAppOf(const FileItem& file)
{
    settle();
    AppIcons::defaultApp(file);
    settle();
    return AppIcons::defaultApp(file);
}

QColor centreColour(const QIcon& icon)
{
    // Pixel 16,16 of a 32-pixel pixmap; for a solid icon this is its colour, e.g. QColor(Qt::red)
    // for the red viewer.
    return icon.pixmap(32).toImage().pixelColor(16, 16);
}

} // namespace

TEST(AppIcons, EveryPathGetsAnIcon)
{
    test::TestHome home;
    // An unknown extension, a missing file, a folder and the home itself must each still get some
    // icon.
    const QString unknown = home.writeFile(QStringLiteral("notes.qqzzyy"), "\x01\x02\x03");
    EXPECT_FALSE(iconOf(unknown).isNull());
    EXPECT_FALSE(iconOf(home.path(QStringLiteral("missing.qqzzyy"))).isNull());
    EXPECT_FALSE(iconOf(home.makeFolder(QStringLiteral("Projects"))).isNull());
    EXPECT_FALSE(iconOf(home.root()).isNull());
}

TEST(AppIcons, DesktopEntriesAndDefaultsAreReadOffTheGuiThread)
{
    test::TestHome home;
    installApplication(home, QStringLiteral("viewer.desktop"), QStringLiteral("Viewer"), Qt::red);
    writeMimeapps(home, "[Default Applications]\nimage/x-portable-pixmap=viewer.desktop\n");
    const UserFile::GuiThreadCheck saved = UserFile::guiThreadCheck();
    // count records opens on the GUI thread instead of stopping the program, so the test can check
    // that there were none.
    UserFile::setGuiThreadCheck(UserFile::GuiThreadCheck::count);
    const int opensBefore = UserFile::guiThreadOpens();
    const QIcon entry =
        iconOf(home.path(QStringLiteral(".local/share/applications/viewer.desktop")));
    const auto application =
        defaultAppOf(item(home.path(QStringLiteral("scan.ppm")), FileCategory::images));
    const int opensOnGui = UserFile::guiThreadOpens() - opensBefore;
    // Restored before the assertions, since a failing ASSERT below would return before reaching
    // it.
    UserFile::setGuiThreadCheck(saved);
    EXPECT_EQ(opensOnGui, 0);
    EXPECT_EQ(centreColour(entry), QColor(Qt::red));
    ASSERT_TRUE(application.has_value());
    EXPECT_EQ(centreColour(*application), QColor(Qt::red));
}

TEST(AppIcons, DefaultAppIsTheFirstAnswerForAType)
{
    test::TestHome home;
    installApplication(home, QStringLiteral("red-viewer.desktop"), QStringLiteral("Red"), Qt::red);
    installApplication(home, QStringLiteral("blue-viewer.desktop"), QStringLiteral("Blue"),
                       Qt::blue);
    writeMimeapps(home, "[Default Applications]\nimage/x-tga=red-viewer.desktop\n");

    const auto first = defaultAppOf(item(home.path(QStringLiteral("a.tga")), FileCategory::images));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(centreColour(*first), QColor(Qt::red));

    // Another default set later, and an upper-case extension: the cached answer
    // still stands for the whole type.
    writeMimeapps(home, "[Default Applications]\nimage/x-tga=blue-viewer.desktop\n");
    const auto second =
        defaultAppOf(item(home.path(QStringLiteral("B.TGA")), FileCategory::images));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(centreColour(*second), QColor(Qt::red));
}

TEST(AppIcons, FilesWithoutExtensionAreToldApartByType)
{
    test::TestHome home;
    installApplication(home, QStringLiteral("make-tool.desktop"), QStringLiteral("Make"), Qt::red);
    installApplication(home, QStringLiteral("reader.desktop"), QStringLiteral("Reader"), Qt::blue);
    // Neither name has an extension; the MIME database linked into TestHome's data folder tells
    // them apart by file name.
    writeMimeapps(home, "[Default Applications]\ntext/x-makefile=make-tool.desktop\n"
                        "text/x-readme=reader.desktop\n");
    const auto make = defaultAppOf(item(home.path(QStringLiteral("Makefile"))));
    const auto readme = defaultAppOf(item(home.path(QStringLiteral("README"))));
    ASSERT_TRUE(make.has_value());
    ASSERT_TRUE(readme.has_value());
    EXPECT_EQ(centreColour(*make), QColor(Qt::red));
    EXPECT_EQ(centreColour(*readme), QColor(Qt::blue));
}

TEST(AppIcons, NoApplicationIsAskedAgainNextTime)
{
    test::TestHome home;
    const FileItem csv = item(home.path(QStringLiteral("table.tsv")));
    // No default is set for this type yet, so the first answer is none.
    EXPECT_FALSE(defaultAppOf(csv).has_value());

    installApplication(home, QStringLiteral("sheet.desktop"), QStringLiteral("Sheet"), Qt::green);
    writeMimeapps(home, "[Default Applications]\ntext/tab-separated-values=sheet.desktop\n");
    // The earlier empty answer was not kept: the newly set default is found.
    const auto found = defaultAppOf(csv);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(centreColour(*found), QColor(Qt::green));
}

TEST(AppIcons, APathForgottenAfterManyOthersGetsItsIconAgain)
{
    test::TestHome home;
    installApplication(home, QStringLiteral("ink.desktop"), QStringLiteral("Ink"), Qt::magenta);
    writeMimeapps(home, "[Default Applications]\nimage/x-portable-graymap=ink.desktop\n");
    const FileItem first = item(home.path(QStringLiteral("first.pgm")), FileCategory::images);
    const auto known = defaultAppOf(first);
    ASSERT_TRUE(known.has_value());

    // More paths than the rows of several screens: the first one's type is
    // forgotten, then asked for again.
    for (int i = 0; i < 5000; ++i)
        AppIcons::defaultApp(
            item(home.path(QStringLiteral("scan-%1.pgm").arg(i)), FileCategory::images));
    const auto again = defaultAppOf(first);
    ASSERT_TRUE(again.has_value());
    // The icon it had: the first answer for a type stands for the whole run,
    // whichever test of this program asked first.
    EXPECT_EQ(centreColour(*again), centreColour(*known));
}

TEST(AppIcons, FoldersAndApplicationsGetNoApplicationIcon)
{
    test::TestHome home;
    installApplication(home, QStringLiteral("files.desktop"), QStringLiteral("Files"), Qt::red);
    // A default exists for folders, yet neither a folder nor an app gets an application icon.
    writeMimeapps(home, "[Default Applications]\ninode/directory=files.desktop\n");
    EXPECT_FALSE(
        defaultAppOf(item(home.makeFolder(QStringLiteral("Stuff.d")), FileCategory::folders))
            .has_value());
    EXPECT_FALSE(defaultAppOf(item(home.path(QStringLiteral("tool.AppImage")), FileCategory::apps))
                     .has_value());
}

TEST(DefaultApplication, DefaultsThenAssociationsThenParentTypes)
{
    const UserFile::AllowOnThisThread directReads; // a blocking reader, called as a worker would
    test::TestHome home;
    installApplication(home, QStringLiteral("editor.desktop"), QStringLiteral("Editor"), Qt::red);
    installApplication(home, QStringLiteral("ide.desktop"), QStringLiteral("IDE"), Qt::blue);
    writeMimeapps(home, "[Added Associations]\n"
                        "text/x-csrc=ide.desktop;\n"
                        "[Default Applications]\n"
                        "text/plain=missing.desktop;editor.desktop\n");

    // The default list skips an id whose entry is not installed.
    const auto plain = DefaultApplication::forMimeType(QStringLiteral("text/plain"));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->id, QStringLiteral("editor.desktop"));
    EXPECT_EQ(plain->name, QStringLiteral("Editor"));

    // An added association of the type itself comes before its parent's default.
    EXPECT_EQ(DefaultApplication::forMimeType(QStringLiteral("text/x-csrc"))->id,
              QStringLiteral("ide.desktop"));
    // A type nobody names falls back to the type it derives from.
    EXPECT_EQ(DefaultApplication::forMimeType(QStringLiteral("text/x-python"))->id,
              QStringLiteral("editor.desktop"));
}

TEST(DefaultApplication, HiddenEntriesAndRemovedAssociationsDoNotCount)
{
    const UserFile::AllowOnThisThread directReads; // a blocking reader, called as a worker would
    test::TestHome home;
    installApplication(home, QStringLiteral("viewer.desktop"), QStringLiteral("Viewer"), Qt::red);
    home.writeFile(QStringLiteral(".local/share/applications/gone.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n");
    home.writeFile(QStringLiteral(".local/share/applications/mimeinfo.cache"),
                   "[MIME Cache]\napplication/pdf=gone.desktop;viewer.desktop;\n"
                   "image/png=viewer.desktop;\n");
    // With this removal, viewer.desktop no longer counts for PNG, though mimeinfo.cache lists it.
    writeMimeapps(home, "[Removed Associations]\nimage/png=viewer.desktop\n");

    // gone.desktop comes first in the cache but is Hidden, so viewer.desktop is taken.
    EXPECT_EQ(DefaultApplication::forMimeType(QStringLiteral("application/pdf"))->id,
              QStringLiteral("viewer.desktop"));
    EXPECT_FALSE(DefaultApplication::forMimeType(QStringLiteral("image/png")).has_value());
}
