/*
 * Starts the app's own threads through one gate that a test can close. While any RefuseForTest
 * lives, the shared count of refusers makes each start fail and adds to a process-wide tally. A
 * start the system refuses with std::system_error also yields nothing. Either way, the log line is
 * written here only when the caller asked for Refusal::said.
 */
#include "Threads.h"

#include <QLoggingCategory>

#include <atomic>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace ovra::threads {
namespace {

Q_LOGGING_CATEGORY(lcThreads, "ovra.threads")

std::atomic<int> refusers{0};
std::atomic<int> refusedStarts{0};

} // namespace

bool isRefused()
{
    return refusers.load() > 0;
}

void logNoThread(const char* what, const char* why, const char* without)
{
    qCWarning(lcThreads, "No thread could be made for %s (%s); %s", what, why, without);
}

std::optional<std::thread> start(const char* what, const char* without, std::function<void()> run,
                                 Refusal refusal)
{
    if (isRefused()) {
        ++refusedStarts;
        if (refusal == Refusal::said) logNoThread(what, "refused for a test", without);
        return std::nullopt;
    }
    try {
        return std::thread(std::move(run));
    } catch (const std::system_error& error) {
        if (refusal == Refusal::said) logNoThread(what, error.what(), without);
        return std::nullopt;
    }
}

RefuseForTest::RefuseForTest()
    : m_refusedBefore(refusedStarts.load())
{
    ++refusers;
}

int RefuseForTest::refusals() const
{
    // The difference from the tally taken at construction, so refusals seen by a second
    // RefuseForTest alive at the same time count here too.
    return refusedStarts.load() - m_refusedBefore;
}

RefuseForTest::~RefuseForTest()
{
    --refusers;
}

} // namespace ovra::threads
