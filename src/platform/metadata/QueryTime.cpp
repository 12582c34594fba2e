/*
 * Turns the $time functions of a query into seconds since the Unix epoch, as a double with
 * milliseconds in the fraction. resolveTime dispatches on the function name. iso parses an ISO
 * 8601 date or date-time, and now adds an offset in seconds. today, yesterday, this_week,
 * this_month and this_year step whole days, weeks, months or years from the current date, landing
 * on the start of that day. A date without its own zone takes the time spec of now, so today means
 * midnight on the caller's clock. Each failure returns nullopt with an error text set.
 */
#include "QueryTime.h"

#include <QLocale>
#include <QTimeZone>

#include <cstdlib>
#include <optional>

namespace ovra::md {
namespace {

// Far enough for any file date; keeps calendar arithmetic well inside QDate.
constexpr qint64 kMaxDayOffset = 1'000'000;

// Midnight of date in the same kind of zone as now: UTC, the same fixed offset, the same named
// zone, or local time.
QDateTime startOfDayLike(QDate date, const QDateTime& now)
{
    switch (now.timeSpec()) {
    case Qt::UTC: return date.startOfDay(Qt::UTC);
    case Qt::OffsetFromUTC: return date.startOfDay(Qt::OffsetFromUTC, now.offsetFromUtc());
    case Qt::TimeZone: return date.startOfDay(now.timeZone());
    case Qt::LocalTime: break;
    }
    return date.startOfDay(Qt::LocalTime);
}

// The same zone choice as startOfDayLike, but for a given wall-clock time; an ISO time written
// without a zone is read this way.
QDateTime localLike(QDate date, QTime time, const QDateTime& now)
{
    switch (now.timeSpec()) {
    case Qt::UTC: return QDateTime(date, time, Qt::UTC);
    case Qt::OffsetFromUTC: return QDateTime(date, time, Qt::OffsetFromUTC, now.offsetFromUtc());
    case Qt::TimeZone: return QDateTime(date, time, now.timeZone());
    case Qt::LocalTime: break;
    }
    return QDateTime(date, time, Qt::LocalTime);
}

std::optional<double> seconds(const QDateTime& t)
{
    if (!t.isValid()) return std::nullopt;
    // Milliseconds are kept as a fraction, e.g. 1500 ms becomes 1.5.
    return static_cast<double>(t.toMSecsSinceEpoch()) / 1000.0;
}

// A fixed number of ASCII digits at `pos`, advancing it.
std::optional<int> digits(QStringView text, qsizetype& pos, int count)
{
    // Fails without moving pos when fewer than count characters remain or any of them is not 0-9.
    // For example, "07" with count 2 gives 7 and moves pos by 2.
    if (pos + count > text.size()) return std::nullopt;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text.at(pos + i);
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    pos += count;
    return value;
}

// Consumes c only when it comes next, so calls can be chained with || to accept alternatives.
bool skip(QStringView text, qsizetype& pos, QChar c)
{
    if (pos < text.size() && text.at(pos) == c) {
        ++pos;
        return true;
    }
    return false;
}

// "HH:MM[:SS[.fff…]]"
std::optional<QTime> parseTime(QStringView text, qsizetype& pos)
{
    const auto hour = digits(text, pos, 2);
    if (!hour || !skip(text, pos, u':')) return std::nullopt;
    const auto minute = digits(text, pos, 2);
    if (!minute) return std::nullopt;
    int second = 0;
    int msec = 0;
    if (skip(text, pos, u':')) {
        const auto s = digits(text, pos, 2);
        if (!s) return std::nullopt;
        second = *s;
        // Either "." or "," starts the fraction. Digits past the third add nothing once scale
        // reaches 0, so ".12345" gives 123 ms.
        if (skip(text, pos, u'.') || skip(text, pos, u',')) {
            int scale = 100;
            const qsizetype fractionStart = pos;
            while (pos < text.size() && text.at(pos) >= u'0' && text.at(pos) <= u'9') {
                msec += scale * (text.at(pos).unicode() - u'0');
                scale /= 10;
                ++pos;
            }
            // A separator with no digit after it is refused.
            if (pos == fractionStart) return std::nullopt;
        }
    }
    const QTime time(*hour, *minute, second, msec);
    // QTime rejects out-of-range fields such as hour 24 or minute 60, which digits alone accepts.
    if (!time.isValid()) return std::nullopt;
    return time;
}

// "Z", "+HH:MM", "+HHMM" or "+HH", as seconds east of UTC.
std::optional<int> parseZone(QStringView text, qsizetype& pos)
{
    if (skip(text, pos, u'Z') || skip(text, pos, u'z')) return 0;
    int sign = 0;
    if (skip(text, pos, u'+'))
        sign = 1;
    else if (skip(text, pos, u'-') || skip(text, pos, QChar(0x2212)))
        sign = -1;
    else
        return std::nullopt;
    const auto hours = digits(text, pos, 2);
    if (!hours || *hours > 23) return std::nullopt;
    int minutes = 0;
    // Minutes are read whenever characters remain, with the colon optional. So "+05" is 5 hours
    // while "+05:3" fails, and "-0130" gives -5400.
    if (pos < text.size()) {
        skip(text, pos, u':');
        const auto m = digits(text, pos, 2);
        if (!m || *m > 59) return std::nullopt;
        minutes = *m;
    }
    return sign * (*hours * 3600 + minutes * 60);
}

std::optional<qint64> integerArgument(bool hasArgument, QStringView argument, QString& error)
{
    // A missing or empty argument means an offset of zero, so today alone is the current day.
    if (!hasArgument || argument.isEmpty()) return 0;
    bool ok = false;
    const qint64 n = argument.toLongLong(&ok);
    // Offsets beyond a million units are refused, which keeps the later int casts and QDate
    // arithmetic in range.
    if (!ok || n < -kMaxDayOffset || n > kMaxDayOffset) {
        error = QStringLiteral("expected a whole number, not \"%1\"").arg(argument);
        return std::nullopt;
    }
    return n;
}

} // namespace

std::optional<QDateTime> parseIsoDateTime(QStringView text, const QDateTime& now)
{
    qsizetype pos = 0;
    const auto year = digits(text, pos, 4);
    if (!year || !skip(text, pos, u'-')) return std::nullopt;
    const auto month = digits(text, pos, 2);
    if (!month || !skip(text, pos, u'-')) return std::nullopt;
    const auto day = digits(text, pos, 2);
    // QDate alone range-checks month and day, so 2024-02-30 is refused here.
    const QDate date = day ? QDate(*year, *month, *day) : QDate();
    if (!date.isValid()) return std::nullopt;
    // A bare date means the start of that day in now's zone.
    if (pos == text.size()) return startOfDayLike(date, now);

    if (!skip(text, pos, u'T') && !skip(text, pos, u't') && !skip(text, pos, u' '))
        return std::nullopt;
    const auto time = parseTime(text, pos);
    if (!time) return std::nullopt;
    // Without a zone the time is read in now's zone; with one it becomes a fixed offset, and the
    // zone must end the text.
    if (pos == text.size()) return localLike(date, *time, now);

    const auto offset = parseZone(text, pos);
    if (!offset || pos != text.size()) return std::nullopt;
    return QDateTime(date, *time, Qt::OffsetFromUTC, *offset);
}

std::optional<double> resolveTime(QStringView function, bool hasArgument, QStringView argument,
                                  const QDateTime& now, QString& error)
{
    // Every function resolves against now, so an invalid now fails before the name is looked at.
    if (!now.isValid()) {
        error = QStringLiteral("no valid current time to resolve $time against");
        return std::nullopt;
    }

    if (function == u"iso") {
        // iso needs an argument; without one it fails with the same message as a malformed date.
        const auto t = hasArgument ? parseIsoDateTime(argument, now) : std::nullopt;
        if (!t || !t->isValid()) {
            error = QStringLiteral("expected an ISO 8601 date in $time.iso(…)");
            return std::nullopt;
        }
        return seconds(*t);
    }

    if (function == u"now") {
        double offset = 0;
        if (hasArgument && !argument.isEmpty()) {
            bool ok = false;
            offset = argument.toDouble(&ok);
            // now takes a fractional number of seconds bounded by a million days, e.g.
            // $time.now(-3600) is an hour ago.
            if (!ok || !qIsFinite(offset) || std::abs(offset) > kMaxDayOffset * 86400.0) {
                error = QStringLiteral("expected a number of seconds, not \"%1\"").arg(argument);
                return std::nullopt;
            }
        }
        return static_cast<double>(now.toMSecsSinceEpoch()) / 1000.0 + offset;
    }

    const QDate today = now.date();
    std::optional<QDate> day;
    // yesterday takes no argument; given one, it falls through to the unknown-function error.
    if (function == u"yesterday" && (!hasArgument || argument.isEmpty())) {
        day = today.addDays(-1);
    } else if (function == u"today" || function == u"this_week" || function == u"this_month" ||
               function == u"this_year") {
        const auto n = integerArgument(hasArgument, argument, error);
        if (!n) return std::nullopt;
        if (function == u"today") {
            day = today.addDays(*n);
        } else if (function == u"this_week") {
            // back is the number of days since the locale's first day of the week. A Wednesday (3)
            // gives 2 with weeks starting Monday (1) and 3 with weeks starting Sunday (7). n then
            // moves whole weeks.
            const int back = (today.dayOfWeek() - QLocale().firstDayOfWeek() + 7) % 7;
            day = today.addDays(7 * *n - back);
        } else if (function == u"this_month") {
            // Starting from the first of the month or year means addMonths never has to clip a
            // day: this_month(-1) on 31 March gives 1 February.
            day = QDate(today.year(), today.month(), 1).addMonths(static_cast<int>(*n));
        } else {
            day = QDate(today.year(), 1, 1).addYears(static_cast<int>(*n));
        }
    } else {
        error = QStringLiteral("unknown time function \"$time.%1\"").arg(function);
        return std::nullopt;
    }

    // An invalid day, or a start of day that seconds rejects, is reported as out of range.
    const auto t = day->isValid() ? seconds(startOfDayLike(*day, now)) : std::nullopt;
    if (!t) error = QStringLiteral("date out of range");
    return t;
}

} // namespace ovra::md
