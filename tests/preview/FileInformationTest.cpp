/*
 * Checks the detail rows the inspector shows for real files of each kind, and the rows that
 * Metadata::details builds from hand-made items. The fixture writes files into a TestHome and
 * makes a fresh MetadataIndex for each test. rowsOf turns a path into a FileItem, loads its
 * Metadata through that index and waits for the result. value and labels then pick rows by label
 * or list them in order. The last two tests call details directly with a fixed home path and no
 * disk. The default locale is UK English, and a test that changes it sets it back.
 */
#include "preview/FileInformation.h"
#include "platform/Background.h"
#include "platform/UserFile.h"
#include "platform/metadata/MetadataIndex.h"
#include "support/FixtureFiles.h"
#include "support/QtApp.h"
#include "support/TestHome.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace ovra {
namespace {

// The rows of real files the tests make, read through a fresh index over the
// fixture home as the inspector reads them: on the preview's threads.
class FileInformationTest : public ::testing::Test {
protected:
    // The app must exist before any Qt work. The locale is fixed so that sizes and dates format
    // the same on every machine. The index caches inside the fixture home and does not persist, so
    // each test starts with an empty index.
    void SetUp() override
    {
        test::ensureApp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        md::MetadataIndex::Options options;
        options.cacheDir = home.path(QStringLiteral(".cache/Ovra"));
        options.persistCache = false;
        index = std::make_unique<md::MetadataIndex>(options);
    }

    // A 65-second song with its title, artist, album and genre tagged.
    QString writeSong()
    {
        test::MediaTags tags;
        tags.title = QStringLiteral("Night Drive");
        tags.artist = QStringLiteral("The Tones");
        tags.album = QStringLiteral("Test Signals");
        tags.genre = QStringLiteral("Ambient");
        // The 65.0 seconds is what the song test reads back as "1:05".
        return home.writeFile(QStringLiteral("Music/song.wav"), test::wavBytes(65.0, tags));
    }

    QList<DetailRow> rowsOf(const QString& path)
    {
        // Only FileItem::fromPath runs with direct reads allowed; the allowance ends with the
        // block, so the reads done by Metadata::load are still checked.
        std::optional<FileItem> item;
        {
            UserFile::AllowOnThisThread allow;
            item = FileItem::fromPath(path);
        }
        EXPECT_TRUE(item) << path.toStdString();
        if (!item) return {};
        QFuture<Metadata::Loaded> loaded = Metadata::load(*item, index.get());
        // A wait that fails is recorded, but result() is still read.
        EXPECT_TRUE(test::waitFor(loaded));
        return loaded.result().rows;
    }

    static QString value(const QList<DetailRow>& rows, const QString& label)
    {
        for (const DetailRow& row : rows) {
            if (row.label == label) return row.value;
        }
        return QStringLiteral("<none>");
    }

    // Keeps the rows' order, which the first and last checks rely on.
    static QStringList labels(const QList<DetailRow>& rows)
    {
        QStringList list;
        for (const DetailRow& row : rows)
            list.append(row.label);
        return list;
    }

