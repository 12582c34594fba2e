/*
 * Tests NaturalSearch::parse, which turns typed search text into a ParsedQuery of terms,
 * extensions, kinds, sizes, date bounds with a label, a folder, a camera and a download source.
 * Every test uses the Parse fixture. It fixes the clock, the Berlin zone, a Monday-first week and
 * a British English locale. It also gives the parser a test home directory whose user-dirs file
 * names the videos folder "Films". Expected dates are built with local() in that zone, so each
 * case reads as wall-clock time. Tests that change the calendar or the clock do so before the
 * parse calls that depend on it.
 */
#include "library/NaturalSearch.h"
#include "platform/UserFile.h"
#include "support/CpuTime.h"
#include "support/TestHome.h"

#include "library/SearchText.h"
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <tuple>
#include <utility>

using namespace ovra;
using namespace ovra::NaturalSearch;

namespace {

// Converts a UTF-8 literal so non-ASCII test text, such as no-break spaces or "März", arrives
// intact.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Builds the expected list in the order given; the comparisons are exact, so the order of terms
// and extensions is part of each result.
QStringList list(std::initializer_list<const char*> words)
{
    QStringList result;
    for (const char* word : words)
        result << s(word);
    return result;
}

// A Wednesday in March, before Europe moves its clocks, in a Monday-first week.
class Parse : public ::testing::Test {
protected:
    // Writes the desktop's user-dirs file before any parse, so "movies" and "videos" resolve to
    // $HOME/Films rather than a default name; ASSERT stops the test if the file cannot be opened.
    void SetUp() override
    {
        QDir().mkpath(home.path(s(".config")));
        QFile dirs(home.path(s(".config/user-dirs.dirs")));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_VIDEOS_DIR=\"$HOME/Films\"\n");
    }

    // Parses at the fixture's fixed clock with the current calendar, so calendar fields a test
    // changes apply to every later call.
    ParsedQuery parse(const char* text) const
    {
        return NaturalSearch::parse(s(text), now, calendar);
    }
    // Same as parse but at a chosen instant, for cases near month, year, zone or clock changes.
    ParsedQuery parseAt(const char* text, const QDateTime& at) const
    {
        return NaturalSearch::parse(s(text), at, calendar);
    }
    // Wall-clock time in Berlin; hour and minute default to midnight, where whole-day ranges
    // begin.
    QDateTime local(int year, int month, int day, int hour = 0, int minute = 0) const
    {
        return QDateTime(QDate(year, month, day), QTime(hour, minute), berlin);
    }
    // Checks both bounds and the label together, a nullopt bound meaning that side is open;
    // failures print the trimmed raw text to show which case broke.
    void expectRange(const ParsedQuery& q, std::optional<QDateTime> after,
                     std::optional<QDateTime> before, const char* label) const
    {
        EXPECT_EQ(q.after, after) << q.raw.toStdString();
        EXPECT_EQ(q.before, before) << q.raw.toStdString();
        EXPECT_EQ(q.dateLabel, s(label)) << q.raw.toStdString();
    }

    test::TestHome home;
    // A folder word reads the user's folders, as the search's pool thread would.
    const UserFile::AllowOnThisThread directReads;
    // Declared before calendar and now, which read it in their own initialisers; members
    // initialise in declaration order, so moving it below them would hand them an unset zone.
    const QTimeZone berlin{"Europe/Berlin"};
    SearchCalendar calendar{berlin, Qt::Monday, QLocale(QLocale::English, QLocale::UnitedKingdom)};
    // Wednesday 18 March 2026 at 14:30, when Berlin is on UTC+1; every relative date below counts
    // from here.
    const QDateTime now = local(2026, 3, 18, 14, 30);
};

} // namespace

TEST_F(Parse, BlankTextUnderstandsNothing)
{
    // Plain spaces, a no-break space (U+00A0) and a paragraph separator (U+2029) all count as
    // blank, and a blank query must equal a default ParsedQuery in every field.
    for (const char* text : {"", "   ", " \n\t\u00A0\u2029 "}) {
        const ParsedQuery q = parse(text);
        EXPECT_TRUE(q.raw.isEmpty());
        EXPECT_EQ(q, ParsedQuery{});
    }
    // Only the ends are trimmed, line breaks included; the inner space stays in raw.
    EXPECT_EQ(parse("  big pdfs \r\n").raw, s("big pdfs"));
}

