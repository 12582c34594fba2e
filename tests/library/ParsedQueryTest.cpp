/*
 * Tests what a ParsedQuery gives back: the metadata query string from spotlightQuery(), the
 * in-process matches() check on a FileItem, the chips for understood parts, and equality. Queries
 * come from NaturalSearch::parse at a fixed UTC clock of 15 December 2026, 10:00, with a
 * Monday-first week, so dates in the strings print unshifted. Produced strings are compared as
 * text and also parsed by md::Query and run against md::Item records. TearDown restores the
 * default locale and clears the DownloadSources cache, so no test's state reaches the next.
 */
#include "library/NaturalSearch.h"
#include "platform/UserFile.h"
#include "platform/metadata/Item.h"
#include "platform/metadata/ItemView.h"
#include "platform/metadata/Query.h"
#include "support/TestHome.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <optional>
#include <sys/xattr.h>
#include <utility>

using namespace ovra;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

QStringList list(std::initializer_list<const char*> words)
{
    QStringList result;
    for (const char* word : words)
        result << s(word);
    return result;
}

// One searched word becomes a case- and diacritic-insensitive substring match on name, title,
// authors and album, or a word-prefix match on the text content.
const char* const kInvoiceClause =
    "(kMDItemFSName == \"*invoice*\"cd || kMDItemTitle == \"*invoice*\"cd || "
    "kMDItemAuthors == \"*invoice*\"cd || kMDItemAlbum == \"*invoice*\"cd || "
    "kMDItemTextContent == \"invoice*\"cdw)";

// The clause of the whole typed text that a structured query also accepts.
QString rawClause(const char* raw)
{
    const QString r = s(raw);
    // The same four fields as a term clause but without the text content, with the raw text
    // inserted unescaped; the tests pass only text that needs no escaping.
    return QStringLiteral("(kMDItemFSName == \"*%1*\"cd || kMDItemTitle == \"*%1*\"cd || "
                          "kMDItemAuthors == \"*%1*\"cd || kMDItemAlbum == \"*%1*\"cd)")
        .arg(r);
}

class ParsedQueryOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fixed British default locale keeps locale-dependent output the same on every machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::system());
        // The classifier caches download origins, so clearing it stops one test's files from
        // answering for another.
        DownloadSources::clearCache();
    }

    ParsedQuery parse(const char* text) const
    {
        return NaturalSearch::parse(s(text), now, calendar);
    }

    test::TestHome home;
    // A folder word reads the user's folders, as the search's pool thread would.
    const UserFile::AllowOnThisThread directReads;
    // UTC with a Monday-first week, so date bounds appear in the strings exactly as midnight.
    NaturalSearch::SearchCalendar calendar{QTimeZone::utc(), Qt::Monday,
                                           QLocale(QLocale::English, QLocale::UnitedKingdom)};
    // Tuesday 15 December 2026: this month starts on 1 December, and last week runs from 7 to 14
    // December.
    const QDateTime now{QDate(2026, 12, 15), QTime(10, 0), Qt::UTC};
};

double utc(int year, int month, int day, int hour = 0)
{
    // Seconds since the epoch as a double, the form in which FileItem and md::Item hold times.
    return QDateTime(QDate(year, month, day), QTime(hour, 0), Qt::UTC).toSecsSinceEpoch();
}

FileItem file(const char* path, qint64 size = 1000, double modified = utc(2026, 12, 10),
              std::optional<double> created = std::nullopt)
{
    // A 1000-byte document modified on 10 December with no creation date unless one is given; the
    // name is the text after the last slash.
    FileItem item;
    item.path = s(path);
    item.name = item.path.section(u'/', -1);
    item.size = size;
    item.modified = modified;
    item.created = created;
    item.category = FileCategory::documents;
    return item;
}

} // namespace

