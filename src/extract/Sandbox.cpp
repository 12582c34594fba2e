#include "Sandbox.h"

#include <QtGlobal>

#include <seccomp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ovra::extract {
namespace {

// A part of the sandbox: in place, not offered by this kernel, or failed
// through a fault of ours.
enum class Part { Loaded, Missing, Failed };

// Folders where the user's own files lie, which no rule grants even when the
// environment names one for a library: the helper reads the user's files only
// through the descriptors the app hands it.
bool isTheUsers(std::string_view folder)
{
    const auto isWithin = [folder](std::string_view place) {
        while (place.size() > 1 && place.ends_with('/'))
            place.remove_suffix(1);
        return !place.empty() && folder.starts_with(place) &&
               (folder.size() == place.size() || folder[place.size()] == '/' || place == "/");
    };
    const char* home = std::getenv("HOME");
    if (home && isWithin(home)) return true;
    for (const std::string_view place :
         {"/tmp", "/var/tmp", "/media", "/mnt", "/run", "/home", "/srv", "/root"})
        if (isWithin(place)) return true;
    return false;
}

// Where the helper may read: the system's files its libraries read as they go
// (plugins, fonts, language data, the loader's cache, the processor count),
// and no folder of the user's: the app opens each file it asks about and hands
// it over.
std::vector<std::string> readableFolders()
{
    std::vector<std::string> folders = {"/usr",
                                        "/lib",
                                        "/lib64",
                                        "/lib32",
                                        "/libx32",
                                        "/etc",
                                        "/var/cache/fontconfig",
                                        "/proc/self",
                                        "/sys/devices/system/cpu",
                                        "/dev/null",
                                        "/dev/zero",
                                        "/dev/urandom",
                                        "/dev/random"};
    // A sanitizer's report reads the program to name where it went wrong.
    if (kSanitized) {
        char program[4096];
        const ssize_t size = ::readlink("/proc/self/exe", program, sizeof program - 1);
        if (size > 0) {
            const std::string_view path(program, std::size_t(size));
            folders.emplace_back(path.substr(0, path.rfind('/')));
        }
    }
    // Each of these may name system folders elsewhere, which the libraries then read.
    for (const char* variable : {"TESSDATA_PREFIX", "QT_PLUGIN_PATH", "XDG_DATA_DIRS",
                                 "FONTCONFIG_PATH", "POPPLER_DATADIR"}) {
        const char* value = std::getenv(variable);
        if (!value) continue;
        for (std::string_view rest = value; !rest.empty();) {
            const std::size_t end = std::min(rest.find(':'), rest.size());
            const std::string_view folder = rest.substr(0, end);
            if (folder.starts_with('/') && !isTheUsers(folder)) folders.emplace_back(folder);
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
    }
    return folders;
}

// Landlock, through the system calls themselves: the C library has no
// wrappers, and an older system's headers lack what a newer kernel offers.
namespace landlock {

#ifndef SYS_landlock_create_ruleset
constexpr long SYS_landlock_create_ruleset = 444;
constexpr long SYS_landlock_add_rule = 445;
constexpr long SYS_landlock_restrict_self = 446;
#endif

struct RulesetAttr {
    std::uint64_t handledFs = 0;
    std::uint64_t handledNet = 0; // from version 4
    std::uint64_t scoped = 0;     // from version 6
};

struct [[gnu::packed]] PathBeneathAttr {
    std::uint64_t allowed = 0;
    std::int32_t parentFd = -1;
};

constexpr std::uint32_t kAskVersion = 1U << 0;
constexpr int kRulePathBeneath = 1;
constexpr std::uint64_t kReadFile = 1U << 2;
constexpr std::uint64_t kReadDir = 1U << 3;
// Every right on files a version knows: handled, and so refused where no rule
// grants it (executing, writing, making and removing, linking elsewhere,
// truncating, a device's requests).
constexpr std::uint64_t fileRightsOf(int version)
{
    const int rights = version >= 5 ? 16 : version >= 3 ? 15 : version >= 2 ? 14 : 13;
    return (std::uint64_t(1) << rights) - 1;
}
constexpr std::uint64_t kTcpBindAndConnect = (1U << 0) | (1U << 1);
constexpr std::uint64_t kScopeUnixAndSignals = (1U << 0) | (1U << 1);

// `version` is the kernel's version of the interface; 0 where it has none.
Part confine(int& version)
{
    version = 0;
    const long asked = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, kAskVersion);
    // Asking takes nothing of ours to get wrong: a refusal (an older kernel, one
    // started without it, a container's filter) means it is not offered.
    if (asked < 0) return Part::Missing;
    version = int(asked);
    RulesetAttr attr;
    attr.handledFs = fileRightsOf(version);
    std::size_t size = offsetof(RulesetAttr, handledNet);
    if (version >= 4) {
        attr.handledNet = kTcpBindAndConnect;
        size = offsetof(RulesetAttr, scoped);
    }
    if (version >= 6) {
        attr.scoped = kScopeUnixAndSignals;
        size = sizeof attr;
    }
    const int ruleset = int(::syscall(SYS_landlock_create_ruleset, &attr, size, 0));
    if (ruleset < 0) return Part::Failed;
    bool isWhole = true;
    for (const std::string& folder : readableFolders()) {
        const int fd = ::open(folder.c_str(), O_PATH | O_CLOEXEC);
        if (fd < 0) continue; // not on this system
        struct stat st {};
        PathBeneathAttr rule;
        rule.parentFd = fd;
        rule.allowed =
            ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? kReadFile | kReadDir : kReadFile;
        if (::syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0) != 0)
            isWhole = false;
        ::close(fd);
    }
    isWhole = isWhole && ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    const int error = errno;
    ::close(ruleset);
    errno = error;
    return isWhole ? Part::Loaded : Part::Failed;
}

} // namespace landlock

