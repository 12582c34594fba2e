/*
 * Checks how DuplicateScanner chooses which copy in a set of duplicates to keep, and how
 * DuplicateGroup keeps its keep choice pointing at a real member. The helpers build FileItems
 * whose size is always 100, with a modification time and an optional creation time. The tests fix
 * the order of the keeper rules. A copy outside Downloads wins first, then a name that does not
 * look like a copy, then the oldest date, then the first file in the list. Photos are ranked
 * separately, by pixel count and then by file size.
 */
#include "duplicates/DuplicateGroup.h"
#include "duplicates/DuplicateScanner.h"

#include <gtest/gtest.h>

#include <optional>

namespace ovra {

namespace {

const QString kHome = QStringLiteral("/home/ann");

// The parameter named created fills modified, and birth fills created. Every item gets size 100,
// and the reclaimable check at the end depends on that.
FileItem file(const QString& path, double created, std::optional<double> birth = std::nullopt)
{
    FileItem item;
    item.path = path;
    item.name = path.section(u'/', -1);
    item.modified = created;
    item.created = birth;
    item.size = 100;
    return item;
}

FileItem photo(const QString& path, int w, int h, qint64 size)
{
    // Every photo gets time 0, so dates can never decide between photos.
    FileItem item = file(path, 0);
    item.pixelWidth = w;
    item.pixelHeight = h;
    item.size = size;
    return item;
}

} // namespace

// In both cases the older file sits in the Downloads-like folder, so only the folder rule can make
// the newer file win or lose. In the first case the winner even has a copy-like name.
TEST(KeeperRules, OutsideDownloadsBeatsAgeAndNames)
{
    // The older copy lies below Downloads, even in a subfolder of it.
    EXPECT_EQ(DuplicateScanner::pickKeeper({file(kHome + "/Downloads/a/x.pdf", 10),
                                            file(kHome + "/Pictures/x copy.pdf", 20)},
                                           kHome),
              kHome + "/Pictures/x copy.pdf");
    // A folder whose name merely starts like Downloads is not it.
    EXPECT_EQ(
        DuplicateScanner::pickKeeper(
            {file(kHome + "/Pictures/x.pdf", 20), file(kHome + "/Downloads2/x.pdf", 10)}, kHome),
        kHome + "/Downloads2/x.pdf");
}

TEST(KeeperRules, NamesThatLookLikeCopies)
{
    // Copy marks are a trailing " copy", a number in parentheses anywhere in the name, or a "-" or
    // "_" before a final number. A bare space before a number is not a mark, and neither is a
    // number joined straight to a letter.
    for (const char* name : {"report copy.pdf", "photo (1).jpg", "photo-2.jpg", "photo_2.jpg",
                             "IMG_2.JPG", "a (12) b.txt"})
        EXPECT_TRUE(DuplicateScanner::looksLikeCopy(QString::fromUtf8(name))) << name;
    for (const char* name : {"photo 12.jpg", "report.pdf", "copyright.txt", "v2.jpg"})
        EXPECT_FALSE(DuplicateScanner::looksLikeCopy(QString::fromUtf8(name))) << name;
    // The copy-named file is older (10 against 20) and still loses, so the name rule is checked
    // before age.
    EXPECT_EQ(
        DuplicateScanner::pickKeeper(
            {file(kHome + "/D/report copy.pdf", 10), file(kHome + "/D/report.pdf", 20)}, kHome),
        kHome + "/D/report.pdf");
}

TEST(KeeperRules, OldestThenFirst)
{
    // The creation date counts where known, else the modification date.
    EXPECT_EQ(DuplicateScanner::pickKeeper(
                  {file(kHome + "/a.txt", 50, 40), file(kHome + "/b.txt", 30)}, kHome),
              kHome + "/b.txt");
    // Here a's creation time of 20 beats b's modification time of 30, even though a was modified
    // at 50.
    EXPECT_EQ(DuplicateScanner::pickKeeper(
                  {file(kHome + "/a.txt", 50, 20), file(kHome + "/b.txt", 30)}, kHome),
              kHome + "/a.txt");
    // With equal dates, the first file in the list is kept.
    EXPECT_EQ(DuplicateScanner::pickKeeper({file(kHome + "/a.txt", 30), file(kHome + "/b.txt", 30)},
                                           kHome),
              kHome + "/a.txt");
}

TEST(KeeperRules, BestPhotoByPixelsThenSize)
{
    // Both photos have 12,000,000 pixels, because 4000×3000 equals 3000×4000, so the larger size
    // of 20 decides.
    EXPECT_EQ(DuplicateScanner::pickBestPhoto(
                  {photo("/p/a.jpg", 4000, 3000, 10), photo("/p/b.jpg", 3000, 4000, 20)}),
              "/p/b.jpg");
    // With equal pixels and equal size, the first photo in the list wins.
    EXPECT_EQ(DuplicateScanner::pickBestPhoto(
                  {photo("/p/a.jpg", 4000, 3000, 20), photo("/p/b.jpg", 3000, 4000, 20)}),
              "/p/a.jpg");
    // With its height unknown, this photo loses to a 10×10 one despite being 999 bytes against 1.
    FileItem unknown = photo("/p/u.jpg", 0, 0, 999);
    unknown.pixelHeight.reset();
    EXPECT_EQ(DuplicateScanner::pickBestPhoto({unknown, photo("/p/b.jpg", 10, 10, 1)}), "/p/b.jpg");
}

// The keep choice accepts only a file of the group, and a group never ends up
// with every file an extra.
TEST(KeeperRules, KeepIsAlwaysAMember)
{
    DuplicateGroup group;
    group.files = {file("/a", 1), file("/b", 1), file("/c", 1)};
    group.stamps = {FileStamp{}, FileStamp{}, FileStamp{}};
    group.keep = "/b";
    // A path outside the group does not keep the previous choice "/b". It falls back to the first
    // file.
    group.setKeep("/elsewhere");
    EXPECT_EQ(group.keep, "/a");
    EXPECT_EQ(group.extras().size(), 2);

    // Assigning the field directly skips setKeep. keeper() and extras() must still treat the first
    // file as kept.
    group.keep = "/nowhere"; // as a stale value could say
    EXPECT_EQ(group.keeper().path, "/a");
    EXPECT_EQ(group.extras().size(), 2);

    group.setKeep("/c");
    // Removing the kept file moves keep to the first remaining file. The one extra left frees 100
    // bytes.
    group.removeFiles({"/c"});
    EXPECT_EQ(group.keep, "/a");
    EXPECT_EQ(group.files.size(), group.stamps.size());
    EXPECT_EQ(group.reclaimable(), 100);
}

} // namespace ovra
