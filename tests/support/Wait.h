#pragma once

#include <QFuture>

#include <chrono>
#include <functional>

namespace ovra::test {

// How long a test waits for something to happen before it calls the program
// hung. The suite runs on busy machines with two cores, where a step that takes
// a millisecond alone can take many seconds; a wait ends the moment its
// condition holds, so a passing test never pays for this limit.
inline constexpr std::chrono::milliseconds kPatience{120000};

// Runs the event loop (when there is an application) until `holds` answers
// true; false only when the patience ran out first.
bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds patience = kPatience);

// A task's answer, once a pool thread has given it: a wait on the future
// itself (result(), waitForFinished()) would run a task still queued on the
// waiting thread, which a test of where the work runs must not have.
template <typename T> T answerOf(const QFuture<T>& future)
{
    eventually([&future] { return future.isFinished(); });
    return future.result();
}

} // namespace ovra::test
