/*
 * Follows indexed folders with inotify on a thread of its own, which also runs posted jobs,
 * delayed jobs and saves. Other threads hand work over under m_mutex and write to an eventfd to
 * wake the thread. Each turn of run() takes what was handed over, applies a new set of tables to
 * the watches before any job, runs the jobs, then makes a due save, and sleeps in poll() until the
 * nearest deadline. readEvents and syncWatches gather changed folders into m_changedFolders and
 * open a batch. When the batch closes, the change handler gets all of them at once. The watch maps
 * and the batch state are touched only by that thread.
 */
#include "IndexFollower.h"

#include "../FileTime.h"
#include "../Threads.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ovra::md {
namespace {

Q_LOGGING_CATEGORY(lcFollow, "ovra.index")

// Long enough to take a burst (an unpacked archive, a build) as one batch,
// short enough that a saved file is found well within a second.
constexpr std::chrono::milliseconds kBatch{120};

// IN_DELETE_SELF and IN_MOVE_SELF report the watched folder itself, with no name. IN_ONLYDIR makes
// adding a watch fail on anything but a folder. IN_EXCL_UNLINK stops events from children already
// unlinked.
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                        IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

std::string parentOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // "/home/a/b" gives "/home/a"; "/home" gives "/" because its only slash is at 0; a path
    // without a slash also gives "/".
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

IndexFollower::IndexFollower(ChangeHandler changed, std::function<void()> save,
                             std::size_t watchLimit)
    : m_changed(std::move(changed))
    , m_save(std::move(save))
    , m_watchLimit(watchLimit)
{
    // Non-blocking, so readEvents can drain the queue until read fails instead of blocking.
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_inotify < 0) {
        qCWarning(lcFollow, "Cannot watch folders (%s); the index refreshes before each search",
                  strerror(errno));
        // Without watches the index must check the disk itself; isComplete() reports this.
        m_complete = false;
    }
    // When no thread can be started, follow() and post() drop their work, and shutDown() makes a
    // due save itself.
    if (std::optional<std::thread> thread = threads::start(
            "following the disk", "each search looks at the disk first", [this] { run(); })) {
        m_thread = std::move(*thread);
        m_hasThread = true;
    } else {
        m_complete = false;
    }
}

IndexFollower::~IndexFollower()
{
    // Joins the thread before the descriptors it polls are closed.
    shutDown();
    if (m_inotify >= 0) ::close(m_inotify);
    if (m_wake >= 0) ::close(m_wake);
}

void IndexFollower::shutDown()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    wake();
    if (m_hasThread) {
        // A second call finds the thread already joined and does nothing more.
        if (m_thread.joinable()) m_thread.join();
        return;
    }
    // With no thread nothing posted was kept, but a save that is due is still
    // made.
    bool saveDue = false;
    {
        std::lock_guard lock(m_mutex);
        saveDue = std::exchange(m_saveDue, false);
    }
    if (saveDue && m_save) m_save();
}

void IndexFollower::wake()
{
    const std::uint64_t one = 1;
    // The eventfd counter adds up writes, so several wakes before the thread reads it cost one
    // wakeup.
    if (m_wake >= 0) [[maybe_unused]]
        auto n = ::write(m_wake, &one, sizeof one);
}

void IndexFollower::follow(std::vector<std::shared_ptr<const Table>> tables)
{
    if (!m_hasThread) return;
    {
        std::lock_guard lock(m_mutex);
        // Only the newest set is kept: sets posted before the thread takes them are replaced.
        m_toFollow = std::move(tables);
        m_followPending = true;
    }
    wake();
}

void IndexFollower::post(std::function<void()> job)
{
    // With no thread nothing would ever run it: each search looks at the disk
    // instead.
    if (!m_hasThread) return;
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    wake();
}

void IndexFollower::postAfter(std::chrono::milliseconds delay, std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_later.emplace_back(Clock::now() + delay, std::move(job));
    }
    wake();
}

