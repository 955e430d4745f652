#pragma once
// Writes that survive a power cut or a killed process: a file's bytes and a folder's entries
// are forced to disk before anything that points to them is stored.

#include <QByteArray>
#include <QString>

#include <functional>

class QFileDevice;

namespace tavlin {

// Forces the open file's bytes to disk; false (errno kept) when the system refuses.
bool syncFile(QFileDevice& file);
// Forces the entries of `folder` (renames, new names) to disk.
bool syncFolder(const QString& folder);

// Writes `bytes` as the new file `path`, never over an existing one: a hidden temporary file
// beside it is synced, then renamed into place and the folder synced. A failure leaves no file
// behind; a killed process may leave the hidden file, never half a document under its name.
bool writeNewFile(const QString& path, const QByteArray& bytes, QString* error);

// Named points between the steps of a save or a deletion. Tests set a hook that kills the
// process at a chosen point, to check what the next start makes of the remains; without a hook
// the points cost nothing.
using StepHook = std::function<void(const char* step)>;
void setStepHook(StepHook hook);
void stepReached(const char* step);

} // namespace tavlin