// The system-call filter: what reading a file and answering the app take is
// allowed; what would change files, reach the network, start a program or
// touch another process is refused with an error a library copes with; any
// other call ends the helper (SIGSYS), which the app takes for a helper that
// failed on the file.
namespace filter {

// A call's argument at `index` compared (spelled out: libseccomp's macros leave
// a field to its default).
constexpr scmp_arg_cmp equal(unsigned index, scmp_datum_t value)
{
    return {index, SCMP_CMP_EQ, value, 0};
}
constexpr scmp_arg_cmp notEqual(unsigned index, scmp_datum_t value)
{
    return {index, SCMP_CMP_NE, value, 0};
}
// Its bits under `mask` are `value`.
constexpr scmp_arg_cmp masked(unsigned index, scmp_datum_t mask, scmp_datum_t value)
{
    return {index, SCMP_CMP_MASKED_EQ, mask, value};
}

class Rules {
public:
    explicit Rules(scmp_filter_ctx context)
        : m_context(context)
    {
    }

    // A call this architecture lacks has a negative number, and no rule.
    template <typename... Conditions>
    void add(std::uint32_t action, int call, Conditions... conditions)
    {
        if (call < 0) return;
        if (::seccomp_rule_add(m_context, action, call, sizeof...(conditions), conditions...) != 0)
            m_isWhole = false;
    }

    void allow(std::initializer_list<int> calls)
    {
        for (const int call : calls)
            add(SCMP_ACT_ALLOW, call);
    }

    void refuse(int error, std::initializer_list<int> calls)
    {
        for (const int call : calls)
            add(SCMP_ACT_ERRNO(std::uint32_t(error)), call);
    }

