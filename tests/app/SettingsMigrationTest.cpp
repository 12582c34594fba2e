/*
 * Tests that SettingsMigration::run takes values from the earlier INI settings file into
 * SettingsStore only where this app has no value and the type is the one its reader expects. They
 * also check that it moves the earlier data folder only when this app's folder does not exist, and
 * that it sets migratedFromLumo so a later run changes nothing. Each test gets a fresh TestHome,
 * writes the earlier file with writeLegacy, calls run directly, and then reads the result through
 * a new SettingsStore or the raw files.
 */
#include "app/SettingsMigration.h"
#include "platform/SettingsStore.h"
#include "platform/UserFile.h"
#include "platform/XdgPaths.h"

#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QSettings>

#include <gtest/gtest.h>

#include <utility>

using namespace ovra;

namespace {

// The home is built before the file-access allowance and before anything a test writes, so every
// XDG path below points into it.
class SettingsMigrationTest : public ::testing::Test {
protected:
    // Writes the earlier app's settings file as that app would have.
    void writeLegacy(const QList<std::pair<QString, QVariant>>& values)
    {
        // The config folder is made in the fresh home first, so the earlier settings file has
        // somewhere to go.
        QDir().mkpath(xdg::configHome());
        QSettings legacy(SettingsMigration::legacySettingsPath(), QSettings::IniFormat);
        for (const auto& [key, value] : values)
            legacy.setValue(key, value);
        // sync puts the file on disk now, before run reads it, rather than when `legacy` goes out
        // of scope.
        legacy.sync();
    }

