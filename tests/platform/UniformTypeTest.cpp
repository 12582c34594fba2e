/*
 * Checks how UniformType turns file names, MIME types, files on disk, identifiers and intern
 * numbers into types that sit in a conformance tree, and what shape that tree has. Most tests
 * build a type through forFileName, forMimeType, forFile or withIdentifier. They then compare it
 * with a well-known accessor, or with named(), which looks up an identifier that has to exist.
 * kDeclaredTypes is walked row by row to check that each row's identifier, parents and MIME types
 * lead back to that same row. Tests that read the disk hold UserFile::AllowOnThisThread and a
 * test::TestHome. Threaded tests start new threads so that lookups begin with a fresh per-thread
 * cache but end in one shared registry.
 */
#include "platform/UniformType.h"
#include "platform/UniformTypeTable.h"
#include "platform/UserFile.h"

#include "support/TestHome.h"

#include <QFile>
#include <QMimeDatabase>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ovra {
// Failures show the type's identifier rather than its bytes.
void PrintTo(const UniformType& type, std::ostream* out)
{
    *out << (type.isValid() ? type.identifier().toStdString() : std::string("(invalid)"));
}
} // namespace ovra

using namespace ovra;

namespace {

// Bytes that forFile sniffs as a PNG when the name gives no type. The Files test also writes them
// under a .json name to show that the name outranks the content.
const QByteArray kPngHead =
    QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489");

// Looks up a type that has to exist. If the identifier is unknown, it records a non-fatal failure
// that names it and returns a default, invalid UniformType. The caller's comparisons then fail
// instead of dereferencing an empty optional.
UniformType named(const char* identifier)
{
    const auto type = UniformType::withIdentifier(QString::fromUtf8(identifier));
    EXPECT_TRUE(type) << identifier;
    return type.value_or(UniformType());
}

// Renders the conformance chain for failure messages. For a.png it gives "public.png <
// public.image < public.data < public.content < public.item", the same order that
// IdentifiersAndTrees checks.
QString describe(const UniformType& type)
{
    return type.isValid() ? type.tree().join(QStringLiteral(" < ")) : QStringLiteral("(invalid)");
}

// One row of the classification table: a file name, the identifiers its type must conform to, and
// the identifiers it must not conform to. An empty list adds no check beyond validity.
struct Expectation {
    const char* fileName;
    std::vector<const char*> conformsTo;
    std::vector<const char*> notConformsTo;
};

// ASSERT_TRUE in a void helper only returns from this helper. An invalid type therefore skips its
// own conformance checks, and the caller's loop goes on to the next row.
void check(const Expectation& e)
{
    // Works from the name alone, so none of these rows touches the disk.
    const UniformType type = UniformType::forFileName(QString::fromUtf8(e.fileName));
    ASSERT_TRUE(type.isValid()) << e.fileName;
    for (const char* identifier : e.conformsTo)
        EXPECT_TRUE(type.conforms(QString::fromUtf8(identifier)))
            << e.fileName << " should conform to " << identifier << ": "
            << describe(type).toStdString();
    for (const char* identifier : e.notConformsTo)
        EXPECT_FALSE(type.conforms(QString::fromUtf8(identifier)))
            << e.fileName << " should not conform to " << identifier << ": "
            << describe(type).toStdString();
}

} // namespace