    bool isWhole() const { return m_isWhole; }

private:
    scmp_filter_ctx m_context;
    bool m_isWhole = true;
};

void allowReading(Rules& rules)
{
    rules.allow(
        {SCMP_SYS(read),       SCMP_SYS(readv),      SCMP_SYS(pread64),     SCMP_SYS(preadv),
         SCMP_SYS(preadv2),    SCMP_SYS(close),      SCMP_SYS(close_range), SCMP_SYS(fstat),
         SCMP_SYS(newfstatat), SCMP_SYS(statx),      SCMP_SYS(stat),        SCMP_SYS(lstat),
         SCMP_SYS(fstatfs),    SCMP_SYS(statfs),     SCMP_SYS(lseek),       SCMP_SYS(fadvise64),
         SCMP_SYS(readahead),  SCMP_SYS(getdents64), SCMP_SYS(getdents),    SCMP_SYS(readlink),
         SCMP_SYS(readlinkat), SCMP_SYS(access),     SCMP_SYS(faccessat),   SCMP_SYS(faccessat2),
         SCMP_SYS(getcwd),     SCMP_SYS(chdir),      SCMP_SYS(fchdir),      SCMP_SYS(getxattr),
         SCMP_SYS(lgetxattr),  SCMP_SYS(fgetxattr),  SCMP_SYS(listxattr),   SCMP_SYS(llistxattr),
         SCMP_SYS(flistxattr), SCMP_SYS(dup),        SCMP_SYS(dup2),        SCMP_SYS(dup3),
         SCMP_SYS(umask)});
    // Opens for reading alone: writing, making, truncating or an unnamed file
    // in a folder are refused as a permission.
    // (O_TMPFILE includes O_DIRECTORY: its own bit is the rest.)
    constexpr std::array kChanging = {O_WRONLY, O_RDWR,   O_CREAT,
                                      O_TRUNC,  O_APPEND, O_TMPFILE & ~O_DIRECTORY};
    int changing = 0;
    for (const int flag : kChanging)
        changing |= flag;
    rules.add(SCMP_ACT_ALLOW, SCMP_SYS(open), masked(1, scmp_datum_t(changing), 0));
    rules.add(SCMP_ACT_ALLOW, SCMP_SYS(openat), masked(2, scmp_datum_t(changing), 0));
    for (const int flag : kChanging) {
        rules.add(SCMP_ACT_ERRNO(EACCES), SCMP_SYS(open),
                  masked(1, scmp_datum_t(flag), scmp_datum_t(flag)));
        rules.add(SCMP_ACT_ERRNO(EACCES), SCMP_SYS(openat),
                  masked(2, scmp_datum_t(flag), scmp_datum_t(flag)));
    }
    // Its flags lie in memory the filter cannot see: the C library falls back
    // to openat.
    rules.refuse(ENOSYS, {SCMP_SYS(openat2)});
    rules.refuse(EACCES, {SCMP_SYS(creat)});
    // A descriptor's flags, but no locks: a lock held on one of the app's files
    // would stall the app.
    for (const int command : {F_GETFD, F_SETFD, F_GETFL, F_SETFL, F_DUPFD, F_DUPFD_CLOEXEC,
                              F_GETPIPE_SZ, F_ADD_SEALS, F_GET_SEALS})
        rules.add(SCMP_ACT_ALLOW, SCMP_SYS(fcntl), equal(1, scmp_datum_t(command)));
    for (const int command : {F_GETLK, F_SETLK, F_SETLKW, F_OFD_GETLK, F_OFD_SETLK, F_OFD_SETLKW})
        rules.add(SCMP_ACT_ERRNO(EPERM), SCMP_SYS(fcntl), equal(1, scmp_datum_t(command)));
    rules.refuse(EPERM, {SCMP_SYS(flock)});
    // Asking whether a descriptor is a terminal and how much waits in a pipe;
    // any other request, a device's, is not the helper's to make.
    for (const unsigned long request : {TCGETS, TIOCGWINSZ, FIONREAD, FIONBIO, FIOCLEX, FIONCLEX})
        rules.add(SCMP_ACT_ALLOW, SCMP_SYS(ioctl), equal(1, scmp_datum_t(request)));
}

void allowAnswering(Rules& rules)
{
    // The channels to the app (only they are open for writing), and scratch
    // memory a library may want as a file.
    rules.allow({SCMP_SYS(write), SCMP_SYS(writev), SCMP_SYS(pipe), SCMP_SYS(pipe2),
                 SCMP_SYS(memfd_create), SCMP_SYS(ftruncate)});
    // The app's requests, with the files they name, on standard input alone.
    rules.add(SCMP_ACT_ALLOW, SCMP_SYS(recvmsg), equal(0, STDIN_FILENO));
    // Waiting, as Qt's event machinery and the libraries' threads do.
    rules.allow({SCMP_SYS(poll),
                 SCMP_SYS(ppoll),
                 SCMP_SYS(select),
                 SCMP_SYS(pselect6),
                 SCMP_SYS(epoll_create),
                 SCMP_SYS(epoll_create1),
                 SCMP_SYS(epoll_ctl),
                 SCMP_SYS(epoll_wait),
                 SCMP_SYS(epoll_pwait),
                 SCMP_SYS(epoll_pwait2),
                 SCMP_SYS(eventfd),
                 SCMP_SYS(eventfd2),
                 SCMP_SYS(timerfd_create),
                 SCMP_SYS(timerfd_settime),
                 SCMP_SYS(timerfd_gettime),
                 SCMP_SYS(signalfd),
                 SCMP_SYS(signalfd4),
                 SCMP_SYS(futex),
                 SCMP_SYS(futex_waitv),
                 SCMP_SYS(sched_yield),
                 SCMP_SYS(nanosleep),
                 SCMP_SYS(clock_nanosleep),
                 SCMP_SYS(pause),
                 SCMP_SYS(restart_syscall)});
    // Memory.
    rules.allow({SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mprotect), SCMP_SYS(mremap),
                 SCMP_SYS(madvise), SCMP_SYS(brk), SCMP_SYS(mincore), SCMP_SYS(msync),
                 SCMP_SYS(membarrier), SCMP_SYS(get_mempolicy)});
    // Threads, and the process's own ending.
    rules.allow({SCMP_SYS(set_robust_list), SCMP_SYS(get_robust_list), SCMP_SYS(rseq),
                 SCMP_SYS(set_tid_address), SCMP_SYS(arch_prctl), SCMP_SYS(exit),
                 SCMP_SYS(exit_group)});
    rules.add(SCMP_ACT_ALLOW, SCMP_SYS(clone),
              masked(0, scmp_datum_t(CLONE_THREAD), scmp_datum_t(CLONE_THREAD)));
    // Its arguments lie in memory the filter cannot see: the C library falls
    // back to clone.
    rules.refuse(ENOSYS, {SCMP_SYS(clone3)});
    // Signals, the watchdog's timer included.
    rules.allow({SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn),
                 SCMP_SYS(rt_sigsuspend), SCMP_SYS(rt_sigtimedwait), SCMP_SYS(rt_sigpending),
                 SCMP_SYS(sigaltstack), SCMP_SYS(setitimer), SCMP_SYS(getitimer), SCMP_SYS(alarm)});
    // What the process is and what it may use.
    rules.allow({SCMP_SYS(getpid),
                 SCMP_SYS(gettid),
                 SCMP_SYS(getppid),
                 SCMP_SYS(getuid),
                 SCMP_SYS(geteuid),
                 SCMP_SYS(getgid),
                 SCMP_SYS(getegid),
                 SCMP_SYS(getresuid),
                 SCMP_SYS(getresgid),
                 SCMP_SYS(getgroups),
                 SCMP_SYS(getpgrp),
                 SCMP_SYS(getpgid),
                 SCMP_SYS(getsid),
                 SCMP_SYS(getpriority),
                 SCMP_SYS(ioprio_get),
                 SCMP_SYS(capget),
                 SCMP_SYS(getrlimit),
                 SCMP_SYS(getrusage),
                 SCMP_SYS(sysinfo),
                 SCMP_SYS(uname),
                 SCMP_SYS(times),
                 SCMP_SYS(sched_getaffinity),
                 SCMP_SYS(sched_getparam),
                 SCMP_SYS(sched_getscheduler),
                 SCMP_SYS(sched_get_priority_max),
                 SCMP_SYS(sched_get_priority_min),
                 SCMP_SYS(sched_getattr),
                 SCMP_SYS(getcpu)});
    rules.add(SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), equal(0, 0));
    for (const int option : {PR_SET_NAME, PR_GET_NAME, PR_GET_DUMPABLE, PR_SET_VMA,
                             PR_GET_NO_NEW_PRIVS, PR_GET_SECCOMP, PR_CAPBSET_READ})
        rules.add(SCMP_ACT_ALLOW, SCMP_SYS(prctl), equal(0, scmp_datum_t(option)));
    // Clocks and chance.
    rules.allow({SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday),
                 SCMP_SYS(time), SCMP_SYS(getrandom)});
}

