#pragma once

#include <functional>
#include <future>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace ovra::threads {

// A thread the system will not give (a limit on the user's processes, no
// memory for a stack) is the failure of the one feature that wanted it, never
// the end of the app: each thread of the app's own is started through here,
// which logs what goes without it and lets the caller do without.

// Whether a refused start is logged here, or by a caller that says it once.
enum class Refusal { said, unsaid };

// Starts `run` on a thread of its own; nothing when none can be made, and a
// log line that names `what` wanted it, why it has none and what the app does
// `without` it.
std::optional<std::thread> start(const char* what, const char* without, std::function<void()> run,
                                 Refusal refusal = Refusal::said);

// Whether a start is refused for a test (RefuseForTest).
bool isRefused();
// Logs that `what` has no thread of its own, why, and what is done without.
void logNoThread(const char* what, const char* why, const char* without);

// Runs `fn` on a thread of its own and answers its future, which waits for the
// thread when it goes, as std::async's does. With no thread to be had, `fn`
// runs when its answer is first asked for, on the asking thread.
template <typename Fn>
std::future<std::invoke_result_t<Fn&>> async(const char* what, const char* without, Fn fn)
{
    if (isRefused()) {
        logNoThread(what, "refused for a test", without);
    } else {
        try {
            return std::async(std::launch::async, fn);
        } catch (const std::system_error& error) {
            logNoThread(what, error.what(), without);
        }
    }
    return std::async(std::launch::deferred, std::move(fn));
}

// While one lives, every start in this process is refused, as under a limit on
// the user's processes (prlimit --nproc): the seam of the tests of what the app
// does without a thread.
class RefuseForTest {
public:
    RefuseForTest();
    ~RefuseForTest();
    // How many starts were refused while it lived.
    int refusals() const;
    RefuseForTest(const RefuseForTest&) = delete;
    RefuseForTest& operator=(const RefuseForTest&) = delete;

private:
    int m_refusedBefore;
};

} // namespace ovra::threads