// What the file categories ask of the tree, rule by rule.
TEST(UniformType, ClassificationConformance)
{
    // The negative entries guard boundaries between roles. Zip-based documents, packages and disk
    // images must not count as archives, scripts such as run.sh, app.js and init.lua must not
    // count as executables, and a .ts file must not fall into text.
    const std::vector<Expectation> cases = {
        {"photo.png", {"public.png", "public.image", "public.data"}, {"public.archive"}},
        {"IMG_1234.HEIC", {"public.image"}, {}},
        {"shot.CR2", {"public.camera-raw-image", "public.image"}, {}},
        {"drawing.svgz", {"public.image"}, {"public.archive"}},
        {"clip.mp4", {"public.movie", "public.audiovisual-content"}, {"public.audio"}},
        {"clip.mov", {"com.apple.quicktime-movie", "public.movie"}, {}},
        {"clip.mkv", {"public.movie"}, {"public.audio"}},
        {"clip.webm", {"public.movie"}, {}},
        {"recording.ts", {"public.mpeg-2-transport-stream", "public.movie"}, {"public.text"}},
        {"recording.m2ts", {"public.movie"}, {}},
        {"song.mp3", {"public.audio"}, {"public.movie"}},
        {"song.m4a", {"public.audio"}, {"public.movie"}},
        {"song.flac", {"public.audio"}, {}},
        {"song.ogg", {"public.audio"}, {"public.movie"}},
        {"song.opus", {"public.audio"}, {}},
        {"take.wav", {"public.audio"}, {}},
        {"take.aiff", {"public.audio"}, {}},
        {"report.pdf", {"com.adobe.pdf", "public.composite-content"}, {"public.text"}},
        {"letter.docx", {"public.composite-content"}, {"public.archive", "public.zip-archive"}},
        {"letter.doc", {"public.composite-content"}, {}},
        {"letter.odt", {"public.composite-content"}, {"public.archive"}},
        {"novel.epub", {"public.composite-content"}, {"public.archive"}},
        {"budget.xlsx", {"public.spreadsheet"}, {"public.archive"}},
        {"budget.ods", {"public.spreadsheet"}, {"public.archive"}},
        {"budget.xls", {"public.spreadsheet"}, {}},
        {"deck.pptx", {"public.presentation"}, {"public.archive"}},
        {"deck.odp", {"public.presentation"}, {"public.archive"}},
        {"deck.key", {"public.presentation"}, {"public.archive"}},
        {"notes.txt", {"public.plain-text", "public.text"}, {"public.source-code"}},
        {"notes.md", {"net.daringfireball.markdown", "public.plain-text"}, {"public.source-code"}},
        {"letter.rtf", {"public.rtf", "public.text"}, {}},
        {"data.json", {"public.json", "public.text"}, {"public.source-code"}},
        {"feed.xml", {"public.xml", "public.text"}, {}},
        {"Info.plist", {"com.apple.property-list"}, {}},
        {"tool.py", {"public.python-script", "public.script", "public.source-code"}, {}},
        {"run.sh", {"public.shell-script", "public.script"}, {"public.unix-executable"}},
        {"app.js", {"public.script"}, {"public.unix-executable"}},
        {"main.c", {"public.c-source", "public.source-code"}, {"public.script"}},
        {"main.cpp", {"public.source-code"}, {}},
        {"View.swift", {"public.swift-source", "public.source-code"}, {}},
        {"lib.rs", {"public.source-code"}, {}},
        {"main.go", {"public.source-code"}, {}},
        {"Main.java", {"public.source-code"}, {}},
        {"init.lua", {"public.script"}, {"public.unix-executable"}},
        {"bundle.zip", {"public.zip-archive", "public.archive"}, {}},
        {"src.tar.gz", {"public.archive"}, {}},
        {"src.tgz", {"public.archive"}, {}},
        {"src.tar.xz", {"public.archive"}, {}},
        {"src.tar.zst", {"public.archive"}, {}},
        {"backup.7z", {"public.archive"}, {}},
        {"backup.rar", {"public.archive"}, {}},
        {"pkg.deb", {"public.archive"}, {}},
        {"pkg.rpm", {"public.archive"}, {}},
        {"installer.dmg", {"com.apple.disk-image", "public.disk-image"}, {"public.archive"}},
        {"debian.iso", {"com.apple.disk-image", "public.disk-image"}, {"public.archive"}},
        {"sdcard.img", {"com.apple.disk-image"}, {"public.archive"}},
        {"firefox.desktop",
         {"com.apple.application-bundle", "com.apple.application"},
         {"public.folder", "public.directory"}},
        {"Krita.AppImage", {"com.apple.application-bundle"}, {"public.archive"}},
        {"tool.jar", {"public.data"}, {"public.archive"}},
        {"game.apk", {"public.data"}, {"public.archive"}},
    };
    for (const Expectation& e : cases)
        check(e);
}