TEST_F(ParsedQueryOutput, TermClauses)
{
    // With true the text content is searched as well; with false only the four name fields are, as
    // in rawClause.
    EXPECT_EQ(ParsedQuery::termClause(u"invoice", true), s(kInvoiceClause));
    EXPECT_EQ(ParsedQuery::termClause(u"invoice", false), rawClause("invoice"));
    // One or two characters never search the text content; three do.
    EXPECT_FALSE(ParsedQuery::termClause(u"ab", true).contains(s("kMDItemTextContent")));
    // Three characters are the least that add a text-content search.
    EXPECT_TRUE(
        ParsedQuery::termClause(u"abc", true).contains(s("kMDItemTextContent == \"abc*\"cdw")));
    // Characters are counted before escaping, and as a reader counts them.
    EXPECT_FALSE(ParsedQuery::termClause(u"a\"", true).contains(s("kMDItemTextContent")));
    EXPECT_FALSE(ParsedQuery::termClause(u"e\u0301x", true).contains(s("kMDItemTextContent")));
    EXPECT_FALSE(
        ParsedQuery::termClause(u"\U0001F44D\U0001F44D", true).contains(s("kMDItemTextContent")));

    // Quotes, backslashes and stars are backslash-escaped in every field, so a typed star matches
    // only a star; the wildcard stars the clause adds stay unescaped.
    EXPECT_EQ(
        ParsedQuery::termClause(u"a\"b\\c*", true),
        s("(kMDItemFSName == \"*a\\\"b\\\\c\\**\"cd || kMDItemTitle == \"*a\\\"b\\\\c\\**\"cd || "
          "kMDItemAuthors == \"*a\\\"b\\\\c\\**\"cd || kMDItemAlbum == \"*a\\\"b\\\\c\\**\"cd || "
          "kMDItemTextContent == \"a\\\"b\\\\c\\**\"cdw)"));
}

TEST_F(ParsedQueryOutput, FreeTextOnly)
{
    // Text with nothing understood joins one clause per word with &&, and a repeated word repeats
    // its clause.
    EXPECT_EQ(parse("invoice").spotlightQuery(), s(kInvoiceClause));
    EXPECT_EQ(parse("invoice invoice").spotlightQuery(),
              s(kInvoiceClause) + s(" && ") + s(kInvoiceClause));
    // Such text gives a query that is not structured.
    EXPECT_FALSE(parse("invoice budget").isStructured());
}

TEST_F(ParsedQueryOutput, StructuredQueriesAlsoAcceptTheWholeText)
{
    // A structured query ANDs its understood conditions with the term clauses left over, then ORs
    // in rawClause of the whole typed text, so a name containing the full text also matches.
    EXPECT_EQ(parse("pdfs invoice").spotlightQuery(), s("((kMDItemFSName == \"*.pdf\"c) && ") +
                                                          s(kInvoiceClause) + s(") || ") +
                                                          rawClause("pdfs invoice"));
    // Each extension is a suffix match on the file name, ORed in one group; jpg brings jpeg.
    EXPECT_EQ(parse("png jpg").spotlightQuery(),
              s("((kMDItemFSName == \"*.png\"c || kMDItemFSName == \"*.jpg\"c || "
                "kMDItemFSName == \"*.jpeg\"c)) || ") +
                  rawClause("png jpg"));
    EXPECT_EQ(parse("photos").spotlightQuery(),
              s("((") + spotlightQuery(FileCategory::images) + s(")) || ") + rawClause("photos"));
    // "screenshots" becomes the screen-capture flag.
    EXPECT_EQ(parse("screenshots").spotlightQuery(),
              s("(kMDItemIsScreenCapture == 1) || ") + rawClause("screenshots"));
    // Size bounds are inclusive byte comparisons on the file size.
    EXPECT_EQ(parse("over 5mb under 1gb").spotlightQuery(),
              s("(kMDItemFSSize >= 5000000 && kMDItemFSSize <= 1000000000) || ") +
                  rawClause("over 5mb under 1gb"));
    // A camera matches as a substring of either the model or the make.
    EXPECT_EQ(parse("iphone").spotlightQuery(),
              s("((kMDItemAcquisitionModel == \"*iphone*\"cd || "
                "kMDItemAcquisitionMake == \"*iphone*\"cd)) || ") +
                  rawClause("iphone"));
    // A named source matches its domain anywhere in the list of addresses a file came from.
    EXPECT_EQ(parse("from figma").spotlightQuery(),
              s("((kMDItemWhereFroms == \"*figma.com*\"cd)) || ") + rawClause("from figma"));
}

