/*
 * Polls a condition until it holds or the patience runs out, turning the event loop between checks
 * whenever an application exists.
 */
#include "Wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <chrono>
#include <functional>

namespace ovra::test {

bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds patience)
{
    const QDeadlineTimer deadline(patience);
    while (!holds()) {
        if (deadline.hasExpired()) return false;
        if (QCoreApplication::instance()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // processEvents alone does not run deleteLater requests; this delivers them.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QThread::msleep(5);
    }
    return true;
}

} // namespace ovra::test
