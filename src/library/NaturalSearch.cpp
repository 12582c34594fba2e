/*
 * Turns typed search text into a ParsedQuery. Quoted phrases are taken out first and kept whole as
 * search terms; the rest is split into tokens, and Walk tries its rules in a fixed order at each
 * position, where the first rule that claims the token wins. Tokens that no rule claims become
 * terms after the phrases. Date rules work through CalendarMath in the calendar's time zone and
 * give up when a result would leave the years 1 to 9999, so the words stay terms instead. The
 * caller passes the present instant and the calendar, so one text always parses the same way for
 * the same inputs.
 */
#include "NaturalSearch.h"

#include "QueryVocabulary.h"
#include "SearchText.h"

#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

namespace ovra::NaturalSearch {

namespace {

// Dates the parser records stay within the years a query string can write with
// four digits. A count that would leave them ("last 999999999999 years") names
// no date, and its words stay search terms.
constexpr int kFirstWritableYear = 1;
constexpr int kLastWritableYear = 9999;
// Beyond this many units every result leaves the writable years anyway; the
// bound keeps the arithmetic below inside int and qint64.
constexpr qint64 kLargestUnitCount = 10'000'000;

// Byte counts: "large" and its kin set a lower bound of 100,000,000 bytes only when none is set
// yet, while "huge" always sets 1,000,000,000.
constexpr qint64 kBigSize = 100'000'000;
constexpr qint64 kHugeSize = 1'000'000'000;
// Upper bound for "small", "tiny" and "smallest"; an upper bound already set is kept.
constexpr qint64 kSmallSize = 1'000'000;
// "recent" and its kin reach this many days back from the present instant.
constexpr int kRecentDays = 14;

// A half-open span: start is included and end is not, since it is the start of the next day, week,
// month or year.
struct Interval {
    QDateTime start;
    QDateTime end;
};

// Calendar arithmetic in the search calendar's time zone: adding days keeps the
// wall-clock time across a change of daylight-saving time, adding months keeps
// the day of the month where it exists and takes the month's last day where not.
class CalendarMath {
public:
    // Keeps a reference, not a copy, so the calendar must outlive this object; in parse both live
    // for the one call.
    explicit CalendarMath(const SearchCalendar& calendar)
        : m_calendar(calendar)
    {
    }

    QDateTime local(const QDateTime& instant) const
    {
        return instant.toTimeZone(m_calendar.timeZone);
    }

    std::optional<QDateTime> startOfDay(QDate date) const
    {
        if (!date.isValid()) return std::nullopt;
        // QDate::startOfDay gives the first valid time of that day in the zone, which need not be
        // midnight where a daylight-saving change skips it.
        return writable(date.startOfDay(m_calendar.timeZone));
    }

    std::optional<QDateTime> adding(const QDateTime& date, DateUnit unit, qint64 count) const
    {
        // Checked before the int casts below, so 7 * count and the month and year counts stay in
        // range; for example, "last 20000000 days" names no date.
        if (count < -kLargestUnitCount || count > kLargestUnitCount) return std::nullopt;
        const QDateTime start = local(date);
        switch (unit) {
        // A negative count goes back: "last 3 weeks" reaches here as week with -3 and becomes
        // addDays(-21) from now.
        case DateUnit::day: return writable(start.addDays(count));
        case DateUnit::week: return writable(start.addDays(7 * count));
        case DateUnit::month: return writable(start.addMonths(static_cast<int>(count)));
        case DateUnit::year: return writable(start.addYears(static_cast<int>(count)));
        }
        // Reached only for a DateUnit value outside the four cases.
        return std::nullopt;
    }

    std::optional<QDateTime> subtracting(const QDateTime& date, DateUnit unit, qint64 count) const
    {
        // Checked before negating: the negation of the smallest qint64 overflows.
        if (count < -kLargestUnitCount || count > kLargestUnitCount) return std::nullopt;
        // count lies within ±10,000,000 here, so negating it is exact.
        return adding(date, unit, -count);
    }