// Walks every MIME type in the system database that inherits application/zip. Each must map to a
// valid type that is not public.archive, so a derived type does not take on its parent's archive
// role.
TEST(UniformType, DerivedMimeTypesKeepTheirRoleOut)
{
    const QMimeDatabase database;
    const UniformType archive = UniformType::archive();
    int zipBased = 0;
    for (const QMimeType& type : database.allMimeTypes()) {
        // Skips zip itself, which is an archive, and every type that does not inherit from it.
        if (type.name() == u"application/zip" || !type.inherits(QStringLiteral("application/zip")))
            continue;
        ++zipBased;
        const UniformType uniform = UniformType::forMimeType(type.name());
        EXPECT_TRUE(uniform.isValid()) << type.name().toStdString();
        EXPECT_FALSE(uniform.conforms(archive))
            << type.name().toStdString() << ": " << describe(uniform).toStdString();
    }
    // A floor on the count, so the loop cannot pass without checking anything when the database
    // has few or no zip descendants.
    EXPECT_GT(zipBased, 10); // office documents, e-books, Java archives

    // A theme file derives from desktop entries in the database but is no app; a
    // Lua script derives from executables but is source code.
    const UniformType theme = UniformType::forMimeType(QStringLiteral("application/x-theme"));
    EXPECT_FALSE(theme.conforms(UniformType::application()));
    // Dropping the application role does not drop the text role that the theme also inherits.
    EXPECT_TRUE(theme.conforms(UniformType::plainText()));
    EXPECT_FALSE(UniformType::forFileName(u"x.lua").conforms(u"public.executable"));

    // The media type decides between sound and movie.
    const UniformType webmAudio = UniformType::forMimeType(QStringLiteral("audio/webm"));
    EXPECT_TRUE(webmAudio.conforms(UniformType::audio()));
    EXPECT_FALSE(webmAudio.conforms(UniformType::movie()));
    // Here the video media type decides: the result is a movie and not an image.
    EXPECT_TRUE(
        UniformType::forMimeType(QStringLiteral("video/x-mjpeg")).conforms(UniformType::movie()));
    EXPECT_FALSE(
        UniformType::forMimeType(QStringLiteral("video/x-mjpeg")).conforms(UniformType::image()));
}