    test::TestHome home;
    std::unique_ptr<md::MetadataIndex> index;
};

TEST_F(FileInformationTest, APhotoShowsItsSizeDimensionsAndCamera)
{
    test::ExifSpec exif;
    exif.make = "Canon";
    exif.model = "Canon EOS R6";
    const QString path =
        home.writeFile(QStringLiteral("Pictures/photo.jpg"), test::jpegBytes(640, 480, exif));
    const QList<DetailRow> rows = rowsOf(path);
    EXPECT_EQ(labels(rows).first(), QStringLiteral("Kind"));
    EXPECT_EQ(value(rows, "Dimensions"), QStringLiteral("640 × 480"));
    // The model already names its maker, so it stands alone.
    EXPECT_EQ(value(rows, "Camera"), QStringLiteral("Canon EOS R6"));
    // The byte count comes from the file itself, so the test does not depend on the JPEG writer's
    // output size. Only the " (N bytes)" ending, with the locale's digit grouping, is checked; the
    // shortened size before it is left free.
    const qint64 size = QFileInfo(path).size();
    EXPECT_TRUE(
        value(rows, "Size")
            .endsWith(QStringLiteral(" (") + QLocale().toString(size) + QStringLiteral(" bytes)")))
        << value(rows, "Size").toStdString();
    // The folder is written relative to the home, as "~/Pictures".
    EXPECT_EQ(value(rows, "Where"), QStringLiteral("~/Pictures"));
    EXPECT_EQ(labels(rows).last(), QStringLiteral("Where"));
    EXPECT_EQ(value(rows, "Authors"), QStringLiteral("<none>"));

    // "Z 6" does not contain "NIKON", so the Camera row joins the make and the model.
    exif.make = "NIKON";
    exif.model = "Z 6";
    const QString other =
        home.writeFile(QStringLiteral("Pictures/other.jpg"), test::jpegBytes(64, 48, exif));
    EXPECT_EQ(value(rowsOf(other), "Camera"), QStringLiteral("NIKON Z 6"));
}

TEST_F(FileInformationTest, APdfShowsItsPagesAndAuthors)
{
    const QString path = home.path(QStringLiteral("Documents/report.pdf"));
    // The folder is made first, because writePdf is given a full path inside it.
    QDir().mkpath(home.path(QStringLiteral("Documents")));
    test::PdfSpec spec;
    spec.pages = 3;
    spec.author = QStringLiteral("Ada Lovelace");
    ASSERT_TRUE(test::writePdf(path, spec));
    const QList<DetailRow> rows = rowsOf(path);
    EXPECT_EQ(value(rows, "Pages"), QStringLiteral("3"));
    EXPECT_EQ(value(rows, "Authors"), QStringLiteral("Ada Lovelace"));
    // Rows of other kinds, an Artist or Dimensions, must not appear for a PDF.
    EXPECT_EQ(value(rows, "Artist"), QStringLiteral("<none>"));
    EXPECT_EQ(value(rows, "Dimensions"), QStringLiteral("<none>"));
}

TEST_F(FileInformationTest, ASongShowsItsDurationArtistAlbumAndGenre)
{
    const QString path = writeSong();
    const QList<DetailRow> rows = rowsOf(path);
    // 65 seconds shows as minutes and two-digit seconds: 1 minute, 05 seconds.
    EXPECT_EQ(value(rows, "Duration"), QStringLiteral("1:05"));
    EXPECT_EQ(value(rows, "Artist"), QStringLiteral("The Tones"));
    EXPECT_EQ(value(rows, "Album"), QStringLiteral("Test Signals"));
    EXPECT_EQ(value(rows, "Genre"), QStringLiteral("Ambient"));
    EXPECT_EQ(value(rows, "Authors"), QStringLiteral("<none>"));
}

TEST_F(FileInformationTest, WithoutAnIndexTheFileTellsWhatTheIndexWould)
{
    const QString path = writeSong();
    std::optional<FileItem> item;
    {
        UserFile::AllowOnThisThread allow;
        item = FileItem::fromPath(path);
    }
    ASSERT_TRUE(item);
    // Reads the facts on the files pool, as the preview does. A null index makes readFacts read
    // the file itself. The lambda waits before returning, so the captured item outlives the task.
    const auto read = [&](md::MetadataIndex* from) {
        QFuture<Metadata::Facts> facts = background::run(
            background::Pool::files, [&item, from] { return Metadata::readFacts(*item, from); });
        EXPECT_TRUE(test::waitFor(facts));
        return facts.result().record;
    };
    const std::optional<md::Item> indexed = read(index.get());
    const std::optional<md::Item> own = read(nullptr);
    // Both the index's record and the file's own reading must exist before their fields are
    // compared.
    ASSERT_TRUE(indexed && own);
    EXPECT_EQ(own->title, std::optional(QStringLiteral("Night Drive")));
    EXPECT_EQ(own->title, indexed->title);
    EXPECT_EQ(own->authors, indexed->authors);
    EXPECT_EQ(own->album, indexed->album);
    EXPECT_EQ(own->musicalGenre, indexed->musicalGenre);
    EXPECT_EQ(own->durationSeconds, indexed->durationSeconds);
}

TEST_F(FileInformationTest, DatesAreWrittenInTheLocalesOrder)
{
    const QString path = home.writeFile(QStringLiteral("Documents/notes.txt"), "notes");
    // Noon UTC: the same day in every time zone but the farthest.
    const QDateTime noon(QDate(2025, 1, 15), QTime(12, 0), Qt::UTC);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Setting the time needs an open handle; the block closes the file before it is read.
        ASSERT_TRUE(file.setFileTime(noon, QFileDevice::FileModificationTime));
    }
    // The US locale is set only for the read and restored at once, before the check, so a failing
    // expectation cannot leave it in place.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString modified = value(rowsOf(path), "Modified");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    // In the US order the month comes before the day and the year.
    EXPECT_TRUE(modified.startsWith(QStringLiteral("Jan 15, 2025, "))) << modified.toStdString();
}