TEST_F(ParsedQueryOutput, DateRangesInUtc)
{
    // A date bound accepts either the content change date or the creation date; this month starts
    // on 1 December at 00:00Z.
    EXPECT_EQ(parse("this month").spotlightQuery(),
              s("(((kMDItemFSContentChangeDate >= $time.iso(2026-12-01T00:00:00Z)) || "
                "(kMDItemContentCreationDate >= $time.iso(2026-12-01T00:00:00Z)))) || ") +
                  rawClause("this month"));
    // "before" is a strict less-than on both dates.
    EXPECT_EQ(parse("before 2023").spotlightQuery(),
              s("(((kMDItemFSContentChangeDate < $time.iso(2023-01-01T00:00:00Z)) || "
                "(kMDItemContentCreationDate < $time.iso(2023-01-01T00:00:00Z)))) || ") +
                  rawClause("before 2023"));

    // Days begin in the calendar's zone; the string is always UTC.
    calendar.timeZone = QTimeZone("Europe/Berlin");
    // Berlin is UTC+1 in December, so Monday 7 December begins at 23:00Z on the 6th and the range
    // ends at 23:00Z on the 13th. Conditions appear in the order extensions, dates, size, and
    // "big" means at least 100,000,000 bytes.
    EXPECT_EQ(parse("big pdfs from last week").spotlightQuery(),
              s("((kMDItemFSName == \"*.pdf\"c) && "
                "((kMDItemFSContentChangeDate >= $time.iso(2026-12-06T23:00:00Z) && "
                "kMDItemFSContentChangeDate < $time.iso(2026-12-13T23:00:00Z)) || "
                "(kMDItemContentCreationDate >= $time.iso(2026-12-06T23:00:00Z) && "
                "kMDItemContentCreationDate < $time.iso(2026-12-13T23:00:00Z))) && "
                "kMDItemFSSize >= 100000000) || ") +
                  rawClause("big pdfs from last week"));
}

TEST_F(ParsedQueryOutput, FolderIsAScopeNotAClause)
{
    // A folder alone makes the query structured but adds no clause: the string is the whole text
    // as one term, content included, and the folder shows only as a chip and in matches().
    const ParsedQuery only = parse("in documents");
    EXPECT_TRUE(only.isStructured());
    EXPECT_EQ(only.spotlightQuery(), ParsedQuery::termClause(u"in documents", true));
    EXPECT_EQ(only.chips(), list({"in Documents"}));

    // With a term present, the folder still adds nothing to the string.
    EXPECT_EQ(parse("invoice in documents").spotlightQuery(),
              s("(") + s(kInvoiceClause) + s(") || ") + rawClause("invoice in documents"));
}

TEST_F(ParsedQueryOutput, EveryProducedStringParses)
{
    // Inputs with quotes, backslashes, stars, percents, apostrophes and empty text; each produced
    // string must parse, and a failure prints the input, the string and the parser's error.
    for (const char* text :
         {"", "invoice", "big pdfs from last week", "screenshots since march",
          "photos shot on iphone in pictures", "say \"hello", "c:\\temp\\*.txt",
          "from www.bbc.co.uk", "\"a*b\" over 1.5gb", "docx older than 2 years", "3 days ago",
          "from google drive", "png jpg tiny", "may 2024 music", "it's 100% \"done\""}) {
        const QString string = parse(text).spotlightQuery();
        const md::Query query = md::Query::parse(string, now);
        EXPECT_TRUE(query.isValid()) << text << "\n"
                                     << string.toStdString() << "\n"
                                     << query.errorString().toStdString();
    }
}

