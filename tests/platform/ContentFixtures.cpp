/*
 * Builds test documents on disk. writeZip packs named byte buffers into a zip archive through
 * libzip, and docxEntries and odtEntries build the entry lists of minimal Word and OpenDocument
 * texts for it to store. writePdf draws text onto one A4 page through QPainter over QPdfWriter; it
 * first calls canDrawPdfs, which makes an offscreen QGuiApplication when no application exists
 * yet. stampOf and stampsOf turn stat's size and modification time into FileStamp values.
 */
#include "ContentFixtures.h"

#include "platform/FileTime.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <zip.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>

namespace ovra::test {

bool writeZip(const QString& path, const ZipEntries& entries)
{
    int error = 0;
    // ZIP_TRUNCATE empties an archive already at the path, so the result holds only the given
    // entries.
    zip_t* archive = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return false;
    for (const auto& [name, data] : entries) {
        // libzip reads the buffer at close time; give it a copy it owns.
        void* copy = malloc(std::size_t(data.size()) + 1);
        memcpy(copy, data.constData(), std::size_t(data.size()));
        // The final 1 hands the buffer to libzip, which frees it along with the source.
        zip_source_t* source = zip_source_buffer(archive, copy, zip_uint64_t(data.size()), 1);
        if (!source ||
            zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_OVERWRITE) < 0) {
            // A source that was not added still belongs to us; zip_discard then drops the archive
            // without writing it.
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    // libzip writes the entries only now, so a write failure shows up here as false.
    return zip_close(archive) == 0;
}

namespace {

QString escapedXml(const QString& text)
{
    // Escaping <, >, & and quotes keeps a run's text from being read as markup.
    return text.toHtmlEscaped();
}

} // namespace

ZipEntries docxEntries(const QStringList& paragraphs)
{
    QString body;
    for (const QString& paragraph : paragraphs) {
        body += QStringLiteral("<w:p>");
        // For example "Rés|umé" becomes two runs, "Rés" and "umé", while an item without "|" gives
        // one run; xml:space="preserve" keeps spaces at the ends of each run.
        for (const QString& run : paragraph.split(u'|'))
            body += QStringLiteral("<w:r><w:t xml:space=\"preserve\">%1</w:t></w:r>")
                        .arg(escapedXml(run));
        body += QStringLiteral("</w:p>");
    }
    const QString document =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
            "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
            "<w:body>%1</w:body></w:document>")
            .arg(body);
    // The content types, a root relationship pointing at word/document.xml, and the body itself.
    return {{QStringLiteral("[Content_Types].xml"),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
             "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" "
             "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Override PartName=\"/word/document.xml\" "
             "ContentType=\"application/"
             "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
             "</Types>"},
            {QStringLiteral("_rels/.rels"),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
             "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
             "officeDocument\" Target=\"word/document.xml\"/>"
             "</Relationships>"},
            {QStringLiteral("word/document.xml"), document.toUtf8()}};
}

ZipEntries odtEntries(const QStringList& paragraphs)
{
    QString body;
    for (const QString& paragraph : paragraphs) {
        body += QStringLiteral("<text:p>");
        const QStringList spans = paragraph.split(u'|');
        for (const QString& span : spans)
            body += QStringLiteral("<text:span>%1</text:span>").arg(escapedXml(span));
        body += QStringLiteral("</text:p>");
    }
    const QString content =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
            "<office:document-content "
            "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\">"
            "<office:body><office:text>%1</office:text></office:body></office:document-content>")
            .arg(body);
    // writeZip adds entries in list order, so mimetype is the archive's first entry.
    return {{QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text"},
            {QStringLiteral("META-INF/manifest.xml"),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
             "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
             "manifest:version=\"1.2\">"
             "<manifest:file-entry manifest:full-path=\"/\" "
             "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
             "<manifest:file-entry manifest:full-path=\"content.xml\" "
             "manifest:media-type=\"text/xml\"/>"
             "</manifest:manifest>"},
            {QStringLiteral("content.xml"), content.toUtf8()}};
}

bool canDrawPdfs()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return true;
    // An existing application that is not a GUI one cannot be replaced.
    if (QCoreApplication::instance()) return false; // a console application: no fonts to draw with
    // These are static because the application keeps using argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "ovra_platform_tests";
    static char* argv[] = {name, nullptr};
    // The offscreen platform lets drawing work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv); // lives for the test program
    return true;
}

bool writePdf(const QString& path, const QString& text)
{
    if (!canDrawPdfs()) return false;
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter;
    if (!painter.begin(&writer)) return false;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(120);
    painter.setFont(font);
    // The whole page is the text box, so long text wraps onto further lines instead of running off
    // the right edge.
    painter.drawText(QRect(0, 0, writer.width(), writer.height()), Qt::TextWordWrap, text);
    // end() finishes the PDF and reports whether that succeeded.
    return painter.end();
}

content::FileStamp stampOf(const QString& path)
{
    struct stat st {};
    // A file stat cannot read keeps its path but gets size -1 and kDistantPast.
    if (::stat(path.toUtf8().constData(), &st) != 0) return {path, -1, kDistantPast};
    return {path, st.st_size, fileTimeSeconds(st.st_mtim)};
}

std::vector<content::FileStamp> stampsOf(const QStringList& paths)
{
    // One stamp per path, in the given order, duplicates included.
    std::vector<content::FileStamp> stamps;
    for (const QString& path : paths)
        stamps.push_back(stampOf(path));
    return stamps;
}

} // namespace ovra::test