    // The calendar day, week, month or year that contains `date`.
    std::optional<Interval> interval(DateUnit unit, const QDateTime& date) const
    {
        // Takes the calendar date of the instant in the search zone, so a late evening in UTC can
        // fall on the next local day.
        const QDate day = local(date).date();
        QDate first;
        QDate next;
        switch (unit) {
        case DateUnit::day:
            first = day;
            next = day.addDays(1);
            break;
        case DateUnit::week: {
            // Days back to the week's first day, counting Monday as 1 and Sunday as 7. With weeks
            // starting Monday, a Sunday gives (7 - 1 + 7) % 7 = 6. With weeks starting Sunday, a
            // Wednesday gives (3 - 7 + 7) % 7 = 3.
            const int back = (day.dayOfWeek() - int(m_calendar.firstDayOfWeek) + 7) % 7;
            first = day.addDays(-back);
            next = first.addDays(7);
            break;
        }
        case DateUnit::month:
            first = QDate(day.year(), day.month(), 1);
            next = first.addMonths(1);
            break;
        case DateUnit::year:
            first = QDate(day.year(), 1, 1);
            next = first.addYears(1);
            break;
        }
        // Both ends must be writable, so the year 9999 has no interval: its end, 1 January 10000,
        // is out of range, and the rule asking for it declines.
        auto start = startOfDay(first);
        auto end = startOfDay(next);
        if (!start || !end) return std::nullopt;
        return Interval{*start, *end};
    }

private:
    // Judges the year in UTC, so an instant that falls in year 9999 locally but in 10000 in UTC is
    // still refused.
    static std::optional<QDateTime> writable(const QDateTime& date)
    {
        if (!date.isValid()) return std::nullopt;
        const int year = date.toUTC().date().year();
        if (year < kFirstWritableYear || year > kLastWritableYear) return std::nullopt;
        return date;
    }

    // A reference to the calendar passed in, which must outlive this object.
    const SearchCalendar& m_calendar;
};

// Builds a label such as "3 " followed by the unit's name and "s". Only a count of exactly 1 goes
// without the "s", so 0 gets one too.
QString counted(qint64 count, DateUnit unit)
{
    return QString::number(count) + u' ' + unitName(unit) +
           (count == 1 ? QString() : QStringLiteral("s"));
}

// Exact, case-sensitive comparison with each listed word.
bool isOneOf(const QString& word, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        if (word == QLatin1String(w)) return true;
    return false;
}

// A numeral outside the Basic Multilingual Plane takes a surrogate pair, so the pair is decoded
// before testing. QChar::isNumber accepts any Unicode number character, not just the ASCII digits.
bool startsWithNumeral(const QString& token)
{
    if (token.isEmpty()) return false;
    const QChar first = token.front();
    if (first.isHighSurrogate() && token.size() > 1)
        return QChar::isNumber(QChar::surrogateToUcs4(first, token.at(1)));
    return first.isNumber();
}

// Takes the quoted phrases out of the text, in order, and leaves the rest: the
// text on the two sides of a phrase joins directly, so a"b"c leaves "ac". One
// pass: the text is read on from each phrase's end, never again from its start.
QString takeQuotedPhrases(QStringView text, QStringList& phrases)
{
    // An unmatched quote ends the search, and the quote and what follows it stay in the text:
    // a"b"c"d gives the phrase b and leaves ac"d.
    QString rest;
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = text.indexOf(u'"', from);
        if (open < 0) break;
        const qsizetype close = text.indexOf(u'"', open + 1);
        if (close < 0) break;
        rest += text.sliced(from, open - from);
        const QString phrase = trimmedSearchText(text.sliced(open + 1, close - open - 1));
        // Phrases that are empty after trimming, such as "", are dropped and only their quotes
        // disappear.
        if (!phrase.isEmpty()) phrases << phrase;
        from = close + 1;
    }
    rest += text.sliced(from);
    return rest;
}

// One walk over the tokens. Each rule either claims the token at the position
// (and maybe some after it), moving the position past what it used, or leaves
// it to the next rule.
class Walk {
public:
    // m_math is declared before m_currentYear, so it is built first and the year can be read
    // through it; reordering those members would break this.
    Walk(QStringView text, const QDateTime& now, const SearchCalendar& calendar)
        : m_now(now)
        , m_calendar(calendar)
        , m_math(calendar)
        , m_currentYear(m_math.local(now).date().year())
    {
        // raw keeps the trimmed text with its quotes still in it, and ParsedQuery searches it
        // whole as a fallback.
        m_query.raw = trimmedSearchText(text);
        QStringList phrases;
        m_tokens = tokenize(takeQuotedPhrases(m_query.raw, phrases));
        // Phrases go into terms first; unclaimed words are appended after them once the walk ends.
        m_query.terms = phrases;
    }

