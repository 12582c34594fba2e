/*
 * Collects Qt's log messages into one list shared under a mutex: the constructor empties it and
 * installs keep, keep appends each message and then passes it on to the handler it replaced, and
 * the destructor puts that handler back and empties the list.
 */
#include "LogLines.h"

#include <QtGlobal>

#include <mutex>

namespace ovra::test {
namespace {

std::mutex linesMutex;
QStringList kept;
QtMessageHandler previous = nullptr;

void keep(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        std::lock_guard lock(linesMutex);
        kept.append(message);
    }
    if (previous) previous(type, context, message);
}

} // namespace

LogLines::LogLines()
{
    std::lock_guard lock(linesMutex);
    kept.clear();
    previous = qInstallMessageHandler(keep);
}

LogLines::~LogLines()
{
    qInstallMessageHandler(previous);
    std::lock_guard lock(linesMutex);
    previous = nullptr;
    kept.clear();
}

QStringList LogLines::lines() const
{
    std::lock_guard lock(linesMutex);
    return kept;
}

qsizetype LogLines::count(const QString& line, bool isPart) const
{
    std::lock_guard lock(linesMutex);
    qsizetype found = 0;
    for (const QString& said : kept)
        if (isPart ? said.contains(line) : said == line) ++found;
    return found;
}

} // namespace ovra::test