// Each row of kDeclaredTypes has to resolve by identifier. A row without an identifier takes one
// built from its first MIME type, so a row whose first MIME type is application/x-foo is named
// org.freedesktop.mime.application.x-foo.
TEST(UniformType, DeclaredTableAgreesWithTheDatabase)
{
    const QMimeDatabase database;
    for (const TypeDeclaration& row : kDeclaredTypes) {
        // mimeTypes and parents are space-separated strings, and SkipEmptyParts tolerates doubled
        // or trailing spaces. A row with no identifier is expected to list at least one MIME type,
        // because its name is built from the first one.
        const QStringList mimeTypes =
            QString::fromUtf8(row.mimeTypes).split(u' ', Qt::SkipEmptyParts);
        const QString identifier = row.identifier
                                       ? QString::fromUtf8(row.identifier)
                                       : QStringLiteral("org.freedesktop.mime.") +
                                             QString(mimeTypes.first()).replace(u'/', u'.');
        const auto type = UniformType::withIdentifier(identifier);
        // ASSERT stops the test at the first row that does not resolve, since the following lines
        // dereference type.
        ASSERT_TRUE(type) << identifier.toStdString();
        EXPECT_EQ(type->identifier(), identifier);
        // Every declared type must reach public.item, the root of each tree.
        EXPECT_TRUE(type->conforms(UniformType::item()));
        // conforms also accepts indirect ancestors, so this checks that each listed parent can be
        // reached, not that the link is direct.
        for (const QString& parent : QString::fromUtf8(row.parents).split(u' ', Qt::SkipEmptyParts))
            EXPECT_TRUE(type->conforms(parent))
                << identifier.toStdString() << " / " << parent.toStdString();
        // Every MIME type a row lists leads back to it: no row hides another.
        for (const QString& mimeType : mimeTypes)
            EXPECT_EQ(UniformType::forMimeType(mimeType), *type)
                << mimeType.toStdString() << " -> "
                << UniformType::forMimeType(mimeType).identifier().toStdString();
    }

    // The identifiers that the category rules and their queries name.
    for (const char* identifier : {"public.image",
                                   "public.movie",
                                   "public.video",
                                   "public.audio",
                                   "public.source-code",
                                   "public.script",
                                   "public.json",
                                   "public.xml",
                                   "com.apple.property-list",
                                   "public.archive",
                                   "public.disk-image",
                                   "com.apple.disk-image",
                                   "com.adobe.pdf",
                                   "public.composite-content",
                                   "public.presentation",
                                   "public.spreadsheet",
                                   "public.rtf",
                                   "public.text",
                                   "com.apple.application",
                                   "com.apple.application-bundle",
                                   "public.folder",
                                   "com.apple.package"})
        EXPECT_TRUE(UniformType::withIdentifier(QString::fromUtf8(identifier))) << identifier;

    // The well-known accessors are numbered at compile time; they must name what they say.
    const std::vector<std::pair<UniformType, const char*>> wellKnown = {
        {UniformType::item(), "public.item"},
        {UniformType::content(), "public.content"},
        {UniformType::data(), "public.data"},
        {UniformType::folder(), "public.folder"},
        {UniformType::directory(), "public.directory"},
        {UniformType::package(), "com.apple.package"},
        {UniformType::image(), "public.image"},
        {UniformType::movie(), "public.movie"},
        {UniformType::video(), "public.video"},
        {UniformType::audio(), "public.audio"},
        {UniformType::text(), "public.text"},
        {UniformType::plainText(), "public.plain-text"},
        {UniformType::sourceCode(), "public.source-code"},
        {UniformType::script(), "public.script"},
        {UniformType::json(), "public.json"},
        {UniformType::xml(), "public.xml"},
        {UniformType::propertyList(), "com.apple.property-list"},
        {UniformType::archive(), "public.archive"},
        {UniformType::diskImage(), "public.disk-image"},
        {UniformType::pdf(), "com.adobe.pdf"},
        {UniformType::compositeContent(), "public.composite-content"},
        {UniformType::presentation(), "public.presentation"},
        {UniformType::spreadsheet(), "public.spreadsheet"},
        {UniformType::application(), "com.apple.application"},
        {UniformType::applicationBundle(), "com.apple.application-bundle"},
    };
    // Compares the identifier text, so a failure prints the name that the accessor's compile-time
    // number actually resolves to.
    for (const auto& [type, identifier] : wellKnown)
        EXPECT_EQ(type.identifier(), QString::fromUtf8(identifier));
}

