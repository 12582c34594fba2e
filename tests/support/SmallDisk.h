#pragma once

#include <QString>

namespace ovra::test {

// A small tmpfs mounted at a folder and seen by this process alone (a private
// mount namespace, gone with the process): a test that needs a full disk, or a
// file system that takes attributes past the kernel's list limit, runs alone
// (RunAlone.h) and mounts one first. Only a process with the right to mount can.

// Whether a copy of this process could mount one, asked before the test runs
// alone, so the test is skipped with its reason where it cannot.
bool canMountSmallDisk(const QString& at);
// Mounts one of `megabytes` at the folder `at`, for this process and the
// threads it makes from now on.
bool mountSmallDisk(const QString& at, int megabytes = 4);
// Writes to `filler` until the disk takes nothing more.
bool fillDisk(const QString& filler);

} // namespace ovra::test
