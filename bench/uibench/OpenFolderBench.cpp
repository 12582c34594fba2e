// ovra-uibench open-folder: a folder of many entries opened from its sidebar
// row in the real window, timed until its listing is painted, with the longest
// time the GUI thread could not turn its event loop; `ls -f` over the same
// folder in the same run for scale.

#include "UiBench.h"

#include "BenchHome.h"
#include "app/ContentView.h"
#include "app/OvraApplication.h"
#include "app/SidebarRow.h"
#include "app/StartupPipeline.h"
#include "browser/DetailView.h"
#include "browser/FileBrowser.h"
#include "browser/FolderView.h"
#include "common/BenchOutput.h"
#include "library/AppState.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace ovra::bench {

namespace {

// Start-up may take up to two minutes before the run gives up with exit code 1.
constexpr const char* kBench = "open-folder";
constexpr int kStartupTimeoutMs = 120000;
// Opening the folder, from the click to its first painted listing, may take up to 30 seconds.
constexpr int kOpenTimeoutMs = 30000;
// The stall watch goes on this long after the folder is on screen, while its
// thumbnails and counts come in.
constexpr int kAfterMs = 1000;

// Creates count empty files whose names are zero-padded to six digits, with extensions cycling
// through eight kinds; for example i = 9 gives entry_000009.png.
void makeEntries(const QString& folder, int count)
{
    QDir().mkpath(folder);
    static const char* const kExtensions[] = {"txt", "png", "jpg", "pdf",
                                              "mp3", "zip", "md",  "mov"};
    for (int i = 0; i < count; ++i) {
        const QString path = folder + QStringLiteral("/entry_%1.%2")
                                          .arg(i, 6, 10, QLatin1Char('0'))
                                          .arg(QLatin1String(kExtensions[i % 8]));
        const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0) ::close(fd);
    }
}

// Times the whole ls process, from launch to exit, including draining its output, which is then
// discarded; -f lists without sorting, and waitForFinished(-1) sets no time limit.
double lsMs(const QString& folder)
{
    QElapsedTimer clock;
    clock.start();
    QProcess ls;
    ls.start(QStringLiteral("ls"), {QStringLiteral("-f"), folder});
    ls.waitForFinished(-1);
    ls.readAllStandardOutput();
    return clock.nsecsElapsed() / 1e6;
}

// Polls done between event-processing passes of at most 5 ms each, so the GUI keeps running while
// it waits. Returns false once more than timeoutMs have passed with done still false. A predicate
// that is always false just turns the event loop for the given time.
bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int runOpenFolderBench(BenchApplication& app, const Arguments& args)
{
    // Defaults to 20,000 entries.
    const int count = int(args.integer(QStringLiteral("--items"), 20000));
    BenchHome home;
    const QString folder = home.home() + QStringLiteral("/Big Folder");
    makeEntries(folder, count);

    OvraApplication ovra;
    // Pinning the folder gives it a sidebar row, which is looked up by path below.
    ovra.context().state->setPinned({folder});
    QMainWindow* window = ovra.showWindow();
    // The content is built after the window's first frame.
    ContentView* content = nullptr;
    // The assignment inside the predicate leaves content set once the wait succeeds.
    if (!waitFor([&] { return (content = qobject_cast<ContentView*>(window->centralWidget())); },
                 kStartupTimeoutMs)) {
        std::fprintf(stderr, "the window's content was never built\n");
        return 1;
    }
    bool started = false;
    QObject::connect(content->pipeline(), &StartupPipeline::finished, [&] { started = true; });
    if (!waitFor([&] { return started; }, kStartupTimeoutMs)) {
        std::fprintf(stderr, "start-up loading did not finish\n");
        return 1;
    }
    // Half a second of event processing lets work queued at the end of start-up run before
    // anything is timed.
    waitFor([] { return false; }, 500);

    SidebarRow* row = nullptr;
    // If several rows point at the folder, the last one found is used.
    for (SidebarRow* candidate : window->findChildren<SidebarRow*>()) {
        const Location* location = candidate->entry().as<Location>();
        if (location && location->path == folder) row = candidate;
    }
    if (!row) {
        std::fprintf(stderr, "no sidebar row for the folder\n");
        return 1;
    }

    // ls runs before the watch starts, so its process does not overlap the timed open.
    const double ls = lsMs(folder);

    QElapsedTimer watch;
    watch.start();
    // Every 1 ms tick records the gap since the previous one; the largest gap is the longest time
    // the GUI thread could not turn its event loop. Ticks at 10.0 ms and 57.3 ms, for example,
    // give a 47.3 ms stall.
    double lastTick = 0, maxGap = 0;
    QTimer watchdog;
    watchdog.setTimerType(Qt::PreciseTimer);
    watchdog.setInterval(1);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        const double now = watch.nsecsElapsed() / 1e6;
        maxGap = std::max(maxGap, now - lastTick);
        lastTick = now;
    });

    QPointer<FolderView> view;
    bool listed = false;
    double onScreen = -1;
    // Runs after each event is delivered. It records the first paint of the browser's viewport
    // that comes after the listing holds every entry; once onScreen is set, later paints leave it
    // alone.
    app.afterEvent = [&](QObject* receiver, QEvent* event) {
        if (onScreen >= 0 || !listed || !view || event->type() != QEvent::Paint) return;
        if (receiver == view->browser()->viewport()) onScreen = watch.nsecsElapsed() / 1e6;
    };
    DetailView* detail = content->detailView();

    watchdog.start();
    // Resetting lastTick just before the click keeps set-up time out of the first gap.
    lastTick = watch.nsecsElapsed() / 1e6;
    const double clickedAt = lastTick;
    row->click();
    const bool shown = waitFor(
        [&] {
            // The folder view appears only after the click, so it is looked up on each poll. Its
            // listed signal is connected once, and listed becomes true only when the view holds
            // exactly count items.
            if (!view) {
                view = qobject_cast<FolderView*>(detail->screen());
                if (view)
                    QObject::connect(view, &FolderView::listed,
                                     [&] { listed = view->items().size() == count; });
            }
            return onScreen >= 0;
        },
        kOpenTimeoutMs);
    if (!shown) {
        std::fprintf(stderr, "the folder did not show\n");
        return 1;
    }
    // The watch keeps running for kAfterMs after the paint, so stalls caused by incoming
    // thumbnails and counts are included in max_stall_ms.
    waitFor([] { return false; }, kAfterMs);
    watchdog.stop();
    // The hook captures locals of this function, so it is cleared before they go out of scope.
    app.afterEvent = nullptr;

    report(kBench, QStringLiteral("items"), count, "entries");
    // Measured from the moment taken just before the click.
    report(kBench, QStringLiteral("folder_to_screen_ms"), onScreen - clickedAt, "ms");
    report(kBench, QStringLiteral("max_stall_ms"), maxGap, "ms");
    report(kBench, QStringLiteral("ls_f_ms"), ls, "ms");
    return 0;
}

} // namespace ovra::bench
