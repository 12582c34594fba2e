#include "OvraApplication.h"
#include "QuitOnSignals.h"
#include "platform/AtomicSave.h"
#include "platform/Background.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QIcon>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>

namespace {

// The status of a start that could not draw its window.
constexpr int kCannotDraw = 2;

} // namespace

int main(int argc, char** argv)
{
    // Under a file-size limit a save that passes it fails and keeps the old
    // file, as on a full disk, rather than ending the app at every start.
    ovra::AtomicSave::failPastFileSizeLimit();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ovra"));
    // The installed desktop entry (ovra.desktop): docks and task switchers
    // match the window to it, its name and its icon.
    QApplication::setDesktopFileName(QStringLiteral("ovra"));
    // Closing the one window ends the app; there is no window-less state.
    QApplication::setQuitOnLastWindowClosed(true);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/AppIcon")));
    // Qt's own threads come first, under a limit on the user's processes:
    // Qt waits for each it starts and cannot do without it, where every pool
    // of ours runs with what it gets. The accessibility bridge starts the
    // session bus's thread; where it does not, the bus is asked for here, not
    // first by the window's look once the limit may have been reached. Where
    // the system refuses that thread, the app says so and ends.
    ovra::background::startQtThreads("the session bus", [] {
        (void)QAccessible::isActive();
        (void)QDBusConnection::sessionBus();
    });
    // Qt draws and converts pictures over its own pool and waits for every
    // part: a part handed to a thread the system would not give never ends,
    // and neither would the window's painting. So its threads are made now and
    // kept; with none at all the window could never be drawn, and the app says
    // so rather than wait for ever. Ours make theirs as their work needs them.
    QThreadPool& drawing = *QThreadPool::globalInstance();
    if (ovra::background::keepThreads(drawing, drawing.maxThreadCount(), "drawing") == 0) {
        std::fputs("Ovra cannot draw its window: the system gives it no thread to draw with "
                   "(too many processes are running for this user).\n",
                   stderr);
        std::_Exit(kCannotDraw);
    }
    ovra::OvraApplication ovra;
    int code = 0;
    {
        // Gone before the app's objects wind down: a second signal, once that
        // has begun, still ends a wind-down that hangs.
        ovra::QuitOnSignals quitOnSignals;
        ovra.showWindow();
        code = app.exec();
    }
    // Once every pending save is on disk the process ends: waiting for work at
    // idle priority to notice the stop could take seconds on a busy machine,
    // and the kernel takes back the rest (threads, helpers' pipes, memory).
    ovra.finishForExit();
    std::fflush(nullptr);
    std::_Exit(code);
}
