/*
 * Fetches an RSS update feed over HTTP and decides whether it offers a version newer than the
 * running one. The Appcast helpers parse the feed's items, keep those with a version and a web
 * link, compare versions piece by piece and pick the highest; judge chains them into an
 * UpdateCheck. Updater sends at most one request at a time through a network manager it creates on
 * first use, caps the download size, and on finish emits checked with the result and whether the
 * user asked. canCheckForUpdates goes false while a request is in flight and true when it ends, so
 * checkForUpdates is ignored during a check.
 */
#include "Updater.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QXmlStreamReader>

#include <algorithm>
#include <optional>
#include <utility>

namespace ovra {

namespace Appcast {

namespace {

bool isWebLink(const QUrl& url)
{
    // Only absolute http or https URLs with a host pass, so a relative link or a file: URL makes
    // parse drop the item.
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

// Reads one <item>, the reader standing on its start element.
AppcastItem readItem(QXmlStreamReader& xml)
{
    AppcastItem item;
    QString enclosureVersion;
    QUrl enclosureUrl;
    QUrl link;
    // Depth counts open elements with the item itself as 1, so its direct children stand at 2;
    // deeper elements are tracked only so the loop stops at the item's own end tag.
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement) continue;
        ++depth;
        const QStringView name = xml.name();
        // Only direct children are read: a <title> nested inside another child stands at depth 3
        // and is ignored.
        if (depth != 2) continue;
        if (name == QLatin1String("enclosure")) {
            for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                if (attribute.name() == QLatin1String("url"))
                    enclosureUrl = QUrl(attribute.value().trimmed().toString());
                else if (attribute.name() == QLatin1String("version"))
                    enclosureVersion = attribute.value().trimmed().toString();
            }
        } else if (name == QLatin1String("title")) {
            item.title = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            // readElementText consumes the end tag itself, so that EndElement never reaches the
            // loop and the depth raised above is lowered here by hand.
            --depth;
        } else if (name == QLatin1String("version")) {
            item.version = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            --depth;
        } else if (name == QLatin1String("link") && xml.namespaceUri().isEmpty()) {
            link = QUrl(xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed());
            --depth;
        }
    }
    // The item's own <version> element wins over the enclosure's version attribute.
    if (item.version.isEmpty()) item.version = enclosureVersion;
    // The enclosure URL is preferred when it is a web link, else the <link> text; if neither is,
    // parse drops the item.
    item.link = isWebLink(enclosureUrl) ? enclosureUrl : link;
    return item;
}

// Only ASCII digits make numbers: a number is compared digit by digit, which
// holds only within one script, and the order must stay one order across the
// numbers and texts of a feed, or its newest release depends on where it stands.
bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Splits "1.10.2-beta3" into 1, 10, 2, "-beta", 3 (separating dots dropped).
QList<QString> pieces(const QString& version)
{
    QList<QString> result;
    QString run;
    bool runIsDigits = false;
    for (const QChar c : version) {
        const bool digit = isAsciiDigit(c);
        // A dot ends the current run and is dropped; a switch between digit and non-digit ends it
        // too but keeps the character. "2..3" gives "2", "3", because an empty run is never
        // appended.
        if (c == QLatin1Char('.') || (!run.isEmpty() && digit != runIsDigits)) {
            if (!run.isEmpty()) result.append(run);
            run.clear();
            if (c == QLatin1Char('.')) continue;
        }
        runIsDigits = digit;
        run.append(c);
    }
    if (!run.isEmpty()) result.append(run);
    return result;
}

bool isNumber(const QString& piece)
{
    return !piece.isEmpty() && std::all_of(piece.cbegin(), piece.cend(), isAsciiDigit);
}

int comparePieces(const QString& a, const QString& b)
{
    if (isNumber(a) && isNumber(b)) {
        // Compared as digit strings, so no version number is too long to hold.
        QString x = a, y = b;
        // Leading zeros are stripped but one digit is kept, so "007" and "7" tie and "0" stays
        // "0"; then the longer string is larger, e.g. "10" beats "9" on length before any
        // character is compared.
        while (x.size() > 1 && x.front() == QLatin1Char('0'))
            x.remove(0, 1);
        while (y.size() > 1 && y.front() == QLatin1Char('0'))
            y.remove(0, 1);
        if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
        return x.compare(y);
    }
    // When either piece is not a number, the pieces are compared as text, ignoring case.
    return a.compare(b, Qt::CaseInsensitive);
}

} // namespace

