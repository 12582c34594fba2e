/*
 * Tests the DownloadSources functions that turn a file's origin addresses into a named source.
 * registrableDomain cuts a host down to the name its owner registers; catalog, named and
 * forKeyword look up known sites. classify picks a source from a list of addresses, trying catalog
 * rows in order before falling back to the domain, to browser extensions or to mail.
 * DownloadSource values compare by name alone and render a query clause that finds their
 * downloads. The last tests read origin and referrer attributes from real files through whereFroms
 * and source, whose answers stay cached until clearCache.
 */
#include "cleanup_model/DownloadSource.h"
#include "platform/UserFile.h"
#include "platform/metadata/Item.h"
#include "platform/metadata/ItemView.h"
#include "platform/metadata/Query.h"
#include "support/TestHome.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <optional>
#include <sys/xattr.h>
#include <utility>

using namespace ovra;
using namespace ovra::DownloadSources;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// When no source comes back, it records a failure and returns an empty DownloadSource, so the test
// carries on.
DownloadSource classified(std::initializer_list<const char*> whereFroms)
{
    QStringList strings;
    for (const char* string : whereFroms)
        strings << s(string);
    const auto source = classify(strings);
    EXPECT_TRUE(source) << strings.join(u' ').toStdString();
    return source.value_or(DownloadSource{});
}

// Sets a freedesktop download attribute; false when the file system keeps no
// user attributes (the test is skipped then).
bool setAttribute(const QString& path, const char* name, const char* value)
{
    // The value is written without its terminating zero; flags 0 create or replace the attribute.
    return ::setxattr(QFile::encodeName(path).constData(), name, value, std::strlen(value), 0) == 0;
}

} // namespace

TEST(RegistrableDomain, KeepsTheNameAnOwnerRegisters)
{
    // Known two-part endings such as co.uk and com.au keep three labels, others keep two; a
    // one-label host stays whole, and empty labels between dots are ignored.
    const std::pair<const char*, const char*> cases[] = {
        {"www.bbc.co.uk", "bbc.co.uk"},       {"www.shop.example.com.au", "example.com.au"},
        {"a.b.example.com", "example.com"},   {"files.example.net", "example.net"},
        {"www.example.co.com", "co.com"}, // a three-letter top level keeps two labels
        {"www.example.com", "example.com"},   {"localhost", "localhost"},
        {"intranet.local", "intranet.local"}, {"a..example...com", "example.com"},
    };
    for (const auto& [host, domain] : cases)
        EXPECT_EQ(registrableDomain(s(host)), s(domain)) << host;
}

TEST(RegistrableDomain, AnAddressIsItsOwnDomain)
{
    // Cut at dots, 192.168.1.20 would become "1.20" and lump other machines in.
    EXPECT_EQ(registrableDomain(s("192.168.1.20")), s("192.168.1.20"));
    EXPECT_EQ(registrableDomain(s("10.0.0.1")), s("10.0.0.1"));
    EXPECT_EQ(registrableDomain(s("fe80::1")), s("fe80::1"));
    EXPECT_EQ(registrableDomain(s("2001:db8::1")), s("2001:db8::1"));
    // A lone "www" gives no domain here; classify still names such a host after itself, as a later
    // test shows.
    EXPECT_EQ(registrableDomain(s("www")), QString());
}

TEST(Catalog, RowsInMatchOrder)
{
    const QList<DownloadSource>& rows = catalog();
    // Twenty-five rows, from WhatsApp first to Zoom last.
    ASSERT_EQ(rows.size(), 25);
    EXPECT_EQ(rows.first().name, s("WhatsApp"));
    EXPECT_EQ(rows.last().name, s("Zoom"));
    for (const DownloadSource& row : rows) {
        // Rows carry no link; classify fills it in from the addresses it is given.
        EXPECT_FALSE(row.link) << row.name.toStdString();
        for (const QString& domain : row.domains)
            EXPECT_EQ(domain, domain.toLower());
    }
    // Gmail's host lies under the domain of Google Drive's hosts, and comes first.
    EXPECT_EQ(rows[1].name, s("Gmail"));
    EXPECT_EQ(rows[2].name, s("Google Drive"));
    for (const QString& host : rows[2].domains)
        EXPECT_EQ(registrableDomain(host), registrableDomain(rows[1].domains.first()));
}