    ParsedQuery run()
    {
        using Rule = bool (Walk::*)();
        // The order decides ties. The size comparisons come before bareSize, so in "over 2 gb" the
        // word "over" gives the bound. monthName comes before yearNumber, so "may 2024" takes both
        // tokens. stopword comes last, so it drops only what no other rule wanted.
        static constexpr std::array<Rule, 18> rules{
            &Walk::comparisonWithSize, &Walk::atLeast,    &Walk::bareSize,
            &Walk::sizeAdjective,      &Walk::fixedDate,  &Walk::relativePeriod,
            &Walk::unitsAgo,           &Walk::olderThan,  &Walk::monthName,
            &Walk::yearNumber,         &Walk::folderWord, &Walk::kindWord,
            &Walk::bareExtension,      &Walk::cameraWord, &Walk::drive,
            &Walk::sourceKeyword,      &Walk::webDomain,  &Walk::stopword,
        };
        // Each claiming rule moves m_i past the tokens it used; an unclaimed token is kept and
        // skipped. Either way the position moves on.
        while (m_i < m_tokens.size()) {
            bool claimed = false;
            for (const Rule rule : rules) {
                if ((this->*rule)()) {
                    claimed = true;
                    break;
                }
            }
            if (!claimed) {
                m_unclaimed << token(m_i);
                ++m_i;
            }
        }
        m_query.terms << m_unclaimed;
        return m_query;
    }

private:
    // The token at a position; a null string past either end.
    QString token(qsizetype at) const
    {
        // The null string equals no vocabulary word, so rules can look one or two tokens ahead
        // without checking bounds.
        return at >= 0 && at < m_tokens.size() ? m_tokens.at(at) : QString();
    }
    QString t() const { return token(m_i); }
    QString prev() const { return token(m_i - 1); }

    // Returns true so that a rule can end with return claim(n).
    bool claim(qsizetype count)
    {
        m_i += count;
        return true;
    }

    // The token before the date decides its meaning, whether or not a rule claimed that token. For
    // "since yesterday", after is the start of yesterday, before is left as it was, and the label
    // is "Since Yesterday". For "before 2020", before is 1 January 2020 and end is ignored.
    void setRange(const QDateTime& start, const std::optional<QDateTime>& end, const QString& label)
    {
        const QString before = prev();
        if (isOneOf(before, {"since", "after"})) {
            m_query.after = start;
            m_query.dateLabel = QStringLiteral("Since ") + label;
        } else if (before == QLatin1String("before")) {
            m_query.before = start;
            m_query.dateLabel = QStringLiteral("Before ") + label;
        } else {
            m_query.after = start;
            m_query.before = end;
            m_query.dateLabel = label;
        }
    }

    void setSize(Bound bound, qint64 bytes)
    {
        (bound == Bound::atLeast ? m_query.minSize : m_query.maxSize) = bytes;
    }

    // "over 2 gb", "smaller than 5mb", "> 10mb".
    bool comparisonWithSize()
    {
        const auto bound = comparator(t());
        if (!bound) return false;
        // "than" is optional: for "smaller than 5mb" the size is read from two tokens on, and for
        // "> 10mb" from the next one.
        const qsizetype at = token(m_i + 1) == QLatin1String("than") ? m_i + 2 : m_i + 1;
        const auto reading = size(at, m_tokens);
        if (!reading) return false;
        setSize(*bound, reading->bytes);
        // Moves past the comparator, the optional "than" and every token the size reading used.
        m_i = at + reading->tokenCount;
        return true;
    }

    bool atLeast()
    {
        // Claims "at", "least" and the size tokens, setting only the lower bound.
        if (t() != QLatin1String("at") || token(m_i + 1) != QLatin1String("least")) return false;
        const auto reading = size(m_i + 2, m_tokens);
        if (!reading) return false;
        m_query.minSize = reading->bytes;
        return claim(2 + reading->tokenCount);
    }

    // A size on its own ("500kb") is a lower bound.
    bool bareSize()
    {
        const auto reading = size(m_i, m_tokens);
        // The text has to start with a numeral and the tokens used have to contain a letter. So
        // "500kb" is a size, while a bare "2024" is left for the date rules.
        if (!reading || !startsWithNumeral(t())) return false;
        const QString used = m_tokens.mid(m_i, reading->tokenCount).join(QString());
        if (std::none_of(used.begin(), used.end(), [](QChar c) { return c.isLetter(); }))
            return false;
        m_query.minSize = reading->bytes;
        return claim(reading->tokenCount);
    }