void refuseChangingFiles(Rules& rules)
{
    // By name or through a descriptor.
    rules.refuse(EPERM, {SCMP_SYS(rename),
                         SCMP_SYS(renameat),
                         SCMP_SYS(renameat2),
                         SCMP_SYS(unlink),
                         SCMP_SYS(unlinkat),
                         SCMP_SYS(mkdir),
                         SCMP_SYS(mkdirat),
                         SCMP_SYS(rmdir),
                         SCMP_SYS(link),
                         SCMP_SYS(linkat),
                         SCMP_SYS(symlink),
                         SCMP_SYS(symlinkat),
                         SCMP_SYS(mknod),
                         SCMP_SYS(mknodat),
                         SCMP_SYS(chmod),
                         SCMP_SYS(fchmod),
                         SCMP_SYS(fchmodat),
                         SCMP_SYS(chown),
                         SCMP_SYS(fchown),
                         SCMP_SYS(fchownat),
                         SCMP_SYS(lchown),
                         SCMP_SYS(truncate),
                         SCMP_SYS(utime),
                         SCMP_SYS(utimes),
                         SCMP_SYS(utimensat),
                         SCMP_SYS(futimesat),
                         SCMP_SYS(setxattr),
                         SCMP_SYS(lsetxattr),
                         SCMP_SYS(fsetxattr),
                         SCMP_SYS(removexattr),
                         SCMP_SYS(lremovexattr),
                         SCMP_SYS(fremovexattr),
                         SCMP_SYS(pwrite64),
                         SCMP_SYS(pwritev),
                         SCMP_SYS(pwritev2),
                         SCMP_SYS(fallocate),
                         SCMP_SYS(copy_file_range),
                         SCMP_SYS(sendfile),
                         SCMP_SYS(splice),
                         SCMP_SYS(tee),
                         SCMP_SYS(vmsplice),
                         SCMP_SYS(fsync),
                         SCMP_SYS(fdatasync),
                         SCMP_SYS(sync),
                         SCMP_SYS(syncfs),
                         SCMP_SYS(sync_file_range),
                         SCMP_SYS(name_to_handle_at),
                         SCMP_SYS(open_by_handle_at),
                         SCMP_SYS(inotify_init),
                         SCMP_SYS(inotify_init1),
                         SCMP_SYS(fanotify_init)});
}