TEST_F(FileInformationTest, AFilmShowsItsDimensionsDurationAndCodecs)
{
    // Without an MPEG-4 encoder no clip can be written, so the test is skipped rather than failed.
    if (!test::canEncode(QStringLiteral("mp4"))) GTEST_SKIP() << "no MPEG-4 encoder";
    QDir().mkpath(home.path(QStringLiteral("Videos")));
    const QString path = home.path(QStringLiteral("Videos/clip.mp4"));
    ASSERT_TRUE(test::writeVideo(path, 320, 240, 3.0, true));
    const QList<DetailRow> rows = rowsOf(path);
    EXPECT_EQ(value(rows, "Dimensions"), QStringLiteral("320 × 240"));
    EXPECT_EQ(value(rows, "Duration"), QStringLiteral("0:03"));
    EXPECT_NE(value(rows, "Codecs"), QStringLiteral("<none>"));
}

TEST_F(FileInformationTest, AFolderCountsItsVisibleEntries)
{
    home.writeFile(QStringLiteral("Stuff/a.txt"));
    home.writeFile(QStringLiteral("Stuff/b.txt"));
    home.writeFile(QStringLiteral("Stuff/c.txt"));
    // Of five entries, the two starting with a dot are hidden, so the count is 3.
    home.writeFile(QStringLiteral("Stuff/.hidden"));
    home.writeFile(QStringLiteral("Stuff/.DS_Store"));
    const QList<DetailRow> rows = rowsOf(home.path(QStringLiteral("Stuff")));
    EXPECT_EQ(value(rows, "Contains"), QStringLiteral("3 items"));
    // A folder has a Contains row in place of a Size row.
    EXPECT_EQ(value(rows, "Size"), QStringLiteral("<none>"));
    home.writeFile(QStringLiteral("One/a.txt"));
    // A count of one takes the singular "item".
    EXPECT_EQ(value(rowsOf(home.path(QStringLiteral("One"))), "Contains"),
              QStringLiteral("1 item"));
}

TEST_F(FileInformationTest, OnlyAWholeHomeFolderIsWrittenAsTilde)
{
    // A hand-made item with empty facts and an explicit home path, so neither the disk nor the
    // real home is involved.
    FileItem item;
    item.name = QStringLiteral("a.txt");
    const QString homePath = QStringLiteral("/home/ann");
    item.path = QStringLiteral("/home/ann/a.txt");
    EXPECT_EQ(Metadata::details(item, {}, homePath).last().value, QStringLiteral("~"));
    item.path = QStringLiteral("/home/ann/Documents/a.txt");
    EXPECT_EQ(Metadata::details(item, {}, homePath).last().value, QStringLiteral("~/Documents"));
    // A neighbour whose name merely begins like the home folder keeps its path.
    item.path = QStringLiteral("/home/anna/a.txt");
    // "/home/anna" begins with the text "/home/ann" but is not inside that folder, so the match
    // must end at a folder boundary.
    EXPECT_EQ(Metadata::details(item, {}, homePath).last().value, QStringLiteral("/home/anna"));
    // Without the index's record only the item's own rows stand.
    EXPECT_EQ(labels(Metadata::details(item, {}, homePath)),
              (QStringList{"Kind", "Size", "Modified", "Where"}));
}

TEST_F(FileInformationTest, ADownloadSourceWithALinkTakesTwoLines)
{
    FileItem item;
    item.path = QStringLiteral("/home/ann/Downloads/a.zip");
    item.name = QStringLiteral("a.zip");
    Metadata::Facts facts;
    facts.record = md::Item{};
    // Only the name and the link are set; the three empty fields between them are not shown.
    facts.source = DownloadSource{
        QStringLiteral("GitHub"), {}, {}, {}, QStringLiteral("https://github.com/x")};
    // Row 2 is the third row: it follows Kind and Size, and the name and the link are joined by a
    // newline.
    EXPECT_EQ(Metadata::details(item, facts, QStringLiteral("/home/ann")).at(2),
              (DetailRow{"Downloaded From", "GitHub\nhttps://github.com/x"}));
}

} // namespace
} // namespace ovra