// forFileName works from the name alone. A name with no extension, an empty name, a trailing dot,
// an unknown extension or a dot-file gives an invalid type, not a fallback such as public.data.
TEST(UniformType, FileNames)
{
    EXPECT_FALSE(UniformType::forFileName(u"notes").isValid());
    EXPECT_FALSE(UniformType::forFileName(u"").isValid());
    EXPECT_FALSE(UniformType::forFileName(u"archive.").isValid());
    EXPECT_FALSE(UniformType::forFileName(u"data.unknownextension").isValid());
    // A name made only of a leading dot and a word gets no type from that word.
    EXPECT_FALSE(UniformType::forFileName(u".bashrc").isValid());
    // Only the last path component is a name.
    EXPECT_FALSE(UniformType::forFileName(u"/home/ann/src.d/notes").isValid());
    // The directory part is dropped before matching, so only a.png decides the type.
    EXPECT_EQ(UniformType::forFileName(u"/home/ann/Pictures/a.png"), named("public.png"));

    // Ordinary suffixes match in any case, and with several dots only the last suffix counts.
    EXPECT_EQ(UniformType::forFileName(u"HOLIDAY.JPG"), named("public.jpeg"));
    EXPECT_EQ(UniformType::forFileName(u"holiday.jpg"), named("public.jpeg"));
    EXPECT_EQ(UniformType::forFileName(u"holiday.2023.final.jpg"), named("public.jpeg"));
    // Some patterns are case-sensitive: ".C" is C++, ".c" is C.
    EXPECT_EQ(UniformType::forFileName(u"main.C"), named("public.c-plus-plus-source"));
    EXPECT_EQ(UniformType::forFileName(u"main.c"), named("public.c-source"));

    // Two-part suffixes win over their last part, in any case.
    const UniformType gzip = named("org.gnu.gnu-zip-archive");
    const UniformType tarGz = named("org.gnu.gnu-zip-tar-archive");
    // A bare .gz is plain gzip; a .tar in front of it selects the tar variant.
    EXPECT_EQ(UniformType::forFileName(u"a.gz"), gzip);
    EXPECT_EQ(UniformType::forFileName(u"a.tar.gz"), tarGz);
    EXPECT_EQ(UniformType::forFileName(u"A.TAR.GZ"), tarGz);
    // The dot inside 1.2 does not break the match, because only the final two suffixes are looked
    // at.
    EXPECT_EQ(UniformType::forFileName(u"release-1.2.tar.gz"), tarGz);
    // Only a literal tar pairs with gz; a middle part such as 2024 leaves the name as plain gzip.
    EXPECT_EQ(UniformType::forFileName(u"notes.2024.gz"), gzip);

    // Whole-name patterns.
    EXPECT_TRUE(UniformType::forFileName(u"Makefile").conforms(UniformType::sourceCode()));
    // README has no suffix, yet it resolves through a whole-name pattern.
    EXPECT_TRUE(UniformType::forFileName(u"README").conforms(UniformType::plainText()));
    // The versioned library name ends in digits rather than a known suffix, yet it still resolves
    // to the same type as the shared-library MIME type.
    EXPECT_EQ(UniformType::forFileName(u"libfoo.so.1.2"),
              UniformType::forMimeType(QStringLiteral("application/x-sharedlib")));
}

// A name that matches a whole-name pattern must not decide the type of every
// other name with its suffix. Each thread has its own cache, so a new thread
// sees these names first.
TEST(UniformType, WholeNamePatternsDoNotLeakIntoSuffixes)
{
    // A fresh thread starts with an empty cache. Its first lookup, CMakeLists.txt, is therefore
    // the one that could wrongly record .txt as source code for later names.
    std::thread([] {
        EXPECT_TRUE(
            UniformType::forFileName(u"CMakeLists.txt").conforms(UniformType::sourceCode()));
        // notes.txt must equal plainText exactly, not merely conform to it, after CMakeLists.txt
        // has been looked up.
        EXPECT_EQ(UniformType::forFileName(u"notes.txt"), UniformType::plainText());
        EXPECT_TRUE(UniformType::forFileName(u"Makefile.am").conforms(UniformType::sourceCode()));
        // Makefile.am matches as a whole name. The .am suffix alone must not be remembered from
        // it, so photo.am stays unknown.
        EXPECT_FALSE(UniformType::forFileName(u"photo.am").isValid());
    }).join();
}

