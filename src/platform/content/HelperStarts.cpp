#include "HelperStarts.h"

#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace ovra::content::HelperStarts {
namespace {

Q_LOGGING_CATEGORY(lcStarts, "ovra.helpers")

using Clock = std::chrono::steady_clock;
// A limit on processes lifts when other programs end, which may take moments
// or an hour: tries come quickly at first and then seldom.
constexpr Clock::duration kFirstBackOff = std::chrono::seconds(1);
constexpr Clock::duration kLongestBackOff = std::chrono::seconds(32);

struct State {
    std::mutex mutex;
    bool isRefused = false;
    Clock::duration backOff = kFirstBackOff;
    Clock::time_point nextTry{};
    std::vector<std::function<void()>> handlers;
};

State& state()
{
    // Never destroyed: helpers may be asked for while static objects go.
    static auto* const shared = new State;
    return *shared;
}

void tellHandlers(State& s)
{
    std::vector<std::function<void()>> handlers;
    {
        const std::lock_guard lock(s.mutex);
        handlers = s.handlers;
    }
    for (const std::function<void()>& handler : handlers)
        handler();
}

} // namespace

bool mayTry()
{
    State& s = state();
    const std::lock_guard lock(s.mutex);
    if (!s.isRefused) return true;
    const Clock::time_point now = Clock::now();
    if (now < s.nextTry) return false;
    // The others wait for this one's answer, another back-off at most.
    s.nextTry = now + s.backOff;
    return true;
}

void refused(const char* program, int error)
{
    State& s = state();
    bool isNew = false;
    {
        const std::lock_guard lock(s.mutex);
        isNew = !std::exchange(s.isRefused, true);
        s.backOff = isNew ? kFirstBackOff : std::min(s.backOff * 2, kLongestBackOff);
        s.nextTry = Clock::now() + s.backOff;
    }
    if (!isNew) return;
    qCWarning(lcStarts,
              "cannot start %s: %s; the reading of files waits, and starting is tried again "
              "from time to time",
              program, std::strerror(error));
    tellHandlers(s);
}

void started()
{
    State& s = state();
    {
        const std::lock_guard lock(s.mutex);
        if (!std::exchange(s.isRefused, false)) return;
        s.backOff = kFirstBackOff;
    }
    tellHandlers(s);
}

bool areRefused()
{
    State& s = state();
    const std::lock_guard lock(s.mutex);
    return s.isRefused;
}

void addChangeHandler(std::function<void()> handler)
{
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.handlers.push_back(std::move(handler));
}

} // namespace ovra::content::HelperStarts