TEST_F(Parse, QuotedPhrasesComeFirstWithCaseKept)
{
    // The phrase is lifted out and the letters on either side join into one word, so "a" and "c"
    // give "ac", listed after the phrase.
    EXPECT_EQ(parse("a\"b\"c").terms, list({"b", "ac"}));
    const ParsedQuery report = parse("\"Annual Report\" pdf Draft");
    // The phrase keeps its capitals while loose words are lowercased, and "pdf" becomes an
    // extension instead of a term.
    EXPECT_EQ(report.terms, list({"Annual Report", "draft"}));
    EXPECT_EQ(report.extensions, list({"pdf"}));
    EXPECT_EQ(parse("\"one\" \"two\" three").terms, list({"one", "two", "three"}));
    // Empty and all-space phrases leave no term.
    EXPECT_EQ(parse("\"\" x \"  \"").terms, list({"x"}));
    // An unpaired quote stays in its token.
    EXPECT_EQ(parse("say \"hello").terms, list({"say", "\"hello"}));
    // The quotes around "a" pair up as a phrase; the last lone quote stays on "z".
    EXPECT_EQ(parse("x \"a\" y \"z").terms, list({"a", "x", "y", "\"z"}));
    // A phrase is trimmed like any search text: line breaks and no-break spaces too.
    EXPECT_EQ(parse("\"\n  invoice \u00A0\r\n\"").terms, list({"invoice"}));
}

TEST_F(Parse, StopWordsVanishAndOtherWordsStay)
{
    // Every word here is a stop word, so nothing is left to search for.
    EXPECT_TRUE(parse("show me all my files please").terms.isEmpty());
    // Without "ago" or a lead word such as "last", a count and a unit are plain terms.
    EXPECT_EQ(parse("2 weeks").terms, list({"2", "weeks"}));
    // "files" drops as a stop word, but "bigger" is not a size word and stays.
    EXPECT_EQ(parse("bigger files").terms, list({"bigger"}));
}