    // Only "huge" overwrites an existing lower bound; "large" and "small" keep any bound set
    // earlier in the text.
    bool sizeAdjective()
    {
        const QString word = t();
        if (isOneOf(word, {"large", "big", "biggest", "largest", "heavy"})) {
            if (!m_query.minSize) m_query.minSize = kBigSize;
            return claim(1);
        }
        if (isOneOf(word, {"huge", "massive", "enormous"})) {
            m_query.minSize = kHugeSize;
            return claim(1);
        }
        if (isOneOf(word, {"small", "tiny", "smallest"})) {
            if (!m_query.maxSize) m_query.maxSize = kSmallSize;
            return claim(1);
        }
        return false;
    }

    bool fixedDate()
    {
        const QString word = t();
        if (word == QLatin1String("today")) {
            const auto today = m_math.interval(DateUnit::day, m_now);
            if (!today) return false;
            // "Today" has no end, so it covers everything from the start of today onward.
            setRange(today->start, std::nullopt, QStringLiteral("Today"));
            return claim(1);
        }
        if (word == QLatin1String("yesterday")) {
            const auto today = m_math.interval(DateUnit::day, m_now);
            const auto yesterday =
                today ? m_math.adding(today->start, DateUnit::day, -1) : std::nullopt;
            if (!yesterday) return false;
            // Yesterday is [start of yesterday, start of today).
            setRange(*yesterday, today->start, QStringLiteral("Yesterday"));
            return claim(1);
        }
        if (isOneOf(word, {"recent", "recently", "latest", "new", "newest"})) {
            // From the present instant, not from the start of today.
            const auto after = m_math.adding(m_now, DateUnit::day, -kRecentDays);
            if (!after) return false;
            m_query.after = after;
            m_query.dateLabel = QStringLiteral("Recent");
            return claim(1);
        }
        return false;
    }

    // "this week", "last month", "past year", "last 3 weeks".
    bool relativePeriod()
    {
        const QString word = t();
        // A word of these four that is the last token is left unclaimed.
        if (!isOneOf(word, {"this", "last", "past", "previous"}) || m_i + 1 >= m_tokens.size())
            return false;

        // The counted form is tried first for all four words, so "this 3 weeks" means the same as
        // "last 3 weeks": a rolling span back from now.
        const auto count = integer(token(m_i + 1));
        const auto countedUnit = dateUnit(token(m_i + 2));
        if (count && countedUnit) {
            const auto after = m_math.subtracting(m_now, *countedUnit, *count);
            if (!after) return false;
            m_query.after = after;
            m_query.dateLabel = QStringLiteral("Past ") + counted(*count, *countedUnit);
            return claim(3);
        }

        const auto unit = dateUnit(token(m_i + 1));
        if (!unit) return false;
        const QString name = unitName(*unit);
        if (word == QLatin1String("this")) {
            // "this week" runs from the current calendar week's start with no end.
            const auto current = m_math.interval(*unit, m_now);
            if (!current) return false;
            setRange(current->start, std::nullopt, QStringLiteral("This ") + name);
        } else if (word == QLatin1String("past")) {
            // "past" is rolling: "past month" reaches exactly one month back from now, not to the
            // start of a calendar month.
            const auto after = m_math.subtracting(m_now, *unit, 1);
            if (!after) return false;
            m_query.after = after;
            m_query.dateLabel = QStringLiteral("Past ") + name;
        } else {
            // "last" and "previous" mean the whole previous calendar unit, ending where the
            // current one starts.
            const auto current = m_math.interval(*unit, m_now);
            const auto previous =
                current ? m_math.subtracting(current->start, *unit, 1) : std::nullopt;
            if (!previous) return false;
            setRange(*previous, current->start, QStringLiteral("Last ") + name);
        }
        return claim(2);
    }

    // "3 days ago" is that whole day; "2 weeks ago" the calendar week 14 days back.
    bool unitsAgo()
    {
        const auto count = integer(t());
        const auto unit = dateUnit(token(m_i + 1));
        if (!count || !unit || token(m_i + 2) != QLatin1String("ago")) return false;
        // Steps back from now, then widens to the whole calendar unit that contains that moment.
        const auto moment = m_math.subtracting(m_now, *unit, *count);
        const auto range = moment ? m_math.interval(*unit, *moment) : std::nullopt;
        if (!range) return false;
        m_query.after = range->start;
        m_query.before = range->end;
        m_query.dateLabel = counted(*count, *unit) + QStringLiteral(" ago");
        return claim(3);
    }