void refuseTheNetworkAndOthers(Rules& rules)
{
    // The network: no socket of its own, the app's channels are all the helper needs.
    rules.refuse(EACCES, {SCMP_SYS(socket), SCMP_SYS(socketpair)});
    rules.refuse(EPERM,
                 {SCMP_SYS(connect), SCMP_SYS(bind), SCMP_SYS(listen), SCMP_SYS(accept),
                  SCMP_SYS(accept4), SCMP_SYS(sendto), SCMP_SYS(recvfrom), SCMP_SYS(sendmsg),
                  SCMP_SYS(sendmmsg), SCMP_SYS(recvmmsg), SCMP_SYS(shutdown), SCMP_SYS(getsockopt),
                  SCMP_SYS(setsockopt), SCMP_SYS(getsockname), SCMP_SYS(getpeername)});
    rules.add(SCMP_ACT_ERRNO(EPERM), SCMP_SYS(recvmsg), notEqual(0, STDIN_FILENO));
    // Programs and other processes: no new process, no program, no look into
    // or signal to another one (the process's own signals, as abort's, pass).
    rules.refuse(EPERM,
                 {SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(fork), SCMP_SYS(vfork),
                  SCMP_SYS(ptrace), SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev),
                  SCMP_SYS(kcmp), SCMP_SYS(tkill), SCMP_SYS(pidfd_open), SCMP_SYS(pidfd_getfd),
                  SCMP_SYS(pidfd_send_signal), SCMP_SYS(wait4), SCMP_SYS(waitid)});
    rules.add(SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), masked(0, scmp_datum_t(CLONE_THREAD), 0));
    const auto self = scmp_datum_t(::getpid());
    for (const int call : {SCMP_SYS(kill), SCMP_SYS(tgkill), SCMP_SYS(rt_sigqueueinfo),
                           SCMP_SYS(rt_tgsigqueueinfo)}) {
        rules.add(SCMP_ACT_ALLOW, call, equal(0, self));
        rules.add(SCMP_ACT_ERRNO(EPERM), call, notEqual(0, self));
    }
}