void IndexFollower::scheduleSave(std::chrono::milliseconds delay)
{
    {
        std::lock_guard lock(m_mutex);
        const Clock::time_point at = Clock::now() + delay;
        // The earliest deadline wins: 5 s asked for at t=0, then 10 s at t=1, still saves at t=5.
        if (!m_saveDue || at < m_saveAt) m_saveAt = at;
        m_saveDue = true;
    }
    wake();
}

void IndexFollower::run()
{
    for (;;) {
        bool quit = false, followPending = false, saveNow = false;
        std::vector<std::shared_ptr<const Table>> toFollow;
        std::vector<std::function<void()>> jobs;
        int timeout = -1;
        {
            // Everything is taken under the lock and the work is done after it is released. A job
            // or handler that calls post() would otherwise deadlock on this non-recursive mutex.
            std::lock_guard lock(m_mutex);
            quit = m_quit;
            followPending = std::exchange(m_followPending, false);
            toFollow = std::move(m_toFollow);
            m_toFollow.clear();
            jobs.swap(m_jobs);
            const Clock::time_point now = Clock::now();
            // On quit, a pending save is made at once, whatever its time.
            if (m_saveDue && (quit || m_saveAt <= now)) {
                saveNow = true;
                m_saveDue = false;
            }
            auto until = [&](Clock::time_point t) {
                // Rounded up so poll never wakes before the deadline: 2.3 ms left waits 3 ms, a
                // deadline already past waits 0. A timeout of -1, with no deadline, waits without
                // end.
                const auto ms = std::chrono::ceil<std::chrono::milliseconds>(t - now).count();
                const int wait = int(std::clamp<long long>(ms, 0, 60 * 60 * 1000));
                timeout = timeout < 0 ? wait : std::min(timeout, wait);
            };
            if (m_saveDue) until(m_saveAt);
            if (m_batchOpen) until(m_batchEnds);
            // Due jobs join this turn's jobs; each job not yet due only shortens the wait.
            for (auto later = m_later.begin(); later != m_later.end();) {
                if (later->first > now) {
                    until(later->first);
                    ++later;
                    continue;
                }
                jobs.push_back(std::move(later->second));
                later = m_later.erase(later);
            }
        }
        // On quit, jobs taken this turn and a pending set of tables are dropped.
        if (quit) {
            if (saveNow) m_save();
            return;
        }
        // Watches come first, so a job posted after follow() sees them set.
        if (followPending) syncWatches(toFollow);
        for (auto& job : jobs)
            job();
        if (saveNow) m_save();
        // The batch ends at a fixed time after its first event; events after that time go to the
        // next batch.
        if (m_batchOpen && Clock::now() >= m_batchEnds) {
            m_batchOpen = false;
            std::unordered_set<std::string> folders;
            folders.swap(m_changedFolders);
            // Both the folder set and the lost flag are reset for the next batch.
            m_changed(folders, std::exchange(m_lostEvents, false));
            continue;
        }
        // Work was done this turn, so state and deadlines are read again before sleeping.
        if (followPending || !jobs.empty() || saveNow) continue;

        pollfd fds[2] = {{m_wake, POLLIN, 0}, {m_inotify, POLLIN, 0}};
        const int ready = ::poll(fds, m_inotify >= 0 ? 2 : 1, timeout);
        // On a timeout or an interrupted poll, the top of the loop checks the deadlines again.
        if (ready <= 0) continue;
        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            // Reading resets the counter to zero, so poll does not report the eventfd again.
            [[maybe_unused]] auto n = ::read(m_wake, &count, sizeof count);
        }
        if (m_inotify >= 0 && (fds[1].revents & POLLIN)) readEvents();
    }
}

