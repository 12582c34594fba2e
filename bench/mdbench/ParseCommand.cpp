/*
 * Gives two ways into the typed-search parser. runParseCommand joins its words into one search and
 * prints the query string the parser builds, then each chip on its own line. runParseBench parses
 * long texts, each made by repeating one kind of word, and reports thread CPU time, wall time and
 * how many extensions each parse collected. Both return 2 for bad input before parsing anything.
 */
#include "ParseCommand.h"

#include "common/BenchOutput.h"

#include "library/NaturalSearch.h"

#include <QDateTime>

#include <cstdio>
#include <utility>

namespace ovra::bench {

namespace {
constexpr const char* kParseBench = "parse";
} // namespace

int runParseCommand(const Arguments& args)
{
    // With no text there is nothing to parse; 2 marks a usage error, the same code runParseBench
    // gives for an unknown flag.
    if (args.size() == 0) {
        std::fprintf(stderr, "usage: ovra-mdbench parse 'TEXT'\n");
        return 2;
    }
    // Unquoted words arrive as several arguments; they are one search.
    const ParsedQuery query =
        NaturalSearch::parse(args.words().join(u' '), QDateTime::currentDateTime(),
                             NaturalSearch::SearchCalendar::current());
    std::printf("%s\n", query.spotlightQuery().toUtf8().constData());
    for (const QString& chip : query.chips())
        std::printf("%s\n", chip.toUtf8().constData());
    return 0;
}

int runParseBench(const Arguments& args)
{
    if (const QString unknown = args.firstUnknown({"--words"}); !unknown.isEmpty()) {
        std::fprintf(stderr, "unknown argument: %s\n", qPrintable(unknown));
        return 2;
    }
    // With the default of 10,000, "png " repeated becomes a text of 40,000 characters.
    const long long words = args.integer(QStringLiteral("--words"), 10'000);
    // Each word repeated: a bare type, a type in the plural, a kind, a number
    // and a quoted phrase, each claimed by its own rule, and a plain word with
    // a quoted phrase.
    const std::pair<const char*, QString> shapes[] = {
        {"type_word", QStringLiteral("png ")},
        {"plural_type_word", QStringLiteral("jpgs ")},
        {"kind_word", QStringLiteral("pdf ")},
        {"number", QStringLiteral("1 ")},
        {"quoted_phrase", QStringLiteral("\"a\" ")},
        {"word_and_quoted_phrase", QStringLiteral("x \"a\" ")},
    };
    // The calendar and the clock are read once, outside the loop, so every shape is parsed against
    // the same moment and neither read falls inside a timed span.
    const NaturalSearch::SearchCalendar calendar = NaturalSearch::SearchCalendar::current();
    const QDateTime now = QDateTime::currentDateTime();
    report(kParseBench, QStringLiteral("load_average"), loadAverage(), "load");
    for (const auto& [name, word] : shapes) {
        const QString text = word.repeated(qsizetype(words));
        const double cpuBefore = threadCpuMs();
        Stopwatch watch;
        const ParsedQuery query = NaturalSearch::parse(text, now, calendar);
        const double wall = watch.elapsedMs();
        // For example "parse_type_word_10000_times", to which the _cpu_ms, _ms and _extensions
        // suffixes are added.
        const QString metric =
            QStringLiteral("parse_%1_%2_times").arg(QLatin1String(name)).arg(words);
        report(kParseBench, metric + QStringLiteral("_cpu_ms"), threadCpuMs() - cpuBefore, "ms");
        report(kParseBench, metric + QStringLiteral("_ms"), wall, "ms");
        // The count of extensions the parse collected is reported beside the times, as a figure of
        // what each text yielded.
        report(kParseBench, metric + QStringLiteral("_extensions"), double(query.extensions.size()),
               "count");
    }
    return 0;
}

} // namespace ovra::bench