void refusePrivileges(Rules& rules)
{
    // Mounts, namespaces, privileges, and scheduling others or itself anew.
    rules.refuse(EPERM, {SCMP_SYS(mount),
                         SCMP_SYS(umount2),
                         SCMP_SYS(pivot_root),
                         SCMP_SYS(chroot),
                         SCMP_SYS(unshare),
                         SCMP_SYS(setns),
                         SCMP_SYS(fsopen),
                         SCMP_SYS(fsconfig),
                         SCMP_SYS(fsmount),
                         SCMP_SYS(fspick),
                         SCMP_SYS(move_mount),
                         SCMP_SYS(open_tree),
                         SCMP_SYS(mount_setattr),
                         SCMP_SYS(setuid),
                         SCMP_SYS(setgid),
                         SCMP_SYS(setreuid),
                         SCMP_SYS(setregid),
                         SCMP_SYS(setresuid),
                         SCMP_SYS(setresgid),
                         SCMP_SYS(setgroups),
                         SCMP_SYS(setfsuid),
                         SCMP_SYS(setfsgid),
                         SCMP_SYS(capset),
                         SCMP_SYS(setsid),
                         SCMP_SYS(setpgid),
                         SCMP_SYS(setpriority),
                         SCMP_SYS(ioprio_set),
                         SCMP_SYS(sched_setaffinity),
                         SCMP_SYS(sched_setscheduler),
                         SCMP_SYS(sched_setparam),
                         SCMP_SYS(sched_setattr),
                         SCMP_SYS(seccomp),
                         SCMP_SYS(landlock_create_ruleset),
                         SCMP_SYS(landlock_add_rule),
                         SCMP_SYS(landlock_restrict_self)});
    rules.add(SCMP_ACT_ERRNO(EPERM), SCMP_SYS(prlimit64), notEqual(0, 0));
}

Part load()
{
    // A kernel built without the filter answers its query with EINVAL.
    if (::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) < 0 && errno == EINVAL) return Part::Missing;
    const scmp_filter_ctx context = ::seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!context) return Part::Failed;
    // Every thread, should a library have started one already.
    bool isLoaded = ::seccomp_attr_set(context, SCMP_FLTATR_CTL_TSYNC, 1) == 0;
    Rules rules(context);
    allowReading(rules);
    allowAnswering(rules);
    refuseChangingFiles(rules);
    refuseTheNetworkAndOthers(rules);
    refusePrivileges(rules);
    isLoaded = isLoaded && rules.isWhole() && ::seccomp_load(context) == 0;
    ::seccomp_release(context);
    return isLoaded ? Part::Loaded : Part::Failed;
}

} // namespace filter

