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

std::atomic<int> refusals{0};

} // namespace

bool isRefused()
{
    return refusals.load() > 0;
}

void logNoThread(const char* what, const char* why, const char* without)
{
    qCWarning(lcThreads, "No thread could be made for %s (%s); %s", what, why, without);
}

std::optional<std::thread> start(const char* what, const char* without, std::function<void()> run)
{
    if (isRefused()) {
        logNoThread(what, "refused for a test", without);
        return std::nullopt;
    }
    try {
        return std::thread(std::move(run));
    } catch (const std::system_error& error) {
        logNoThread(what, error.what(), without);
        return std::nullopt;
    }
}

RefuseForTest::RefuseForTest()
{
    ++refusals;
}

RefuseForTest::~RefuseForTest()
{
    --refusals;
}

} // namespace ovra::threads