    // "older than 2 weeks", "older than a year", "older than month".
    bool olderThan()
    {
        if (t() != QLatin1String("older") || token(m_i + 1) != QLatin1String("than")) return false;
        // Without a number the count is 1. An "a" or "an" is skipped, so "older than a year" and
        // "older than year" mean the same.
        qint64 count = 1;
        qsizetype unitAt = m_i + 2;
        if (const auto number = integer(token(m_i + 2))) {
            count = *number;
            unitAt = m_i + 3;
        } else if (isOneOf(token(m_i + 2), {"a", "an"})) {
            unitAt = m_i + 3;
        }
        const auto unit = dateUnit(token(unitAt));
        if (!unit) return false;
        // Only an upper bound: with "older than 2 weeks" the file must predate the instant 14 days
        // before now.
        const auto before = m_math.subtracting(m_now, *unit, count);
        if (!before) return false;
        m_query.before = before;
        m_query.dateLabel = QStringLiteral("Older than ") + counted(count, *unit);
        m_i = unitAt + 1;
        return true;
    }

    bool monthName()
    {
        const QString word = t();
        const auto found = months().constFind(word);
        if (found == months().constEnd()) return false;
        const int month = *found;
        // A year right after the month is taken with it, as in "march 2023".
        const auto namedYear = year(token(m_i + 1), m_currentYear);
        // "may" is a month only where nothing else could be meant.
        if (word == QLatin1String("may") && !namedYear &&
            !isOneOf(prev(), {"in", "from", "since", "before", "during"}))
            return false;

        // The label uses the calendar locale's long month name, whatever language the typed word
        // was in.
        const QString name = m_calendar.locale.monthName(month, QLocale::LongFormat);
        int yearOfMonth = 0;
        QString label;
        qsizetype used = 1;
        if (namedYear) {
            yearOfMonth = *namedYear;
            label = name + u' ' + QString::number(*namedYear);
            used = 2;
        } else {
            // A month still ahead this year means last year's.
            const QDate today = m_math.local(m_now).date();
            // In March, "november" means November of last year, since 3 < 11, and "march" means
            // this March.
            yearOfMonth = today.year() - (today.month() < month ? 1 : 0);
            label = name;
        }
        // The range runs from the month's first day to one month later, half-open.
        const auto start = m_math.startOfDay(QDate(yearOfMonth, month, 1));
        const auto end = start ? m_math.adding(*start, DateUnit::month, 1) : std::nullopt;
        if (!end) return false;
        setRange(*start, end, label);
        return claim(used);
    }

    bool yearNumber()
    {
        const auto named = year(t(), m_currentYear);
        if (!named) return false;
        // Covers [1 January, 1 January of the next year). For 9999 the end is out of range, the
        // rule declines, and the number stays a term.
        const auto start = m_math.startOfDay(QDate(*named, 1, 1));
        const auto end = start ? m_math.adding(*start, DateUnit::year, 1) : std::nullopt;
        if (!end) return false;
        setRange(*start, end, QString::number(*named));
        return claim(1);
    }

    bool folderWord()
    {
        const QString word = t();
        const auto found = folders().constFind(word);
        if (found == folders().constEnd()) return false;
        // Most folder words need a preceding "in", "on", "from" or "inside"; "desktop" and
        // "downloads" stand on their own.
        if (!isOneOf(prev(), {"in", "on", "from", "inside"}) &&
            !isOneOf(word, {"desktop", "downloads"}))
            return false;
        const std::optional<Location> location = Location::standard(*found);
        // iCloud Drive yields nothing while its folder is missing, and the word then falls to
        // later rules.
        if (!location) return false;
        m_query.folder = location;
        return claim(1);
    }

    bool kindWord()
    {
        const auto found = kinds().constFind(t());
        if (found == kinds().constEnd()) return false;
        // The screenshot flag, once set, stays set for the rest of the walk.
        if (found->screenshots) m_query.screenshotsOnly = true;
        // Category and extensions exclude each other, so the later kind word wins. Its label
        // replaces any earlier one.
        if (found->category) {
            m_query.category = found->category;
            m_query.extensions.clear();
        }
        if (!found->extensions.isEmpty()) {
            m_query.extensions = found->extensions;
            m_query.category.reset();
        }
        m_query.kindLabel = found->label;
        return claim(1);
    }

