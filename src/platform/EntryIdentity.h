#pragma once

#include "FileTime.h"

#include <cstdint>
#include <sys/stat.h>

#include <sys/stat.h>

namespace ovra {

// The kind of entry a path names as lstat sees it: a symbolic link is itself,
// never what it points to.
enum class EntryKind : std::uint8_t { unknown, file, folder, link, other };

EntryKind entryKindOfMode(unsigned mode);

// What stood at a path when the user saw it. An action that must act on that
// very entry (a move to the Trash) checks the path still names it: the same
// kind and, when known, the same inode, creation time and handle. A file
// deleted and made again under its name may get the inode number back at once
// (ext4 does), so only the rest tells them apart. The device is recorded but not
// compared: the saved index keeps device numbers from earlier starts.
struct EntryIdentity {
    EntryKind kind = EntryKind::unknown;
    std::uint64_t device = 0;
    std::uint64_t inode = 0; // 0: not known
    // `fileCreationSeconds`: the birth time where the file system keeps one,
    // else the change time; 0: not known.
    double birth = 0;
    // Where the file system keeps no birth time its change time may count whole
    // seconds (ext4 with 128-byte inodes), and a file made again within the
    // second shares it. The handle the file system gives the entry holds the
    // inode's generation, which the new file does not share: `EntryHandle`,
    // taken only there; 0: not known.
    std::uint32_t handle = 0;
    std::uint16_t mount = 0;

    friend bool operator==(const EntryIdentity&, const EntryIdentity&) = default;
};

// A digest of the handle the file system gives an entry, and the mount it was
// taken through. A handle is told only while that mount stands: a FUSE file
// system's handle is its node id, numbered anew each time it is mounted.
struct EntryHandle {
    std::uint32_t digest = 0; // 0: the file system gives no handle
    std::uint16_t mount = 0;  // `mountTag` of the mount; 0: not known
};

// The handle of `name` in `folder` (a link as itself), taken where `st`, its
// statx, holds no birth time; nothing where it holds one or the file system
// gives no handle of any kind.
EntryHandle entryHandleAt(int folder, const char* name, const struct statx& st);

// The `mountTag` of the mount the open `fd` lies on, as `entryHandleAt` records
// it; 0 where no handle can be taken there.
std::uint16_t mountTagOf(int fd);

// The low bits of a mount's id: ids are handed out in turn, so two mounts made
// one after the other never share them. Never 0.
std::uint16_t mountTag(std::uint64_t mountId);

// The identity of the entry at `name` in `folder` (as `openat` takes them),
// which a statx with STATX_TYPE, STATX_INO, STATX_CTIME and STATX_BTIME saw.
EntryIdentity entryIdentityAt(int folder, const char* name, const struct statx& st);

// Why the entry `now` (seen by `st`) is no longer the one `seen` describes:
// a different kind, inode, birth time or, through the same mount, handle
// (`replaced`); where no handle can be told, a change time that moved
// (`changed`); or, where nothing recorded could tell a file made again under
// the name within its second, `unknowable`. `same` while it is the one seen,
// and where `seen` records nothing.
enum class IdentityVerdict : std::uint8_t { same, replaced, changed, unknowable };
IdentityVerdict compareIdentity(const EntryIdentity& seen, const EntryIdentity& now,
                                const struct statx& st);

} // namespace ovra