TEST(UniformType, Files)
{
    const UserFile::AllowOnThisThread directReads; // a blocking reader, called as a worker would
    // TestHome supplies a scratch folder; makeFolder, writeFile and path give locations inside it.
    test::TestHome home;
    EXPECT_EQ(UniformType::forFile(home.makeFolder(QStringLiteral("Projects"))),
              UniformType::folder());
    // A folder is a directory but not a package.
    EXPECT_FALSE(UniformType::folder().conforms(UniformType::package()));
    EXPECT_TRUE(UniformType::folder().conforms(UniformType::directory()));

    // The name comes first, the content when the name says nothing.
    EXPECT_EQ(UniformType::forFile(home.writeFile(QStringLiteral("picture"), kPngHead)),
              named("public.png"));
    // Text that comes with no name hint is sniffed as plain text.
    EXPECT_EQ(UniformType::forFile(
                  home.writeFile(QStringLiteral("jottings"), "Just words.\nMore words.\n")),
              UniformType::plainText());
    // The .json name decides, even though the content is the PNG bytes.
    EXPECT_EQ(UniformType::forFile(home.writeFile(QStringLiteral("data.json"), kPngHead)),
              UniformType::json());
    // An empty file gives no content clue and falls back to public.data.
    EXPECT_EQ(UniformType::forFile(home.writeFile(QStringLiteral("empty"))), UniformType::data());
    // 3000 random bytes. The fixed seed 7 keeps the blob identical on every run.
    QByteArray noise(3000, '\0');
    std::mt19937 random(7);
    for (char& byte : noise)
        byte = char(random() & 0xff);
    // The first byte is forced to the control character 0x01 on every run.
    noise[0] = '\x01';
    // Bytes that no signature matches fall back to public.data.
    EXPECT_EQ(UniformType::forFile(home.writeFile(QStringLiteral("blob"), noise)),
              UniformType::data());
    // gone.png was never written, so a file that does not exist still takes its type from its
    // name.
    EXPECT_EQ(UniformType::forFile(home.path(QStringLiteral("gone.png"))), named("public.png"));

    // An ELF binary is an executable, not an app.
    QFile elf(QStringLiteral("/bin/true"));
    // The test needs /bin/true to exist as a readable binary.
    ASSERT_TRUE(elf.open(QIODevice::ReadOnly));
    // Up to 8192 bytes are copied under a name with no extension, so only the content can make the
    // file an executable.
    const UniformType binary =
        UniformType::forFile(home.writeFile(QStringLiteral("tool"), elf.read(8192)));
    EXPECT_TRUE(binary.conforms(u"public.unix-executable")) << describe(binary).toStdString();
    EXPECT_FALSE(binary.conforms(UniformType::application()));
}

TEST(UniformType, FilesAreNeitherFollowedNorTouched)
{
    const UserFile::AllowOnThisThread directReads; // a blocking reader, called as a worker would
    test::TestHome home;
    const QString target = home.writeFile(QStringLiteral("picture"), kPngHead);
    // With or without a .png suffix the link is public.symlink. Neither its name nor its target's
    // content decides the type.
    for (const char* name : {"link", "link.png"}) {
        const QString link = home.path(QString::fromUtf8(name));
        ASSERT_TRUE(QFile::link(target, link));
        const UniformType type = UniformType::forFile(link);
        EXPECT_EQ(type.identifier(), u"public.symlink") << name;
        EXPECT_FALSE(type.conforms(UniformType::image())) << name;
    }

    // Sniffing must not make a file look recently used.
    const double longAgo = 946684800; // 2000-01-01
    // Sets the access and modification times far in the past, so a read that updated the access
    // time would show up as a changed st_atim.
    test::TestHome::setTimes(target, longAgo, longAgo);
    ASSERT_EQ(UniformType::forFile(target), named("public.png"));
    struct stat status {};
    // lstat reads the target's own status; only whole seconds are compared, which is enough
    // because the stored time has no fraction.
    ASSERT_EQ(::lstat(QFile::encodeName(target).constData(), &status), 0);
    EXPECT_EQ(status.st_atim.tv_sec, time_t(longAgo));

    // A pipe is never opened: reading one would wait for a writer forever.
    const QString pipe = home.path(QStringLiteral("pipe"));
    // Creates a FIFO that only this user can read and write.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Typing runs on another thread, so a blocking open cannot hang the test thread.
    auto typing = std::async(std::launch::async, [&] { return UniformType::forFile(pipe); });
    // After ten seconds, a non-blocking open on the write side lets a reader stuck in open return.
    // get() below can then finish, and the test reports a failure instead of hanging.
    if (typing.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        ADD_FAILURE() << "forFile blocked on a pipe";
        ::close(::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK));
    }
    // get() waits for the result whether or not the timeout fired.
    const UniformType pipeType = typing.get();
    EXPECT_TRUE(pipeType.conforms(UniformType::item()));
    // A pipe is an item but not data.
    EXPECT_FALSE(pipeType.conforms(UniformType::data()));
}