TEST(Catalog, ByNameAndKeywordExactly)
{
    // named matches exactly and with case, so "google drive" and the generic "Mail" find nothing.
    ASSERT_TRUE(named(s("Google Drive")));
    EXPECT_EQ(named(s("Google Drive"))->symbol, s("externaldrive.fill"));
    EXPECT_FALSE(named(s("google drive")));
    EXPECT_FALSE(named(s("Mail")));

    // Several keywords can lead to one row. Lookups are exact and case-sensitive, so "OpenAI" and
    // "icloud" fail while "icloud.com" works, and an empty keyword finds nothing.
    EXPECT_EQ(forKeyword(s("openai"))->name, s("ChatGPT"));
    EXPECT_EQ(forKeyword(s("chatgpt"))->name, s("ChatGPT"));
    EXPECT_EQ(forKeyword(s("messenger"))->name, s("Facebook"));
    EXPECT_EQ(forKeyword(s("hotmail"))->name, s("Outlook"));
    EXPECT_EQ(forKeyword(s("twitter"))->name, s("X"));
    EXPECT_EQ(forKeyword(s("icloud.com"))->name, s("iCloud"));
    EXPECT_FALSE(forKeyword(s("OpenAI")));
    EXPECT_FALSE(forKeyword(s("icloud")));
    EXPECT_FALSE(forKeyword(QString()));
}

TEST(Classify, CatalogRowOrderOutranksHostOrder)
{
    // The file came from Slack's storage, the page was Gmail: Gmail is listed first.
    const DownloadSource source = classified(
        {"https://files.slack.com/files-pri/T01/report.pdf", "https://mail.google.com/mail/u/0/"});
    EXPECT_EQ(source.name, s("Gmail"));
    EXPECT_EQ(source.symbol, s("envelope.fill"));
    // The link is still the first web address, not the one that matched.
    EXPECT_EQ(source.link, s("https://files.slack.com/files-pri/T01/report.pdf"));
}

TEST(Classify, HostMatchesADomainOrItsSubdomainsOnly)
{
    EXPECT_EQ(classified({"https://github.com/owner/repo/archive/main.zip"}).name, s("GitHub"));
    // Any subdomain of a row's domain matches.
    EXPECT_EQ(classified({"https://objects.githubusercontent.com/release/1"}).name, s("GitHub"));
    EXPECT_EQ(classified({"https://drive.usercontent.google.com/download?id=1"}).name,
              s("Google Drive"));
    // Ends with the domain's text but not at a label boundary.
    const DownloadSource lookalike = classified({"https://notgithub.com/tool.tar.gz"});
    // Not at a label boundary, so it falls back to the registrable domain with the generic globe
    // symbol.
    EXPECT_EQ(lookalike.name, s("notgithub.com"));
    EXPECT_EQ(lookalike.symbol, s("globe"));
    // Host names are compared in lower case.
    EXPECT_EQ(classified({"https://WWW.DROPBOX.COM/s/abc/f.zip?dl=1"}).name, s("Dropbox"));
}

TEST(Classify, BlobAddressesNameTheirPage)
{
    // The page host inside the blob address decides the name.
    const DownloadSource source = classified({"blob:https://web.whatsapp.com/3f2a9c1e-77"});
    EXPECT_EQ(source.name, s("WhatsApp"));
    // "blob:" does not begin with "http": with nothing better it is the link.
    EXPECT_EQ(source.link, s("blob:https://web.whatsapp.com/3f2a9c1e-77"));
}

TEST(Classify, SitesOutsideTheCatalogGoByRegistrableDomain)
{
    // Two hosts: the second (the page) names the site.
    const DownloadSource twoHosts = classified(
        {"https://cdn.assets-example.net/dl/setup.exe", "https://www.example.org/downloads"});
    EXPECT_EQ(twoHosts.name, s("example.org"));
    // A fallback source carries its domain as its only domain, and no keywords.
    EXPECT_EQ(twoHosts.domains, QStringList{s("example.org")});
    EXPECT_TRUE(twoHosts.keywords.isEmpty());
    EXPECT_EQ(twoHosts.link, s("https://cdn.assets-example.net/dl/setup.exe"));

    // gov.co.uk keeps three labels like any other co.uk name.
    EXPECT_EQ(classified({"https://www.gov.co.uk/form.pdf"}).name, s("gov.co.uk"));
    EXPECT_EQ(classified({"https://www.example.co.uk/a.pdf"}).name, s("example.co.uk"));
    EXPECT_EQ(classified({"https://www.example.com/a.pdf"}).name, s("example.com"));
    // The port is dropped, and localhost stays a one-label domain.
    EXPECT_EQ(classified({"http://localhost:8080/build.zip"}).name, s("localhost"));
}