    bool bareExtension()
    {
        const QString word = t();
        // The word is tried as written first, then without a final "s", so "pngs" finds "png".
        const QString singular = word.endsWith(u's') ? word.chopped(1) : word;
        QString extension;
        if (bareExtensions().contains(word))
            extension = word;
        else if (bareExtensions().contains(singular))
            extension = singular;
        else
            return false;

        addExtension(extension);
        // jpg also matches jpeg files, but jpeg is left out of the label: "jpg png" shows as "JPG,
        // PNG".
        if (extension == QLatin1String("jpg")) addExtension(QStringLiteral("jpeg"));
        m_query.category.reset();
        QStringList shown;
        for (const QString& e : std::as_const(m_query.extensions))
            if (e != QLatin1String("jpeg")) shown << e.toUpper();
        m_query.kindLabel = shown.join(QStringLiteral(", "));
        return claim(1);
    }

    // Each extension once: a word said again adds nothing, so the list (and the
    // label made from it at every type word) stays as short as the vocabulary.
    void addExtension(const QString& extension)
    {
        if (!m_query.extensions.contains(extension)) m_query.extensions << extension;
    }

    bool cameraWord()
    {
        const QString word = t();
        if (!cameras().contains(word)) return false;
        // "fuji" is stored under the longer make name.
        m_query.camera = word == QLatin1String("fuji") ? QStringLiteral("fujifilm") : word;
        return claim(1);
    }

    // "google drive", "from drive".
    bool drive()
    {
        if (t() != QLatin1String("drive") || !isOneOf(prev(), {"google", "from", "in", "on"}))
            return false;
        m_query.source = DownloadSources::named(QStringLiteral("Google Drive"));
        // Takes a "google" left as a term just before back out, so that "google drive" does not
        // also search for the word "google".
        if (!m_unclaimed.isEmpty() && m_unclaimed.last() == QLatin1String("google"))
            m_unclaimed.removeLast();
        return claim(1);
    }

    bool sourceKeyword()
    {
        auto source = DownloadSources::forKeyword(t());
        if (!source) return false;
        m_query.source = std::move(source);
        return claim(1);
    }

    // "from bbc.co.uk": a site by its host name. "from photo.png" is a file name.
    bool webDomain()
    {
        const QString word = t();
        // Needs "from" before it and at least two non-empty parts split by dots.
        if (prev() != QLatin1String("from") || !word.contains(u'.')) return false;
        const QStringList parts = word.split(u'.', Qt::SkipEmptyParts);
        if (parts.size() < 2) return false;
        const QString& last = parts.last();
        // The last part must be two or more letters and not a known file extension, so "from
        // photo.png" is left alone.
        if (last.size() < 2 ||
            !std::all_of(last.begin(), last.end(), [](QChar c) { return c.isLetter(); }) ||
            bareExtensions().contains(last))
            return false;
        // The source is named after the registrable domain of the host, not the full host, with a
        // globe symbol.
        const QString domain = DownloadSources::registrableDomain(word);
        m_query.source =
            DownloadSource{domain, QStringLiteral("globe"), {domain}, {}, std::nullopt};
        return claim(1);
    }

    bool stopword()
    {
        // A stopword is dropped: it becomes neither a term nor a filter.
        if (!stopwords().contains(t())) return false;
        return claim(1);
    }

    const QDateTime m_now;
    const SearchCalendar& m_calendar;
    const CalendarMath m_math;
    const int m_currentYear;
    ParsedQuery m_query;
    QStringList m_tokens;
    // Kept apart from m_query.terms so that drive() can take back a word, and appended once the
    // walk ends.
    QStringList m_unclaimed;
    qsizetype m_i = 0;
};

} // namespace

// System time zone, the system locale's first day of the week, and that locale for month names.
SearchCalendar SearchCalendar::current()
{
    const QLocale locale = QLocale::system();
    return SearchCalendar{QTimeZone::systemTimeZone(), locale.firstDayOfWeek(), locale};
}

ParsedQuery parse(QStringView text, const QDateTime& now, const SearchCalendar& calendar)
{
    // A fresh Walk for each call, so no state carries over from one parse to the next.
    return Walk(text, now, calendar).run();
}

} // namespace ovra::NaturalSearch