TEST(UniformType, IdentifiersAndTrees)
{
    // An unknown identifier and an empty string give an empty optional; an unknown MIME type gives
    // an invalid type.
    EXPECT_FALSE(UniformType::withIdentifier(u"com.example.nothing"));
    EXPECT_FALSE(UniformType::withIdentifier(u""));
    EXPECT_FALSE(UniformType::forMimeType(QStringLiteral("application/x-no-such-type")).isValid());
    EXPECT_EQ(UniformType::forMimeType(QStringLiteral("text/xml")), UniformType::xml()); // an alias
    // image/heic resolves to the public.heif row.
    EXPECT_EQ(UniformType::forMimeType(QStringLiteral("image/heic")), named("public.heif"));

    // A default-constructed type is invalid. It conforms to nothing, nothing conforms to it, and
    // its tree and identifier are empty.
    const UniformType invalid;
    EXPECT_FALSE(invalid.conforms(UniformType::item()));
    EXPECT_FALSE(UniformType::item().conforms(invalid));
    EXPECT_FALSE(invalid.conforms(u"public.item"));
    EXPECT_TRUE(invalid.tree().isEmpty());
    EXPECT_TRUE(invalid.identifier().isEmpty());

    // A MIME type without a row gets an identifier of its own that leads back to it.
    const UniformType library = UniformType::forMimeType(QStringLiteral("application/x-sharedlib"));
    // The name is the prefix followed by the MIME name with the slash turned into a dot.
    EXPECT_EQ(library.identifier(), u"org.freedesktop.mime.application.x-sharedlib");
    EXPECT_EQ(UniformType::withIdentifier(library.identifier()), library);
    EXPECT_EQ(library.preferredMimeType(), u"application/x-sharedlib");
    EXPECT_TRUE(library.conforms(UniformType::data()));
    // internId round-trips through fromInternId; neither 0 nor 65535 names a valid type.
    EXPECT_EQ(UniformType::fromInternId(library.internId()), library);
    EXPECT_FALSE(UniformType::fromInternId(0).isValid());
    EXPECT_FALSE(UniformType::fromInternId(65535).isValid());

    // Such an identifier names its type before any file of it was seen, as when
    // saved tables are read at a start; a declared type keeps its own identifier.
    const auto torrent =
        UniformType::withIdentifier(u"org.freedesktop.mime.application.x-bittorrent");
    // ASSERT because the following lines dereference torrent.
    ASSERT_TRUE(torrent);
    EXPECT_EQ(torrent->preferredMimeType(), u"application/x-bittorrent");
    EXPECT_EQ(torrent->identifier(), u"org.freedesktop.mime.application.x-bittorrent");
    // image/png has a declared row, so the prefixed name is refused and the row's own identifier
    // is the only name.
    EXPECT_FALSE(UniformType::withIdentifier(u"org.freedesktop.mime.image.png"));
    // The prefix is accepted only when followed by a MIME type the database knows.
    EXPECT_FALSE(UniformType::withIdentifier(u"org.freedesktop.mime.application.x-no-such-type"));
    // What follows the prefix here is not a type and subtype pair.
    EXPECT_FALSE(UniformType::withIdentifier(u"org.freedesktop.mime.nothing"));

    // The tree: the type first, each ancestor before the types it conforms to,
    // and exactly the identifiers the type conforms to.
    for (const char* name :
         {"a.png", "a.py", "a.desktop", "a.AppImage", "a.docx", "a.ts", "a.mka", "a.gradle"}) {
        const UniformType type = UniformType::forFileName(QString::fromUtf8(name));
        const QStringList tree = type.tree();
        ASSERT_FALSE(tree.isEmpty()) << name;
        EXPECT_EQ(tree.first(), type.identifier());
        EXPECT_EQ(tree.last(), u"public.item");
        // The list is as long as its set, so no identifier appears twice.
        EXPECT_EQ(tree.size(), QSet<QString>(tree.begin(), tree.end()).size()) << name;
        // For every pair with i before j, the later entry must not conform to the earlier one. In
        // the png tree, for example, public.item must not conform to public.image.
        for (qsizetype i = 0; i < tree.size(); ++i) {
            const UniformType ancestor = named(tree[i].toUtf8().constData());
            EXPECT_TRUE(type.conforms(ancestor));
            for (qsizetype j = i + 1; j < tree.size(); ++j)
                EXPECT_FALSE(named(tree[j].toUtf8().constData()).conforms(ancestor))
                    << name << ": " << tree[j].toStdString() << " after " << tree[i].toStdString();
        }
        // For every declared identifier, conforms and membership in the tree have to agree, so the
        // tree is exactly the set of ancestors. Rows without an identifier are skipped.
        for (const TypeDeclaration& row : kDeclaredTypes) {
            if (!row.identifier) continue;
            const QString identifier = QString::fromUtf8(row.identifier);
            EXPECT_EQ(type.conforms(identifier), tree.contains(identifier))
                << name << " " << row.identifier;
        }
    }
    // The exact order for a PNG, from the most specific identifier to the root.
    EXPECT_EQ(UniformType::forFileName(u"a.png").tree(),
              QStringList(
                  {"public.png", "public.image", "public.data", "public.content", "public.item"}));
}