TEST_F(ParsedQueryOutput, ProducedStringsSelectTheRightFiles)
{
    // A 2 MB PDF modified on 9 December and downloaded from a GitHub address.
    md::Item report;
    report.path = s("/home/ann/Documents/Invoice-December.pdf");
    report.fsName = s("Invoice-December.pdf");
    report.fsSize = 2'000'000;
    report.contentChangeDate = utc(2026, 12, 9, 12);
    report.whereFroms = list({"https://github.com/ann/books/raw/main/Invoice-December.pdf"});

    // A PNG modified in January 2025 but created on 9 December, inside last week.
    md::Item picture = report;
    picture.path = s("/home/ann/Pictures/holiday.png");
    picture.fsName = s("holiday.png");
    picture.fsSize = 500'000;
    picture.contentChangeDate = utc(2025, 1, 5);
    picture.contentCreationDate = utc(2026, 12, 9); // a copy of a fresh photo
    picture.whereFroms = list({"https://www.example.org/holiday.png"});

    // Two text files: one named with a literal star, the other with letters in the star's place.
    md::Item literal = report;
    literal.fsName = s("a*b.txt");
    md::Item lookalike = report;
    lookalike.fsName = s("axxb.txt");

    // Builds the string, checks that it parses, then evaluates it on the item.
    const auto selects = [&](const char* text, const md::Item& item) {
        const md::Query query = md::Query::parse(parse(text).spotlightQuery(), now);
        EXPECT_TRUE(query.isValid()) << text;
        return query.matches(md::ItemView(item));
    };
    EXPECT_TRUE(selects("invoice", report));
    EXPECT_FALSE(selects("invoice", picture));
    EXPECT_TRUE(selects("pdfs from last week", report));
    EXPECT_FALSE(selects("pdfs from last week", picture));
    // Either date may fall in the range.
    EXPECT_TRUE(selects("last week", picture));
    EXPECT_TRUE(selects("over 1mb", report));
    EXPECT_FALSE(selects("over 1mb", picture));
    EXPECT_TRUE(selects("from github", report));
    EXPECT_FALSE(selects("from github", picture));
    EXPECT_TRUE(selects("from example.org", picture));
    // A typed star is a star, not a wildcard.
    EXPECT_TRUE(selects("\"a*b\"", literal));
    EXPECT_FALSE(selects("\"a*b\"", lookalike));
}

TEST_F(ParsedQueryOutput, MatchesTestsEachUnderstoodCondition)
{
    // A default query has no conditions and accepts any file.
    ParsedQuery q;
    EXPECT_TRUE(q.matches(file("/h/a.txt")));

    q = parse("iphone");
    // A file built with no camera data fails a camera condition.
    EXPECT_FALSE(q.matches(file("/h/IMG_0001.jpg")));

    q = parse("documents");
    // The helper's files are documents; changing the category to music makes the file fail.
    EXPECT_TRUE(q.matches(file("/h/a.txt")));
    FileItem song = file("/h/a.mp3");
    song.category = FileCategory::music;
    EXPECT_FALSE(q.matches(song));

    q = parse("pdf");
    // The extension is compared against the last suffix, ignoring case; a name with no dot has no
    // extension.
    EXPECT_TRUE(q.matches(file("/h/REPORT.PDF")));
    EXPECT_FALSE(q.matches(file("/h/report.pdf.txt")));
    EXPECT_FALSE(q.matches(file("/h/pdf")));

    q = parse("over 1kb under 2kb");
    // Both bounds are inclusive: 1000 and 2000 bytes pass, while 999 and 2001 fail.
    EXPECT_TRUE(q.matches(file("/h/a", 1000)));
    EXPECT_TRUE(q.matches(file("/h/a", 2000)));
    EXPECT_FALSE(q.matches(file("/h/a", 999)));
    EXPECT_FALSE(q.matches(file("/h/a", 2001)));
}

TEST_F(ParsedQueryOutput, MatchesDates)
{
    // The lower bound is 1 December at 00:00 UTC.
    ParsedQuery q = parse("this month"); // after 1 December
    // Modified after, created before: passes.
    EXPECT_TRUE(q.matches(file("/h/a", 1, utc(2026, 12, 2), utc(2026, 11, 1))));
    // Created after but modified before (a copy of an older file): fails here,
    // though the query string, which accepts either date, finds it.
    EXPECT_FALSE(q.matches(file("/h/a", 1, utc(2026, 11, 20), utc(2026, 12, 2))));
    // A file modified exactly at the bound passes, so the lower bound is inclusive.
    EXPECT_TRUE(q.matches(file("/h/a", 1, utc(2026, 12, 1))));

    q = parse("before december");
    // Created before, modified after: the earlier date counts.
    EXPECT_TRUE(q.matches(file("/h/a", 1, utc(2026, 12, 5), utc(2026, 11, 30))));
    // The upper bound is exclusive: 1 December at 00:00 fails, while 30 November at 23:00 passes.
    EXPECT_FALSE(q.matches(file("/h/a", 1, utc(2026, 12, 1))));
    EXPECT_TRUE(q.matches(file("/h/a", 1, utc(2026, 11, 30, 23))));
}

