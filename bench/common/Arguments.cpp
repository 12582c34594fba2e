/*
 * Reads named values from a benchmark's command-line words and sends the first word to a matching
 * subcommand. runSubcommand removes the subcommand name and passes the remaining words to that
 * subcommand's run function. text, integer and number each take the word after the last occurrence
 * of a name, or return the fallback.
 */
#include "Arguments.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace ovra::bench {

Arguments::Arguments(QStringList words)
    : m_words(std::move(words))
{
}

// The last occurrence wins: for {"--files", "10", "--files", "20"} the index of "20" is returned.
// A name that is the final word has no value and gives -1, so has() is false for it too.
qsizetype Arguments::valueIndex(const QString& name) const
{
    const qsizetype at = m_words.lastIndexOf(name);
    return at >= 0 && at + 1 < m_words.size() ? at + 1 : -1;
}

bool Arguments::has(const QString& name) const
{
    return valueIndex(name) >= 0;
}

QString Arguments::text(const QString& name, const QString& fallback) const
{
    const qsizetype at = valueIndex(name);
    return at >= 0 ? m_words[at] : fallback;
}

long long Arguments::integer(const QString& name, long long fallback) const
{
    const qsizetype at = valueIndex(name);
    // A word that is not a number gives 0 from toLongLong, not the fallback.
    return at >= 0 ? m_words[at].toLongLong() : fallback;
}

double Arguments::number(const QString& name, double fallback) const
{
    const qsizetype at = valueIndex(name);
    return at >= 0 ? m_words[at].toDouble() : fallback;
}

QString Arguments::firstUnknown(std::initializer_list<const char*> options,
                                std::initializer_list<const char*> flags) const
{
    const auto named = [](std::initializer_list<const char*> names, const QString& word) {
        return std::any_of(names.begin(), names.end(),
                           [&](const char* name) { return word == QLatin1String(name); });
    };
    // Each option skips the word after it, and the first word that is neither an option nor a flag
    // is returned: for {"--dir", "x", "--oops"} the answer is "--oops". An option that is the very
    // last word is returned unless it is also a flag.
    for (qsizetype i = 0; i < m_words.size(); ++i) {
        if (named(options, m_words[i]) && i + 1 < m_words.size())
            ++i;
        else if (!named(flags, m_words[i]))
            return m_words[i];
    }
    return {};
}

int runSubcommand(const char* program, const std::vector<Subcommand>& subcommands,
                  QStringList words)
{
    // With no words or an unknown name, the usage lists each subcommand whose summary is
    // non-empty, with names padded to the longest one. The function then returns 2.
    const QString name = words.isEmpty() ? QString() : words.takeFirst();
    for (const Subcommand& subcommand : subcommands) {
        if (name == QLatin1String(subcommand.name)) return subcommand.run(Arguments(words));
    }
    int width = 0;
    for (const Subcommand& subcommand : subcommands)
        width = std::max(width, int(std::strlen(subcommand.name)));
    std::fprintf(stderr, "usage: %s <subcommand> [options]\n", program);
    for (const Subcommand& subcommand : subcommands) {
        if (*subcommand.summary)
            std::fprintf(stderr, "  %-*s %s\n", width, subcommand.name, subcommand.summary);
    }
    return 2;
}

} // namespace ovra::bench