    static QString read(const QString& path)
    {
        // A missing or unreadable file reads as an empty string, so a comparison against expected
        // text fails instead of the test stopping.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    test::TestHome home;
    // The migration runs on a pool thread in the app; here it is called directly.
    const UserFile::AllowOnThisThread directReads;
};

} // namespace

TEST_F(SettingsMigrationTest, TakesOverTheSettingsThisAppHasNoValueFor)
{
    writeLegacy({{"viewMode", "grid"},
                 {"cardSize", "large"},
                 {"pinned", QStringList{"/home/u/Projects", "/home/u/Papers"}},
                 {"liveTextMode", true}});
    SettingsStore own;
    own.setText(SettingsKey::viewMode, QStringLiteral("list"));
    own.setFlag(SettingsKey::liveTextMode, false);
    // flush puts this app's own values on disk before run reads the store, so they count as values
    // already set.
    own.flush();

    // Expected outcome: viewMode and liveTextMode keep this app's values, while cardSize and
    // pinned come from the earlier file.
    SettingsMigration::run();

    const SettingsStore after;
    EXPECT_EQ(after.text(SettingsKey::viewMode), QStringLiteral("list"));
    EXPECT_EQ(after.text(SettingsKey::cardSize), QStringLiteral("large"));
    EXPECT_EQ(after.textList(SettingsKey::pinned),
              (QStringList{"/home/u/Projects", "/home/u/Papers"}));
    EXPECT_EQ(after.flag(SettingsKey::liveTextMode), false) << "a false value is a value";
    EXPECT_EQ(after.flag(SettingsKey::migratedFromLumo), true);
}

TEST_F(SettingsMigrationTest, TakesOverOnlyValuesOfTheTypeTheirReaderExpects)
{
    // Each value has a type its key's reader rejects: a list for a text, raw bytes, a rectangle
    // for a list, and a word that is not a boolean.
    writeLegacy({{"viewMode", QStringList{"list", "grid"}},
                 {"cardSize", QByteArray("\x01\x02", 2)},
                 {"pinned", QRect(1, 2, 3, 4)},
                 {"liveTextMode", "maybe"}});
    SettingsMigration::run();

    const SettingsStore after;
    for (QLatin1StringView key : {SettingsKey::viewMode, SettingsKey::cardSize, SettingsKey::pinned,
                                  SettingsKey::liveTextMode})
        EXPECT_FALSE(after.contains(key)) << key.data();
    // Taking over nothing still counts as done.
    EXPECT_EQ(after.flag(SettingsKey::migratedFromLumo), true);
}

TEST_F(SettingsMigrationTest, ASinglePinAndATextFlagAreTakenAsTheFileFormWritesThem)
{
    // The INI form stores a one-item list as a plain string and a boolean as the text "true"; both
    // must read back as a list and a flag.
    writeLegacy({{"pinned", QStringList{"/home/u/Only"}}, {"liveTextMode", "true"}});
    SettingsMigration::run();
    const SettingsStore after;
    EXPECT_EQ(after.textList(SettingsKey::pinned), QStringList{"/home/u/Only"});
    EXPECT_EQ(after.flag(SettingsKey::liveTextMode), true);
}

TEST_F(SettingsMigrationTest, MovesTheEarlierFolderWhenThisAppHasNone)
{
    home.writeFile(".local/share/Lumo/text-index.json", "{\"/a.png\":{}}");
    SettingsMigration::run();
    // The folder is moved, not copied: nothing is left at the earlier path.
    EXPECT_FALSE(QFileInfo::exists(SettingsMigration::legacyDataFolder()));
    EXPECT_EQ(read(xdg::appDataDir() + "/text-index.json"), QStringLiteral("{\"/a.png\":{}}"));
}

TEST_F(SettingsMigrationTest, LeavesAFileNamedLikeTheEarlierFolderWhereItIs)
{
    // A regular file sits where the earlier folder would be.
    home.writeFile(".local/share/Lumo", "not a folder");
    SettingsMigration::run();
    EXPECT_TRUE(QFileInfo(SettingsMigration::legacyDataFolder()).isFile());
    // Nothing is moved, and this app's data folder is not created, yet the migration is still
    // marked done.
    EXPECT_FALSE(QFileInfo::exists(xdg::appDataDir()));
    EXPECT_EQ(SettingsStore().flag(SettingsKey::migratedFromLumo), true);
}

TEST_F(SettingsMigrationTest, NeverMergesIntoOrReplacesThisAppsFolder)
{
    home.writeFile(".local/share/Lumo/text-index.json", "old");
    home.writeFile(".local/share/Ovra/text-index.json", "new");
    SettingsMigration::run();
    // With both folders present, each keeps its own contents.
    EXPECT_EQ(read(xdg::appDataDir() + "/text-index.json"), QStringLiteral("new"));
    EXPECT_EQ(read(SettingsMigration::legacyDataFolder() + "/text-index.json"),
              QStringLiteral("old"));
}

TEST_F(SettingsMigrationTest, WithoutEarlierSettingsTheFolderStillMovesAndNoFileIsMade)
{
    home.makeFolder(".local/share/Lumo");
    SettingsMigration::run();
    EXPECT_TRUE(QFileInfo(xdg::appDataDir()).isDir());
    // run makes no earlier settings file when there was none.
    EXPECT_FALSE(QFileInfo::exists(SettingsMigration::legacySettingsPath()));
    EXPECT_EQ(SettingsStore().flag(SettingsKey::migratedFromLumo), true);
}

TEST_F(SettingsMigrationTest, RunsOnceAndLeavesTheEarlierSettingsAsTheyWere)
{
    writeLegacy({{"viewMode", "list"}});
    const QString legacyBefore = read(SettingsMigration::legacySettingsPath());
    SettingsMigration::run();
    EXPECT_EQ(read(SettingsMigration::legacySettingsPath()), legacyBefore);

    // Deleting the taken-over value, or a folder appearing later, changes nothing
    // on the next start.
    QSettings(SettingsStore::appFilePath(), QSettings::IniFormat).remove("viewMode");
    home.makeFolder(".local/share/Lumo");
    // The second run finds migratedFromLumo set and neither takes the value again nor moves the
    // new folder.
    SettingsMigration::run();
    EXPECT_FALSE(SettingsStore().contains(SettingsKey::viewMode));
    EXPECT_FALSE(QFileInfo::exists(xdg::appDataDir()));
}
