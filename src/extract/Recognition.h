#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace ovra {
class UserFile;
}

namespace ovra::extract {

// Text recognition as the helper runs it: one Tesseract engine for the process,
// on its one thread. Every function gives nothing when the text could not be
// read this time (the file could not be opened or decoded, or the engine or its
// language data is missing), and "" for a picture read that holds no text.

// The text of one file: a PDF's own text layer, else the recognised text of its
// first pages; an image's recognised text. `path` names the file, whose suffix
// tells which it is.
std::optional<QString> fileText(const UserFile& file, const QString& path);

// The text lines of one picture in reading order, joined by "\n".
std::optional<QString> pictureText(const QImage& image);

// The words of one picture with their boxes, in the form the app reads back
// (TextRecognizer's words).
std::optional<QByteArray> pictureWords(const QImage& image);

// Opens where Tesseract's notes go while files may still be opened for
// writing: in the sandbox, its notes would land on standard error instead.
void openNotes();

// Starts the OpenMP runtime while the process may still make files: LLVM's
// runtime registers itself in a shared-memory file as it starts, which the
// sandbox would refuse (and the runtime then aborts). The file is taken away
// at once, so no helper leaves one behind when it is killed.
void startOpenMp();

} // namespace ovra::extract
