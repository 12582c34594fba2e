#pragma once

#include <QString>
#include <QStringList>

namespace ovra::test {

// The lines the program logs while one lives, from any thread; the handler
// that was in place before comes back when it goes. One at a time.
class LogLines {
public:
    LogLines();
    ~LogLines();
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    QStringList lines() const;
    // How many lines were exactly `line`, or, with `isPart`, held it.
    qsizetype count(const QString& line, bool isPart = false) const;
};

} // namespace ovra::test
