#pragma once

namespace ovra::extract {

// Built with a sanitizer: its shadow memory takes terabytes of address space,
// and its reports read the program's own files.
#if defined(OVRA_SANITIZE) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Confines this process for good, before it reads anything the app sends:
// only standard input, output and error stay open, `prepare` runs (what needs
// a right the sandbox takes away), then no new privileges, a file system rule
// set (reading where the libraries' own files lie, no folder of the user's,
// writing nowhere: the app hands over each file it asks about) and a
// system-call filter that refuses every change to files, the network,
// programs and other processes.
// What the kernel does not offer is left out, with one log line. False when a
// part the kernel offers could not be put in place: the helper must not read
// a file without it.
bool enterSandbox(void (*prepare)() = nullptr);

// Test-only: tries, inside the sandbox, what `attempt` names ("create PATH",
// "write PATH", "write-fd FD", "truncate-fd FD", "seek-fd FD", "clear-append-fd
// FD", "remove PATH", "read PATH", "connect PORT", "exec PATH", "kill-app"),
// says on standard output "refused" or "done", and gives the
// process's exit status. A call the filter does not know ends the process
// instead.
int tryToEscape(const char* attempt);

} // namespace ovra::extract