TEST_F(Parse, SizesInEitherOrder)
{
    // Each case gives the text and the expected lower and upper bounds in bytes. Units are
    // decimal, so 2 gb is 2,000,000,000 and 500kb is 500,000. An explicit amount beats "big" or
    // "tiny" in either order, and "huge" beats "big" in either order.
    const std::tuple<const char*, std::optional<qint64>, std::optional<qint64>> cases[] = {
        {"big videos over 2 gb", 2'000'000'000, std::nullopt},
        {"over 2 gb big videos", 2'000'000'000, std::nullopt},
        {"huge big", 1'000'000'000, std::nullopt},
        {"big huge", 1'000'000'000, std::nullopt},
        {"files under 500kb", std::nullopt, 500'000},
        {"smaller than 5 mb tiny", std::nullopt, 5'000'000},
        {"at least 2gb", 2'000'000'000, std::nullopt},
        {">500kb <1 gb", 500'000, 1'000'000'000},
        {"5 megs", 5'000'000, std::nullopt},
        {"2024 mb", 2'024'000'000, std::nullopt}, // a unit makes a year a size
    };
    for (const auto& [text, min, max] : cases) {
        const ParsedQuery q = parse(text);
        EXPECT_EQ(q.minSize, min) << text;
        EXPECT_EQ(q.maxSize, max) << text;
        // No size phrase may also set a date, which shows that 2024 followed by a unit is not read
        // as a year.
        EXPECT_FALSE(q.after) << text;
    }
    // A lead word fused to its amount is not split, and "mbs" is not a unit, so both cases stay
    // terms.
    EXPECT_EQ(parse("over500kb").terms, list({"over500kb"}));
    EXPECT_EQ(parse("5 mbs").terms, list({"5", "mbs"}));
}

TEST_F(Parse, FixedAndRelativeDates)
{
    // "today" is open-ended from midnight, and "yesterday" is the whole day before. "recent"
    // reaches back 14 days to the minute: 18 March 14:30 becomes 4 March 14:30.
    expectRange(parse("today"), local(2026, 3, 18), std::nullopt, "Today");
    expectRange(parse("yesterday"), local(2026, 3, 17), local(2026, 3, 18), "Yesterday");
    expectRange(parse("recent"), local(2026, 3, 4, 14, 30), std::nullopt, "Recent");
    // Weeks start on the calendar's Monday, 16 March; "this weekend" yields the same range and
    // label as "this week".
    expectRange(parse("this week"), local(2026, 3, 16), std::nullopt, "This week");
    expectRange(parse("this weekend"), local(2026, 3, 16), std::nullopt, "This week");
    // "past" and "last N" count back from the exact clock: 21 days before 18 March is 25 February,
    // as February 2026 has 28 days. "previous" reads like "past".
    expectRange(parse("past month"), local(2026, 2, 18, 14, 30), std::nullopt, "Past month");
    expectRange(parse("last 3 weeks"), local(2026, 2, 25, 14, 30), std::nullopt, "Past 3 weeks");
    expectRange(parse("previous 1 day"), local(2026, 3, 17, 14, 30), std::nullopt, "Past 1 day");
    // "N units ago" covers one whole calendar unit. 3 days ago is all of 15 March. 2 weeks ago is
    // the Monday-to-Monday week from 2 March, two weeks before 16 March. 1 month ago is all of
    // February.
    expectRange(parse("3 days ago"), local(2026, 3, 15), local(2026, 3, 16), "3 days ago");
    expectRange(parse("2 weeks ago"), local(2026, 3, 2), local(2026, 3, 9), "2 weeks ago");
    expectRange(parse("1 month ago"), local(2026, 2, 1), local(2026, 3, 1), "1 month ago");
    // "older than" sets only the upper bound, the exact clock minus the span; "a" and a missing
    // count both mean one, as the labels show.
    expectRange(parse("older than 2 weeks"), std::nullopt, local(2026, 3, 4, 14, 30),
                "Older than 2 weeks");
    expectRange(parse("older than a year"), std::nullopt, local(2025, 3, 18, 14, 30),
                "Older than 1 year");
    expectRange(parse("older than month"), std::nullopt, local(2026, 2, 18, 14, 30),
                "Older than 1 month");
    // With no span the phrase is not understood: "older" stays a term and "than" drops.
    EXPECT_EQ(parse("older than").terms, list({"older"}));
}

TEST_F(Parse, PdfsFromLastWeek)
{
    // Plural "pdfs" maps to the pdf extension and a kind label, and "from" is consumed. "last
    // week" is the whole previous Monday-first week, 9 to 16 March.
    const ParsedQuery q = parse("pdfs from last week");
    EXPECT_EQ(q.extensions, list({"pdf"}));
    EXPECT_EQ(q.kindLabel, s("PDFs"));
    expectRange(q, local(2026, 3, 9), local(2026, 3, 16), "Last week");
    EXPECT_TRUE(q.terms.isEmpty());
}

TEST_F(Parse, SinceAndBeforeKeepOneBound)
{
    // "since" keeps a range's start as the lower bound, and "before" keeps a range's start as the
    // upper bound; "after" is labelled "Since". "last month" from 18 March starts on 1 February,
    // and "before march" uses 1 March 2026 because March is the current month.
    expectRange(parse("since last month"), local(2026, 2, 1), std::nullopt, "Since Last month");
    expectRange(parse("before 2023"), std::nullopt, local(2023, 1, 1), "Before 2023");
    expectRange(parse("after 2020"), local(2020, 1, 1), std::nullopt, "Since 2020");
    expectRange(parse("before march"), std::nullopt, local(2026, 3, 1), "Before March");
    // Each keeps the other bound of an earlier phrase.
    expectRange(parse("since 2020 before 2023"), local(2020, 1, 1), local(2023, 1, 1),
                "Before 2023");
}

TEST_F(Parse, DatesAcrossMonthAndYearEnds)
{
    // Its Monday-first week began on 29 December, so "last week" runs from 22 to 29 December;
    // every range here reaches back into 2025.
    const QDateTime newYear = local(2026, 1, 1, 9, 0); // a Thursday
    expectRange(parseAt("last month", newYear), local(2025, 12, 1), local(2026, 1, 1),
                "Last month");
    expectRange(parseAt("last week", newYear), local(2025, 12, 22), local(2025, 12, 29),
                "Last week");
    expectRange(parseAt("yesterday", newYear), local(2025, 12, 31), local(2026, 1, 1), "Yesterday");
    expectRange(parseAt("last year", newYear), local(2025, 1, 1), local(2026, 1, 1), "Last year");
    expectRange(parseAt("this year", newYear), local(2026, 1, 1), std::nullopt, "This year");
    // Three days before 1 January is 29 December, covered as one whole day.
    expectRange(parseAt("3 days ago", newYear), local(2025, 12, 29), local(2025, 12, 30),
                "3 days ago");
    // On 1 January, December 2026 is still ahead, so "december" means December 2025, while
    // "january" is the current month and stays in 2026.
    expectRange(parseAt("december", newYear), local(2025, 12, 1), local(2026, 1, 1), "December");
    expectRange(parseAt("january", newYear), local(2026, 1, 1), local(2026, 2, 1), "January");

    // Calendar arithmetic takes the last day of a shorter month.
    const QDateTime monthEnd = local(2026, 3, 31, 10, 0);
    // 31 March minus a month has no 31 February, so the start clamps to 28 February and keeps
    // 10:00.
    expectRange(parseAt("past month", monthEnd), local(2026, 2, 28, 10, 0), std::nullopt,
                "Past month");
    // "last month" ignores the day of the month and covers all of February.
    expectRange(parseAt("last month", monthEnd), local(2026, 2, 1), local(2026, 3, 1),
                "Last month");
    // Across the change to summer time a day ago keeps the wall-clock time.
    expectRange(parseAt("past day", local(2026, 3, 29, 12, 0)), local(2026, 3, 28, 12, 0),
                std::nullopt, "Past day");
}

TEST_F(Parse, MonthNames)
{
    // "may" alone is the verb.
    const ParsedQuery verb = parse("may");
    EXPECT_FALSE(verb.after);
    EXPECT_EQ(verb.terms, list({"may"}));
    // A month still ahead is last year's; the current month is this year's.
    expectRange(parse("in may"), local(2025, 5, 1), local(2025, 6, 1), "May");
    // "since" alone makes "may" a month, starting May 2025 with no upper bound.
    expectRange(parse("since may"), local(2025, 5, 1), std::nullopt, "Since May");
    // A following year fixes the month to that year instead of the nearest past one.
    expectRange(parse("may 2024"), local(2024, 5, 1), local(2024, 6, 1), "May 2024");
    expectRange(parse("december"), local(2025, 12, 1), local(2026, 1, 1), "December");
    expectRange(parse("march"), local(2026, 3, 1), local(2026, 4, 1), "March");
    // Abbreviations such as "feb" and "sept" give the full month name in the label.
    expectRange(parse("feb"), local(2026, 2, 1), local(2026, 3, 1), "February");
    expectRange(parse("sept 2025"), local(2025, 9, 1), local(2025, 10, 1), "September 2025");

    // Month labels follow the calendar's locale, so German turns March into "März"; the English
    // word is still what gets parsed.
    calendar.locale = QLocale(QLocale::German, QLocale::Germany);
    EXPECT_EQ(parse("march").dateLabel, s("M\u00e4rz"));
}

TEST_F(Parse, YearsNeedFourDigitsInRange)
{
    // A four-digit year covers 1 January up to 1 January of the next year.
    expectRange(parse("2024"), local(2024, 1, 1), local(2025, 1, 1), "2024");
    // At a 2026 clock the coming year, 2027, is still accepted.
    EXPECT_EQ(parse("2027").dateLabel, s("2027"));
    // 2028 lies two years past the clock and 1989 is refused too, while two- and five-digit
    // numbers are never years; each stays a single term.
    for (const char* text : {"2028", "1989", "99", "02024"}) {
        const ParsedQuery q = parse(text);
        EXPECT_FALSE(q.after) << text;
        EXPECT_EQ(q.terms, list({text}));
    }
    // The range follows the clock the parse is given.
    EXPECT_EQ(parseAt("2028", local(2027, 6, 1)).dateLabel, s("2028"));
}

TEST_F(Parse, TimeZoneAndFirstWeekday)
{
    // 23:30 UTC is already tomorrow in Berlin.
    const QDateTime lateUtc(QDate(2026, 3, 18), QTime(23, 30), Qt::UTC);
    // At 23:30 UTC on 18 March it is 00:30 on 19 March in Berlin (UTC+1), so today began at Berlin
    // midnight, 23:00 UTC on the 18th.
    EXPECT_EQ(parseAt("today", lateUtc).after,
              QDateTime(QDate(2026, 3, 18), QTime(23, 0), Qt::UTC));
    calendar.timeZone = QTimeZone("America/New_York");
    // New York is on UTC−4 by then and still at 19:30 on the 18th, so its today began at 04:00
    // UTC.
    EXPECT_EQ(parseAt("today", lateUtc).after, QDateTime(QDate(2026, 3, 18), QTime(4, 0), Qt::UTC));
    calendar.timeZone = QTimeZone::utc();
    // In UTC itself, today begins at 00:00 UTC on the 18th.
    EXPECT_EQ(parseAt("today", lateUtc).after, QDateTime(QDate(2026, 3, 18), QTime(0, 0), Qt::UTC));

    calendar.timeZone = berlin;
    // With Berlin restored and Sunday as the first day, "this week" begins on Sunday 15 March
    // instead of Monday 16.
    calendar.firstDayOfWeek = Qt::Sunday;
    EXPECT_EQ(parse("this week").after, local(2026, 3, 15));
}

TEST_F(Parse, FoldersAfterPlaceWords)
{
    // A place word before a folder name picks that folder under home, titled in English, and the
    // word is not also read as a kind.
    const ParsedQuery inDocuments = parse("in documents");
    ASSERT_TRUE(inDocuments.folder);
    EXPECT_EQ(inDocuments.folder->title, s("Documents"));
    EXPECT_EQ(inDocuments.folder->path, home.path(s("Documents")));
    EXPECT_FALSE(inDocuments.category);

    // Alone, "documents" is a kind; "my" between "in" and the name also leaves it a kind with no
    // folder.
    const ParsedQuery documents = parse("documents");
    EXPECT_FALSE(documents.folder);
    EXPECT_EQ(documents.category, FileCategory::documents);
    EXPECT_EQ(parse("in my documents").category, FileCategory::documents);
    EXPECT_FALSE(parse("in my documents").folder);

    // "downloads" and "desktop" name folders even without a place word.
    EXPECT_EQ(parse("downloads").folder->title, s("Downloads"));
    EXPECT_EQ(parse("desktop").folder->path, home.path(s("Desktop")));
    // "photos" sets the image kind and "in pictures" the folder; both hold at once.
    const ParsedQuery photos = parse("photos in pictures");
    EXPECT_EQ(photos.category, FileCategory::images);
    EXPECT_EQ(photos.folder->title, s("Pictures"));

    // "Movies" and "videos" name the desktop's videos folder, shown by its own name.
    const ParsedQuery movies = parse("on movies");
    // Title and path come from the user-dirs file written in SetUp, not from the typed word.
    EXPECT_EQ(movies.folder->title, s("Films"));
    EXPECT_EQ(movies.folder->path, home.path(s("Films")));
    // The whole Location is compared, so both words must give the same title and path.
    EXPECT_EQ(parse("in videos").folder, movies.folder);
    EXPECT_EQ(parse("movies").category, FileCategory::videos);
    EXPECT_EQ(parse("videos").category, FileCategory::videos);

    // "inside" leads a folder and is no search term itself.
    const ParsedQuery inside = parse("screenshots inside documents");
    EXPECT_EQ(inside.folder->title, s("Documents"));
    EXPECT_TRUE(inside.screenshotsOnly);
    EXPECT_TRUE(inside.terms.isEmpty());
}

TEST_F(Parse, ICloudOnlyWhenItsFolderExists)
{
    // Without the folder under home, "icloud" names nothing and stays a term, while "in" drops.
    const ParsedQuery without = parse("in icloud");
    EXPECT_FALSE(without.folder);
    EXPECT_EQ(without.terms, list({"icloud"}));

    // The folder's existence is checked at parse time, so creating it changes the next parse of
    // the same text.
    home.makeFolder(s("Library/Mobile Documents/com~apple~CloudDocs"));
    const ParsedQuery with = parse("in icloud");
    ASSERT_TRUE(with.folder);
    EXPECT_EQ(with.folder->title, s("iCloud Drive"));
    EXPECT_TRUE(with.terms.isEmpty());
}

TEST_F(Parse, KindWordsAndBareExtensions)
{
    // "jpeg" alone names its extension but leaves the kind label empty.
    const ParsedQuery jpeg = parse("jpeg");
    EXPECT_EQ(jpeg.extensions, list({"jpeg"}));
    EXPECT_EQ(jpeg.kindLabel, QString(""));
    const ParsedQuery pngJpg = parse("png jpg");
    // "jpg" brings "jpeg" along in the extensions, but the label names only JPG.
    EXPECT_EQ(pngJpg.extensions, list({"png", "jpg", "jpeg"}));
    EXPECT_EQ(pngJpg.kindLabel, s("PNG, JPG"));
    // Plurals fold to their extension: "pngs" gives png.
    const ParsedQuery pdfPngs = parse("pdf pngs");
    EXPECT_EQ(pdfPngs.extensions, list({"pdf", "png"}));
    EXPECT_EQ(pdfPngs.kindLabel, s("PDF, PNG"));

    // Kind words replace each other in order: extensions after a category clear the category, and
    // a category after extensions clears them and takes its own label.
    const ParsedQuery photosThenPdf = parse("photos pdf");
    EXPECT_FALSE(photosThenPdf.category);
    EXPECT_EQ(photosThenPdf.extensions, list({"pdf"}));
    const ParsedQuery pdfThenPhotos = parse("pdf photos");
    EXPECT_EQ(pdfThenPhotos.category, FileCategory::images);
    EXPECT_TRUE(pdfThenPhotos.extensions.isEmpty());
    EXPECT_EQ(pdfThenPhotos.kindLabel, s("Photos"));

    // The screenshots flag is kept apart from the category, so both hold.
    const ParsedQuery shots = parse("screenshots photos");
    EXPECT_TRUE(shots.screenshotsOnly);
    EXPECT_EQ(shots.category, FileCategory::images);

    // Here "source" joins "code" as a kind word and sets no download source.
    const ParsedQuery code = parse("source code");
    EXPECT_EQ(code.category, FileCategory::code);
    EXPECT_FALSE(code.source);
}

// A type said again adds nothing: the query holds each extension once and its
// label names each once, however often the words come (10,000 of them once
// kept 10,000 extensions, the label made again from all of them at each word).
TEST_F(Parse, ATypeSaidAgainIsTakenOnce)
{
    // Repeats and plurals collapse to one entry each, in first-seen order, with jpeg following
    // jpg.
    const ParsedQuery again = parse("png jpgs png jpeg jpg pngs");
    EXPECT_EQ(again.extensions, list({"png", "jpg", "jpeg"}));
    EXPECT_EQ(again.kindLabel, s("PNG, JPG"));
    // Ten thousand copies of one extension still give one extension and one name in the label.
    const ParsedQuery many = NaturalSearch::parse(s("mp4 ").repeated(10'000), now, calendar);
    EXPECT_EQ(many.extensions, list({"mp4"}));
    EXPECT_EQ(many.kindLabel, s("MP4"));
    // Nor does one that a kind's word brought already.
    EXPECT_EQ(parse("word rtf rtfs").extensions, list({"doc", "docx", "pages", "rtf"}));
}

TEST_F(Parse, Cameras)
{
    // "shot on" leads a camera word; "fuji" becomes the make "fujifilm", and no word is left as a
    // term.
    const ParsedQuery fuji = parse("photos shot on fuji");
    EXPECT_EQ(fuji.category, FileCategory::images);
    EXPECT_EQ(fuji.camera, s("fujifilm"));
    EXPECT_TRUE(fuji.terms.isEmpty());
    // Of two camera words, the later one wins.
    EXPECT_EQ(parse("canon iphone").camera, s("iphone"));
}

TEST_F(Parse, SourcesAndDomains)
{
    // Known names give a named source with or without "from"; "openai" maps to the ChatGPT source.
    EXPECT_EQ(parse("from slack").source->name, s("Slack"));
    EXPECT_EQ(parse("slack").source->name, s("Slack"));
    EXPECT_EQ(parse("openai").source->name, s("ChatGPT"));
    // "google drive" as a pair, or "drive" after "from" or "in", names the same source, and all
    // those words are consumed.
    for (const char* text : {"from google drive", "google drive pdfs", "from drive", "in drive"}) {
        const ParsedQuery q = parse(text);
        ASSERT_TRUE(q.source) << text;
        EXPECT_EQ(q.source->name, s("Google Drive"));
        EXPECT_TRUE(q.terms.isEmpty()) << text;
    }
    // "drive" alone, or apart from "google", stays ordinary text.
    EXPECT_EQ(parse("drive").terms, list({"drive"}));
    EXPECT_EQ(parse("google budget drive").terms, list({"google", "budget", "drive"}));

    const ParsedQuery bbc = parse("from www.bbc.co.uk");
    ASSERT_TRUE(bbc.source);
    EXPECT_EQ(bbc.source->name, s("bbc.co.uk"));
    EXPECT_EQ(bbc.source->symbol, s("globe"));
    EXPECT_EQ(bbc.source->domains, list({"bbc.co.uk"}));
    EXPECT_FALSE(bbc.source->link);
    EXPECT_EQ(parse("from example.com").source->name, s("example.com"));

    // File names, a digit in the top-level label, a version number, and a domain without "from"
    // give no source; each case leaves exactly one term.
    for (const char* text :
         {"from photo.png", "from notes.txt", "from example.c0m", "from v1.2", "bbc.co.uk"}) {
        const ParsedQuery q = parse(text);
        EXPECT_FALSE(q.source) << text;
        EXPECT_EQ(q.terms.size(), 1) << text;
    }
}

TEST_F(Parse, OverflowingCountsAndSizesStaySearchTerms)
{
    // Each case pairs a text with the terms that must survive. A count that cannot be used leaves
    // no size, date or label, and its words fall back to terms, with stop words such as "at",
    // "than" and "ago" dropped. 9223372036854775807 is the largest signed 64-bit value and ...808
    // is one past it. "5000 years" fits in 64 bits yet is refused too.
    const std::pair<const char*, QStringList> cases[] = {
        {"99999999999tb", list({"99999999999tb"})},
        {"over 99999999999tb", list({"over", "99999999999tb"})},
        {"at least 99999999999 tb", list({"least", "99999999999", "tb"})},
        {"last 999999999999 years", list({"last", "999999999999", "years"})},
        {"past 9223372036854775807 days", list({"past", "9223372036854775807", "days"})},
        {"last 9223372036854775808 days", list({"last", "9223372036854775808", "days"})},
        {"last -9223372036854775808 weeks", list({"last", "-9223372036854775808", "weeks"})},
        {"last 5000 years", list({"last", "5000", "years"})},
        {"999999999999 days ago", list({"999999999999", "days"})},
        {"-9223372036854775808 months ago", list({"-9223372036854775808", "months"})},
        {"older than 99999999999 years", list({"older", "99999999999", "years"})},
    };
    for (const auto& [text, terms] : cases) {
        const ParsedQuery q = parse(text);
        EXPECT_FALSE(q.minSize) << text;
        EXPECT_FALSE(q.after) << text;
        EXPECT_FALSE(q.before) << text;
        EXPECT_FALSE(q.dateLabel) << text;
        EXPECT_EQ(q.terms, terms) << text;
    }
}

// Pasted text is cut to kLongestSearchText where it enters the app; the parse
// of the longest text must stay quick, whatever the words (64,000 characters
// once took seconds).
TEST_F(Parse, TheLongestSearchTextParsesQuickly)
{
    // Each filler drives a different path: lone numbers, kind and date phrases, quoted phrases,
    // sizes, folders, years and months, one unbroken word, and lone dashes.
    const QString fillers[] = {
        s("1 "),
        s("pdfs from last week "),
        s("\"a b\" "),
        s("larger than 5 mb "),
        s("in documents "),
        s("images videos 2024 march "),
        s("x"),
        s("- "),
    };
    for (const QString& filler : fillers) {
        // Repeats the filler past the limit, then cuts it to exactly kLongestSearchText
        // characters; the +1 covers the remainder when the limit is not a multiple of the filler's
        // length.
        const QString text =
            filler.repeated(kLongestSearchText / filler.size() + 1).first(kLongestSearchText);
        // The processor's time, which waiting for a core on a busy machine
        // leaves out.
        const test::ThreadCpuTimer timer;
        NaturalSearch::parse(text, now, calendar);
        // The budget is 100 ms of this thread's CPU time per filler.
        EXPECT_LT(timer.elapsedMs(), 100) << filler.toStdString();
    }
}