std::optional<QList<AppcastItem>> parse(const QByteArray& feed)
{
    QXmlStreamReader xml(feed);
    // The document's first element must be <rss>, or the feed is rejected outright.
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("rss")) return std::nullopt;
    QList<AppcastItem> items;
    bool hasChannel = false;
    // Items are read wherever they stand in the document; the channel only has to appear
    // somewhere.
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == QLatin1String("channel")) hasChannel = true;
        if (xml.name() != QLatin1String("item")) continue;
        AppcastItem item = readItem(xml);
        // Unusable items are skipped, so a feed holding only such items yields an empty list, not
        // nullopt.
        if (!item.version.isEmpty() && isWebLink(item.link)) items.append(std::move(item));
    }
    // Any XML error, even one after valid items, discards the whole feed.
    if (xml.hasError() || !hasChannel) return std::nullopt;
    return items;
}

int compareVersions(const QString& a, const QString& b)
{
    const QList<QString> x = pieces(a);
    const QList<QString> y = pieces(b);
    const QString zero = QStringLiteral("0");
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
        // Missing pieces count as "0", so "1.0" equals "1". For "1.0-beta" against "1.0", the
        // third pieces are "-beta" and "0"; '-' sorts before '0', so the beta is older.
        const int order = comparePieces(i < x.size() ? x[i] : zero, i < y.size() ? y[i] : zero);
        if (order != 0) return order < 0 ? -1 : 1;
    }
    return 0;
}

std::optional<AppcastItem> newest(const QList<AppcastItem>& items)
{
    if (items.isEmpty()) return std::nullopt;
    // max_element keeps the first of equal maxima, so of "1.0" and "1.0.0" the one earlier in the
    // feed wins.
    return *std::max_element(items.cbegin(), items.cend(), [](const auto& a, const auto& b) {
        return compareVersions(a.version, b.version) < 0;
    });
}

} // namespace Appcast

Updater::Updater(const QUrl& feed, const QString& currentVersion, QObject* parent)
    : QObject(parent)
    , m_feed(feed)
    , m_currentVersion(currentVersion)
{
}

Updater::~Updater()
{
    if (m_reply) m_reply->abort();
}

QUrl Updater::buildFeed()
{
    return QUrl(QStringLiteral(OVRA_UPDATE_FEED));
}

QString Updater::buildVersion()
{
    return QStringLiteral(OVRA_VERSION);
}

void Updater::start()
{
    // Without a valid feed URL nothing is requested and the can-check flag is left as it is.
    if (m_feed.isEmpty() || !m_feed.isValid()) return;
    begin(false);
}

void Updater::checkForUpdates()
{
    if (!m_canCheckForUpdates) return;
    begin(true);
}

UpdateCheck Updater::judge(const std::optional<QByteArray>& feed, const QString& currentVersion)
{
    UpdateCheck result;
    // No body, an unparsable feed or no usable item each return the default-constructed result
    // with no latest item.
    if (!feed) return result;
    const std::optional<QList<AppcastItem>> items = Appcast::parse(*feed);
    if (!items) return result;
    result.latest = Appcast::newest(*items);
    if (!result.latest) return result;
    // Only a strictly greater version is newer; an equal one, or a feed whose newest is older than
    // the running version, counts as upToDate.
    result.outcome = Appcast::compareVersions(result.latest->version, currentVersion) > 0
                         ? UpdateCheck::Outcome::newer
                         : UpdateCheck::Outcome::upToDate;
    return result;
}

void Updater::begin(bool userInitiated)
{
    // A second call while a request is in flight does nothing, and its userInitiated flag is lost.
    if (m_reply) return;
    // Created on first request with this as parent, so it lives as long as the Updater.
    if (!m_network) m_network = new QNetworkAccessManager(this);
    setCanCheckForUpdates(false);
    QNetworkRequest request(m_feed);
    request.setTransferTimeout(kTimeoutMs);
    // Redirects are followed except from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    m_reply = reply;
    // A feed that grows past any appcast's size is cut off, not read into memory.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        // The reply itself is the context, so this connection ends with it; after abort the reply
        // finishes with an error and finish sees no body.
        if (received > kMaxFeedBytes) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, userInitiated] { finish(reply, userInitiated); });
}

void Updater::finish(QNetworkReply* reply, bool userInitiated)
{
    // deleteLater, not delete, because the reply is still read below.
    reply->deleteLater();
    m_reply = nullptr;
    std::optional<QByteArray> body;
    // One byte past the cap is read, so that a body that arrived whole before the progress check
    // can still be seen to be too large and dropped.
    if (reply->error() == QNetworkReply::NoError) body = reply->read(kMaxFeedBytes + 1);
    if (body && body->size() > kMaxFeedBytes) body.reset();
    const UpdateCheck result = judge(body, m_currentVersion);
    // The flag is restored before emitting, so a slot handling checked can start another check at
    // once.
    setCanCheckForUpdates(true);
    emit checked(result, userInitiated);
}

void Updater::setCanCheckForUpdates(bool can)
{
    if (m_canCheckForUpdates == can) return;
    m_canCheckForUpdates = can;
    emit canCheckForUpdatesChanged();
}

} // namespace ovra
