/*
 * Shows files in the file manager. revealInFolder asks the session bus's FileManager1 service to
 * ShowItems for all paths in one call. When no bus is connected, or the call fails or times out,
 * it opens each distinct enclosing folder through QDesktopServices instead. `unshown` hears only
 * of paths whose folder could not be opened that way either.
 */
#include "RevealInFolder.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <functional>

namespace ovra {

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString kInterface = QStringLiteral("org.freedesktop.FileManager1");
constexpr int kTimeoutMs = 5000;

using Unshown = std::function<void(const QStringList&)>;

void openEnclosingFolders(const QStringList& paths, const Unshown& unshown)
{
    QStringList tried;
    QStringList failedFolders;
    for (const QString& path : paths) {
        const QString folder = QFileInfo(path).absolutePath();
        // Each folder is opened once; the failures are mapped back to the caller's paths, so a/x
        // and a/y both come back when folder a fails.
        if (tried.contains(folder)) continue;
        tried.append(folder);
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) failedFolders.append(folder);
    }
    if (failedFolders.isEmpty() || !unshown) return;
    QStringList failed;
    for (const QString& path : paths)
        if (failedFolders.contains(QFileInfo(path).absolutePath())) failed.append(path);
    unshown(failed);
}

} // namespace

void revealInFolder(const QStringList& paths, Unshown unshown)
{
    if (paths.isEmpty()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return openEnclosingFolders(paths, unshown);

    QStringList uris;
    for (const QString& path : paths)
        uris.append(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("ShowItems"));
    // ShowItems takes the file URIs and a startup id, sent empty.
    call << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kTimeoutMs));
    // The watcher is its own context and deletes itself once the reply or the timeout arrives.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [paths, unshown](QDBusPendingCallWatcher* finished) {
                         if (finished->isError()) openEnclosingFolders(paths, unshown);
                         finished->deleteLater();
                     });
}

} // namespace ovra