void IndexFollower::readEvents()
{
    // Aligned so that each record can be read in place as an inotify_event.
    alignas(inotify_event) char buffer[64 * 1024];
    bool any = false;
    for (;;) {
        const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t pos = 0; pos < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buffer + pos);
            // Each record is its header plus `len` bytes of padded name.
            pos += ssize_t(sizeof(inotify_event) + ev->len);
            // An overflow carries no watch; the lost flag makes the handler refresh every table.
            if (ev->mask & IN_Q_OVERFLOW) {
                m_lostEvents = any = true;
                continue;
            }
            const auto it = m_pathByWatch.find(ev->wd);
            // Events still queued for a watch that syncWatches already removed are ignored.
            if (it == m_pathByWatch.end()) continue;
            // The kernel sends this when a watch ends, when its folder is deleted or removed. The
            // mapping goes, so a reused descriptor cannot point at the old path.
            if (ev->mask & IN_IGNORED) {
                m_watchByPath.erase(it->second);
                m_pathByWatch.erase(it);
                continue;
            }
            if (ev->len > 0) {
                // Hidden entries are never indexed: their comings and goings change nothing.
                if (ev->name[0] == '.') continue;
                m_changedFolders.insert(it->second);
            } else {
                // The folder itself was changed, moved or deleted: its own entry
                // lives in its parent's listing.
                m_changedFolders.insert(it->second);
                m_changedFolders.insert(parentOf(it->second));
            }
            any = true;
        }
    }
    // The batch opens at the first event and is not extended by later ones.
    if (any && !m_batchOpen) {
        m_batchOpen = true;
        m_batchEnds = Clock::now() + kBatch;
    }
}

void IndexFollower::syncWatches(const std::vector<std::shared_ptr<const Table>>& tables)
{
    if (m_inotify < 0) return;
    // Each path maps to the modification time recorded when its folder was listed. The first table
    // to name a path wins.
    std::unordered_map<std::string, double> wanted;
    std::string path;
    for (const auto& t : tables) {
        for (const Folder& f : t->folders) {
            if (!f.listed || f.mounted) continue;
            path.clear();
            // An entry of kNone stands for the table's root.
            if (f.entry == kNone)
                path = t->rootUtf8;
            else
                t->appendPath(f.entry, path);
            wanted.emplace(path, f.modified);
        }
    }
    // Gone first: a folder renamed keeps its watch (the kernel follows the inode),
    // so the old name's watch must go before the new name asks for one.
    for (auto it = m_watchByPath.begin(); it != m_watchByPath.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        inotify_rm_watch(m_inotify, it->second);
        m_pathByWatch.erase(it->second);
        it = m_watchByPath.erase(it);
    }
    bool complete = true;
    bool changedMeanwhile = false;
    for (const auto& [folder, modified] : wanted) {
        if (m_watchByPath.count(folder)) continue;
        int wd = -1;
        // The test limit acts like the kernel's: errno ENOSPC then takes the same path below.
        if (m_watchLimit > 0 && m_watchByPath.size() >= m_watchLimit) {
            errno = ENOSPC;
        } else {
            wd = inotify_add_watch(m_inotify, folder.c_str(), kFolderEvents);
        }
        if (wd < 0) {
            if (errno == ENOSPC) {
                complete = false;
                if (!m_limitLogged) {
                    m_limitLogged = true;
                    qCWarning(lcFollow,
                              "The limit of folder watches is reached; the index looks for "
                              "changes before each search instead "
                              "(raise fs.inotify.max_user_watches to follow every folder)");
                }
                // After ENOSPC no more watches are tried; the folders left unwatched make
                // m_complete false.
                break;
            }
            continue; // vanished, or a path too long to watch: its parent sees it go
        }
        // The kernel returns the existing descriptor for an inode it already watches. The folder's
        // older path loses it, so each descriptor maps to one path.
        if (const auto old = m_pathByWatch.find(wd); old != m_pathByWatch.end())
            m_watchByPath.erase(old->second);
        m_watchByPath[folder] = wd;
        m_pathByWatch[wd] = folder;
        // A folder listed before its watch was set may have changed in between.
        struct statx st {};
        // If statx fails, the folder is not marked; its parent's events report its loss.
        if (statx(AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MTIME, &st) == 0 &&
            fileTimeSeconds(st.stx_mtime) != modified) {
            m_changedFolders.insert(folder);
            changedMeanwhile = true;
        }
    }
    // Atomic, because isComplete() reads it from other threads.
    m_complete = complete;
    if (changedMeanwhile && !m_batchOpen) {
        m_batchOpen = true;
        m_batchEnds = Clock::now() + kBatch;
    }
}

} // namespace ovra::md