TEST(UniformType, Descriptions)
{
    const QMimeDatabase database;
    const UniformType png = UniformType::forFileName(u"a.png");
    // A type backed by a MIME type takes its description from the system database's comment.
    EXPECT_EQ(png.localizedDescription(),
              database.mimeTypeForName(QStringLiteral("image/png")).comment());
    EXPECT_FALSE(png.localizedDescription().isEmpty());
    EXPECT_EQ(png.preferredFilenameExtension(), u"png");
    EXPECT_EQ(png.preferredMimeType(), u"image/png");
    // Abstract types describe themselves with a fixed word and have no preferred extension.
    EXPECT_EQ(UniformType::image().localizedDescription(), u"image");
    EXPECT_TRUE(UniformType::image().preferredFilenameExtension().isEmpty());
    // An unknown binary file has no description, so its kind reads from its extension.
    EXPECT_TRUE(UniformType::data().localizedDescription().isEmpty());
    EXPECT_EQ(UniformType::forFileName(u"a.mov").preferredFilenameExtension(), u"mov");
    // Declared types that this database lacks still describe themselves.
    EXPECT_EQ(UniformType::propertyList().preferredMimeType(), u"application/x-plist");
    EXPECT_EQ(UniformType::propertyList().preferredFilenameExtension(), u"plist");
    EXPECT_FALSE(UniformType::propertyList().localizedDescription().isEmpty());
    // An invalid type has no description.
    EXPECT_TRUE(UniformType().localizedDescription().isEmpty());
}

// Many threads meeting new MIME types at once: every thread sees one registry.
TEST(UniformType, ThreadsAgree)
{
    // Every MIME type in the database, so the threads also meet types without a declared row and
    // register them at the same time.
    QStringList mimeTypes;
    for (const QMimeType& type : QMimeDatabase().allMimeTypes())
        mimeTypes.append(type.name());
    // The names mix single and double suffixes, whole names, mixed case, an unknown suffix and a
    // name with no suffix.
    const QStringList names = {"a.png", "b.tar.gz", "c.docx", "Makefile", "d.JPG",     "e.ts",
                               "f.py",  "g.weird",  "h",      "i.iso",    "j.desktop", "k.mka"};

    constexpr int kThreads = 8;
    // One map per thread, written only by that thread, so no lock is needed. Keys are either MIME
    // names or file names.
    std::vector<std::map<QString, QString>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            QStringList order = mimeTypes;
            // Each thread visits the MIME types in its own seeded order. Registration therefore
            // interleaves differently per thread but stays the same from run to run.
            std::shuffle(order.begin(), order.end(), std::mt19937(t));
            for (const QString& mimeType : order) {
                const UniformType type = UniformType::forMimeType(mimeType);
                EXPECT_TRUE(type.conforms(UniformType::item())) << mimeType.toStdString();
                // Recording the whole tree, not just the identifier, also catches threads that
                // built different ancestries.
                seen[t][mimeType] = type.tree().join(u' ');
            }
            // 200 rounds repeat the file-name lookups while other threads may still be
            // registering, so both cached and fresh lookups run.
            for (int round = 0; round < 200; ++round)
                for (const QString& name : names)
                    seen[t][name] = UniformType::forFileName(name).identifier();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Every thread must end with exactly thread 0's map.
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(seen[t], seen[0]) << "thread " << t;
}
