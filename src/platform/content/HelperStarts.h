#pragma once

#include <functional>

namespace ovra::content {

// Whether the system lets the app start its helpers. Under a limit on the
// user's processes (prlimit --nproc) it refuses the fork, and every reader
// would try again at each file and say so each time. Instead the first refusal
// is said once, a start is tried again only once a back-off has passed
// (doubling, capped), and the window shows that reading waits, until a start
// succeeds. A file asked of no helper is no failure of the file: its reader
// stores nothing and asks again later.
namespace HelperStarts {

// Whether a start may be tried now: always, unless the last was refused and
// its back-off has not passed. Lets one asker through when it has.
bool mayTry();
// The system refused a start (`error` is the errno of the fork, or of the
// thread that forks); `program` names the helper.
void refused(const char* program, int error);
// A helper's process was made: starts are no longer refused.
void started();
// Whether the last start was refused.
bool areRefused();
// Runs `handler` after every change of areRefused, on the thread that made it.
void addChangeHandler(std::function<void()> handler);

} // namespace HelperStarts

} // namespace ovra::content