TEST_F(ParsedQueryOutput, MatchesFolderByPathBoundary)
{
    const ParsedQuery q = parse("in documents");
    const QString documents = home.path(s("Documents"));
    // Files at any depth below the folder match; a sibling whose name merely begins with the
    // folder's name does not, and neither does the folder itself.
    EXPECT_TRUE(q.matches(file(qPrintable(documents + s("/a.txt")))));
    EXPECT_TRUE(q.matches(file(qPrintable(documents + s("/deep/er/a.txt")))));
    EXPECT_FALSE(q.matches(file(qPrintable(documents + s("2/a.txt")))));
    EXPECT_FALSE(q.matches(file(qPrintable(documents))));
}

TEST_F(ParsedQueryOutput, MatchesSourceThroughTheCachedClassifier)
{
    // The query reads download origins on this thread, as a pool thread would.
    const UserFile::AllowOnThisThread directReads;
    // Both files sit in Downloads, but only the first is given an origin address.
    const QString fromSlack = home.writeFile(s("Downloads/report.pdf"), "x");
    const QString plain = home.writeFile(s("Downloads/notes.txt"), "x");
    const char* address = "https://files.slack.com/files-pri/T1/report.pdf";
    // The origin is stored in the user.xdg.origin.url extended attribute; the test is skipped
    // where the filesystem refuses user attributes.
    if (::setxattr(QFile::encodeName(fromSlack).constData(), "user.xdg.origin.url", address,
                   std::strlen(address), 0) != 0)
        GTEST_SKIP() << "no user extended attributes here";
    // The cache is cleared after the attribute is written, so the classifier reads the fresh
    // origin.
    DownloadSources::clearCache();

    const ParsedQuery q = parse("from slack");
    EXPECT_TRUE(q.matches(file(qPrintable(fromSlack))));
    EXPECT_FALSE(q.matches(file(qPrintable(plain))));
    // An item in the folders category fails a source condition, even Downloads itself.
    FileItem folder = file(qPrintable(home.path(s("Downloads"))));
    folder.category = FileCategory::folders;
    EXPECT_FALSE(q.matches(folder));
    // A file from Slack fails a GitHub source.
    EXPECT_FALSE(parse("from github").matches(file(qPrintable(fromSlack))));
}

TEST_F(ParsedQueryOutput, Chips)
{
    // Nothing is understood, so there are no chips; "march2024" is one word and no date.
    EXPECT_TRUE(parse("invoice budget march2024").chips().isEmpty());
    // Chips follow the order kind, date, size, camera, source, folder whatever the typed order,
    // then the remaining terms in curly quotes.
    EXPECT_EQ(parse("big pdfs shot on iphone from slack in downloads since 2024 report").chips(),
              list({"PDFs", "Since 2024", "Over 100 MB", "Shot on iPhone", "From Slack",
                    "in Downloads", "\u201Creport\u201D"}));
    // "tiny" alone means under 1 MB.
    EXPECT_EQ(parse("tiny").chips(), list({"Under 1 MB"}));
    // "jpeg" alone understands a kind with nothing to call it: no empty chip.
    EXPECT_TRUE(parse("jpeg").chips().isEmpty());
    EXPECT_EQ(parse("jpeg invoice").chips(), list({"\u201Cinvoice\u201D"}));

    // Setting the camera field directly shows how chips style camera names: iPhone and iPad take
    // their own capitals, and other words are title-cased.
    ParsedQuery camera;
    for (const auto& [text, chip] :
         {std::pair{"ipad air", "Shot on iPad Air"}, std::pair{"fujifilm", "Shot on Fujifilm"},
          std::pair{"IPHONE 15 pro", "Shot on iPhone 15 Pro"}}) {
        camera.camera = s(text);
        EXPECT_EQ(camera.chips(), list({chip}));
    }
}

TEST_F(ParsedQueryOutput, EqualityTakesEveryFieldOfTheSource)
{
    ParsedQuery a = parse("from slack");
    ParsedQuery b = a;
    EXPECT_EQ(a, b);
    // Changing only the source's link makes the two queries unequal.
    b.source->link = s("https://slack.com/x");
    EXPECT_FALSE(a == b); // the sources alone would compare equal by name
    b = a;
    // A different folder also makes the two queries unequal.
    b.folder = Location{s("/h"), s("h"), s("house")};
    EXPECT_FALSE(a == b);
}