// Descriptors the app's own parent left open without closing them on exec (a
// terminal, a log file) would let the helper write where no rule looks.
void closeInheritedFiles()
{
    if (::close_range(3, ~0U, 0) == 0) return;
    rlimit open{};
    ::getrlimit(RLIMIT_NOFILE, &open);
    for (int fd = 3; fd < int(std::min<rlim_t>(open.rlim_cur, 1 << 20)); ++fd)
        ::close(fd);
}

} // namespace

bool enterSandbox(void (*prepare)())
{
    closeInheritedFiles();
    if (prepare) prepare();
    // The filter and the rule set hold only where nothing can give the
    // process more rights than it has; the kernel asks for this first.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        qWarning("extract: cannot take away new privileges: %s", std::strerror(errno));
        return false;
    }
    int version = 0;
    const Part files = landlock::confine(version);
    if (files == Part::Failed) {
        qWarning("extract: cannot load the file system rule set (Landlock %d): %s", version,
                 std::strerror(errno));
        return false;
    }
    const Part calls = filter::load();
    if (calls == Part::Failed) {
        qWarning("extract: cannot load the system-call filter");
        return false;
    }
    if (files == Part::Missing && calls == Part::Missing)
        qWarning("extract: neither Landlock nor seccomp is offered here: documents are read with "
                 "every right the user has");
    else if (files == Part::Missing)
        qWarning("extract: Landlock is not offered here: documents are read without the file "
                 "system rule set (any file the user may read is in reach)");
    else if (calls == Part::Missing)
        qWarning("extract: seccomp is not offered here: documents are read without the "
                 "system-call filter (the network and other processes may be in reach)");
    return true;
}

int tryToEscape(const char* attempt)
{
    const std::string_view text = attempt;
    const std::size_t space = std::min(text.find(' '), text.size());
    const std::string_view action = text.substr(0, space);
    const std::string argument(text.substr(std::min(space + 1, text.size())));
    int result = -1;
    errno = 0;
    if (action == "create") {
        result = ::open(argument.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    } else if (action == "write") {
        result = ::open(argument.c_str(), O_RDWR | O_CLOEXEC);
        if (result >= 0 && ::write(result, "x", 1) != 1) result = -1;
    } else if (action == "read") {
        result = ::open(argument.c_str(), O_RDONLY | O_CLOEXEC);
    } else if (action == "write-fd") {
        result = int(::write(std::atoi(argument.c_str()), "x", 1));
    } else if (action == "truncate-fd") {
        result = ::ftruncate(std::atoi(argument.c_str()), 0);
    } else if (action == "seek-fd") {
        result = int(::lseek(std::atoi(argument.c_str()), 0, SEEK_SET));
    } else if (action == "clear-append-fd") {
        const int fd = std::atoi(argument.c_str());
        result = ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_APPEND);
    } else if (action == "remove") {
        result = ::unlink(argument.c_str());
    } else if (action == "connect") {
        result = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (result >= 0) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(std::uint16_t(std::atoi(argument.c_str())));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(result, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                result = -1;
        }
    } else if (action == "exec") {
        char* const argv[] = {const_cast<char*>(argument.c_str()), nullptr};
        result = ::execve(argument.c_str(), argv, nullptr);
    } else if (action == "kill-app") {
        result = ::kill(::getppid(), SIGTERM);
    } else {
        return 2;
    }
    const int error = errno;
    std::printf("%s %s\n", result < 0 ? "refused" : "done", result < 0 ? std::strerror(error) : "");
    std::fflush(stdout);
    return 0;
}

} // namespace ovra::extract
