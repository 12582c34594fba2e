#include "EntryIdentity.h"

#include "Checksum.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

// Linux 6.5: a handle that only tells the entry apart, for a file system that
// gives none to open it by again (overlayfs without NFS export).
#ifndef AT_HANDLE_FID
#define AT_HANDLE_FID 0x200
#endif
// Linux 6.12: the mount's id as it is never handed out again, where the plain
// id goes to the next mount made once this one is gone.
#ifndef AT_HANDLE_MNT_ID_UNIQUE
#define AT_HANDLE_MNT_ID_UNIQUE 0x001
#endif

namespace ovra {

namespace {

// The handle and the id of the mount it was taken through: the unique id where
// the kernel gives it, else the plain one. False with errno set.
bool takeHandle(int folder, const char* name, int flags, struct file_handle* handle,
                std::uint64_t& mountId)
{
    handle->handle_bytes = MAX_HANDLE_SZ;
    std::uint64_t unique = 0;
    if (::name_to_handle_at(folder, name, handle, reinterpret_cast<int*>(&unique),
                            flags | AT_HANDLE_MNT_ID_UNIQUE) == 0) {
        mountId = unique;
        return true;
    }
    if (errno != EINVAL) return false;
    handle->handle_bytes = MAX_HANDLE_SZ;
    int plain = 0;
    if (::name_to_handle_at(folder, name, handle, &plain, flags) != 0) return false;
    mountId = std::uint64_t(unsigned(plain));
    return true;
}

EntryHandle handleAt(int folder, const char* name, int flags)
{
    alignas(struct file_handle) unsigned char buffer[sizeof(struct file_handle) + MAX_HANDLE_SZ];
    auto* handle = reinterpret_cast<struct file_handle*>(buffer);
    std::uint64_t mountId = 0;
    if (!takeHandle(folder, name, flags, handle, mountId) &&
        (errno != EOPNOTSUPP || !takeHandle(folder, name, flags | AT_HANDLE_FID, handle, mountId)))
        return {};
    // The type and the bytes lie side by side; the inode's generation is in them.
    const auto* from = reinterpret_cast<const char*>(&handle->handle_type);
    const std::uint64_t sum = checksum(from, sizeof handle->handle_type + handle->handle_bytes);
    const auto digest = std::uint32_t(sum ^ (sum >> 32));
    return {digest != 0 ? digest : 1, mountTag(mountId)};
}

} // namespace

EntryKind entryKindOfMode(unsigned mode)
{
    if (S_ISREG(mode)) return EntryKind::file;
    if (S_ISDIR(mode)) return EntryKind::folder;
    if (S_ISLNK(mode)) return EntryKind::link;
    return EntryKind::other;
}

std::uint16_t mountTag(std::uint64_t mountId)
{
    const auto tag = std::uint16_t(mountId);
    return tag != 0 ? tag : 1;
}

EntryHandle entryHandleAt(int folder, const char* name, const struct statx& st)
{
    if (st.stx_mask & STATX_BTIME) return {};
    return handleAt(folder, name, 0);
}

std::uint16_t mountTagOf(int fd)
{
    return handleAt(fd, "", AT_EMPTY_PATH).mount;
}

EntryIdentity entryIdentityAt(int folder, const char* name, const struct statx& st)
{
    const EntryHandle handle = entryHandleAt(folder, name, st);
    return {entryKindOfMode(st.stx_mode),
            makedev(st.stx_dev_major, st.stx_dev_minor),
            std::uint64_t(st.stx_ino),
            fileCreationSeconds(st),
            handle.digest,
            handle.mount};
}

IdentityVerdict compareIdentity(const EntryIdentity& seen, const EntryIdentity& now,
                                const struct statx& st)
{
    if (seen.kind != EntryKind::unknown && now.kind != seen.kind) return IdentityVerdict::replaced;
    if (seen.inode != 0 && now.inode != seen.inode) return IdentityVerdict::replaced;
    if (st.stx_mask & STATX_BTIME)
        return seen.birth != 0 && now.birth != seen.birth ? IdentityVerdict::replaced
                                                          : IdentityVerdict::same;
    if (seen.inode == 0 && seen.birth == 0 && seen.handle == 0) return IdentityVerdict::same;
    // A handle tells the entry whatever happened to it since: a chmod, a file
    // added to a folder. Both sides' change times are then beside the point.
    if (seen.handle != 0 && seen.mount != 0 && now.handle != 0 && now.mount == seen.mount)
        return now.handle == seen.handle ? IdentityVerdict::same : IdentityVerdict::replaced;
    // Only the change time is left, and a moved one may be a chmod as well as
    // another file.
    if (seen.birth == 0) return IdentityVerdict::unknowable;
    if (now.birth != seen.birth) return IdentityVerdict::changed;
    // Counted in whole seconds, the change time is shared by a file made again
    // within its second.
    if (st.stx_ctime.tv_nsec == 0) return IdentityVerdict::unknowable;
    return IdentityVerdict::same;
}

} // namespace ovra