TEST(Classify, LinkIsTheFirstWebAddressWhateverMatched)
{
    // Non-web strings are skipped for the link; the first web address wins even though only the
    // third matched a row.
    const DownloadSource source =
        classified({"ftp-mirror-note", "https://cdn.example.net/f.zip", "https://github.com/o/r"});
    EXPECT_EQ(source.name, s("GitHub"));
    EXPECT_EQ(source.link, s("https://cdn.example.net/f.zip"));
}

TEST(Classify, AddressesAndBareHostsAreNeverNameless)
{
    // A nameless source would make the clause kMDItemWhereFroms == "**"cd, which
    // matches every download.
    const DownloadSource v4 = classified({"http://192.168.1.20:8000/report.pdf"});
    EXPECT_EQ(v4.name, s("192.168.1.20"));
    EXPECT_EQ(v4.domains, QStringList{s("192.168.1.20")});

    // Brackets are removed and the address is lower-cased.
    const DownloadSource v6 = classified({"http://[FE80::1]:8000/report.pdf"});
    EXPECT_EQ(v6.name, s("fe80::1"));

    const DownloadSource bare = classified({"http://www/setup.sh"});
    EXPECT_EQ(bare.name, s("www"));
    EXPECT_EQ(bare.domains, QStringList{s("www")});
    // Its clause must not be the catch-all the comment above warns of.
    EXPECT_FALSE(bare.spotlightClause().contains(s("\"**\"")));
}

TEST(Classify, BrowserExtensions)
{
    // An extension id that classify knows gets that extension's name and symbol, with the id as
    // its domain.
    const DownloadSource known =
        classified({"https://example.com/page",
                    "chrome-extension://fdpohaocaechififmbbbbbknoalclacl/capture.html#id=1"});
    EXPECT_EQ(known.name, s("GoFullPage"));
    EXPECT_EQ(known.symbol, s("puzzlepiece.extension.fill"));
    EXPECT_EQ(known.domains, QStringList{s("fdpohaocaechififmbbbbbknoalclacl")});
    // The extension address is the link, not the web page before it.
    EXPECT_EQ(known.link,
              s("chrome-extension://fdpohaocaechififmbbbbbknoalclacl/capture.html#id=1"));

    for (const char* address : {"moz-extension://6a1e3c5f-0d2b-4f63-9a7e-2d3b1c0e9f11/export.html",
                                "chrome-extension://aaaabbbbccccddddeeeeffffgggghhhh/x.png",
                                "safari-web-extension://ABCDEF/y.pdf"}) {
        const DownloadSource other = classified({address});
        EXPECT_EQ(other.name, s("Browser Extension")) << address;
        EXPECT_EQ(other.domains, QStringList{s("-extension://")});
        EXPECT_EQ(other.link, s(address));
    }
}

TEST(Classify, MailAndNothing)
{
    // No addresses, no source.
    EXPECT_FALSE(classify({}));

    // No web address, but a string with "@" marks mail; the domain is "@" and the first string
    // becomes the link.
    const DownloadSource mail = classified({"Re: March invoice", "<CAF1x2y3@mail.example.com>"});
    EXPECT_EQ(mail.name, s("Mail"));
    EXPECT_EQ(mail.symbol, s("envelope.fill"));
    EXPECT_EQ(mail.domains, QStringList{s("@")});
    EXPECT_EQ(mail.link, s("Re: March invoice"));

    // Strings with neither a web address nor "@" give nothing.
    EXPECT_FALSE(classify({s("no address here"), s("nor here")}));
}

TEST(DownloadSourceValue, IdentityIsTheName)
{
    DownloadSource a = classified({"https://github.com/a"});
    DownloadSource b = classified({"https://objects.githubusercontent.com/b"});
    // Different links but the same name: equal, same hash, and a set keeps one.
    EXPECT_NE(a.link, b.link);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(QSet<DownloadSource>({a, b}).size(), 1);
    EXPECT_NE(a, classified({"https://gitlab.com/a"}));
}

