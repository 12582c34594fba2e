#pragma once

#include <QString>

namespace ovra::PrivateFiles {

// What the app learns of a user's files (the words of documents, the text read
// from pictures, the index of every name, the digests) is that user's alone,
// whatever the umask and however open the home is: the folders it keeps them
// in are made 0700 and the files 0600 (AtomicSave with a mode that gives the
// group and others nothing), and a file or folder of ours found open to others
// (an earlier version's, one the user's umask made so) is closed to them.
// Everything here blocks on the disk: the GUI-thread check of UserFile covers
// it.

// Makes `folder` and any missing folder above it, each one it makes open to
// this user alone (0700, whatever the umask: the XDG base directories ask it
// of ~/.config and the others when the app makes them), and closes `folder`
// itself to others when it is found open to them (the folders above it are the
// user's to set). False when there is no folder there in the end.
bool makeFolder(const QString& folder);

// Takes the group's and others' rights from what is at `path` when it is a
// file or folder of this user's (a link there is left as it is). True when
// nothing there is open to others now, or nothing is there.
bool mend(const QString& path);

// Mends `folder` and everything in it (not below: a folder inside that is
// closed keeps what it holds from others).
void mendFolder(const QString& folder);

} // namespace ovra::PrivateFiles