TEST(DownloadSourceValue, QueryClauseFindsTheSourcesDownloadsAndNoOthers)
{
    const auto finds = [](const DownloadSource& source, const char* whereFrom) {
        const md::Query query = md::Query::parse(source.spotlightClause());
        EXPECT_TRUE(query.isValid()) << source.name.toStdString();
        md::Item item;
        item.path = s("/home/ann/Downloads/file");
        item.whereFroms = {s(whereFrom)};
        return query.matches(md::ItemView(item));
    };
    const DownloadSource github = *named(s("GitHub"));
    EXPECT_TRUE(finds(github, "https://github.com/ann/tool/releases/tool.zip"));
    EXPECT_TRUE(finds(github, "https://objects.githubusercontent.com/release-assets/1"));
    // Matching ignores case.
    EXPECT_TRUE(finds(github, "HTTPS://GITHUB.COM/ann/tool"));
    EXPECT_FALSE(finds(github, "https://gitlab.com/ann/tool"));
    EXPECT_TRUE(finds(*named(s("Figma")), "https://www.figma.com/file/abc"));
    // "figma" in the path under another host does not match.
    EXPECT_FALSE(finds(*named(s("Figma")), "https://example.com/figma"));

    // Quotes, backslashes and asterisks in a name are the characters themselves.
    const DownloadSource odd{s("a\"b\\c*d"), s("globe"), {}, {}, std::nullopt};
    EXPECT_TRUE(finds(odd, "mail from a\"b\\c*d today"));
    // Replacing the asterisk with X fails, so it is no wildcard; dropping the quote fails, so that
    // too is matched literally.
    EXPECT_FALSE(finds(odd, "mail from a\"b\\cXd today"));
    EXPECT_FALSE(finds(odd, "mail from ab\\c*d today"));
}

class SourceLookup : public ::testing::Test {
protected:
    // Cleared before and after each test, so cached answers never cross from one test into
    // another.
    void SetUp() override { clearCache(); }
    void TearDown() override { clearCache(); }
    test::TestHome home;
    // Extended attributes are read where a pool thread would read them.
    const UserFile::AllowOnThisThread directReads;
};

TEST_F(SourceLookup, ReadsOriginThenReferrer)
{
    const QString file = home.writeFile(s("Downloads/setup.run"), "x");
    if (!setAttribute(file, "user.xdg.referrer.url", "https://www.example.org/get"))
        GTEST_SKIP() << "no user extended attributes here";
    ASSERT_TRUE(setAttribute(file, "user.xdg.origin.url", "https://cdn.example.net/setup.run"));
    // The origin comes first, then the referrer.
    EXPECT_EQ(whereFroms(file), QStringList({s("https://cdn.example.net/setup.run"),
                                             s("https://www.example.org/get")}));
    // With both hosts outside the catalog, the referrer's domain names the source, as the second
    // address did in the classify tests.
    EXPECT_EQ(source(file)->name, s("example.org"));
    // A file with no attributes gives an empty list.
    EXPECT_TRUE(whereFroms(home.writeFile(s("plain.txt"), "x")).isEmpty());
}

TEST_F(SourceLookup, CachesUntilCleared)
{
    const QString file = home.writeFile(s("Downloads/report.pdf"), "x");
    const QString plain = home.writeFile(s("Downloads/notes.txt"), "x");
    if (!setAttribute(file, "user.xdg.origin.url", "https://github.com/o/r/report.pdf"))
        GTEST_SKIP() << "no user extended attributes here";

    EXPECT_EQ(source(file)->name, s("GitHub"));
    // A file without an origin is remembered as having none, too.
    EXPECT_FALSE(source(plain));

    // A file downloaded again under the same names: the cached answers stand…
    ASSERT_TRUE(setAttribute(file, "user.xdg.origin.url", "https://files.slack.com/f/report.pdf"));
    ASSERT_TRUE(
        setAttribute(plain, "user.xdg.origin.url", "https://www.dropbox.com/s/x/notes.txt"));
    EXPECT_EQ(source(file)->name, s("GitHub"));
    EXPECT_FALSE(source(plain));

    // …until the refresh or the move to the Trash clears them.
    clearCache();
    // After clearing, both files are read afresh.
    EXPECT_EQ(source(file)->name, s("Slack"));
    EXPECT_EQ(source(plain)->name, s("Dropbox"));
}

TEST_F(SourceLookup, AMissingFileHasNoSource)
{
    // Neither a path that does not exist nor an empty path yields a source, and neither is an
    // error.
    EXPECT_FALSE(source(home.path(s("Downloads/gone.zip"))));
    EXPECT_FALSE(source(QString()));
}
