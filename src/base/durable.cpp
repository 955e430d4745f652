/*
 * Saves bytes as a new file in a fixed order: write, sync the file, rename, sync the folder.
 * writeNewFile chains the two sync helpers and cleans up after a failing step. Between steps it
 * reports named points to one process-wide hook, which is empty until set.
 */
#include "base/durable.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace tavlin {
namespace {

StepHook& hook() {
    static StepHook h;
    return h;
}

} // namespace

bool syncFile(QFileDevice& file) {
    // fsync covers only what the system already has, so Qt's own buffer must be flushed first.
    if (!file.flush()) {
        return false;
    }
    const int fd = file.handle();
    return fd >= 0 && ::fsync(fd) == 0;
}

bool syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// On failure the message goes through error unchecked, so callers must pass a valid pointer.
bool writeNewFile(const QString& path, const QByteArray& bytes, QString* error) {
    const QString folder = QFileInfo(path).absolutePath();
    QTemporaryFile tmp(folder + QStringLiteral("/.report-XXXXXX.part"));
    if (!tmp.open()) {
        *error = QStringLiteral("Cannot create a file in %1: %2").arg(folder, tmp.errorString());
        return false;
    }
    // On disk before its name appears, and its name before the row that points to it.
    if (tmp.write(bytes) != bytes.size() || !syncFile(tmp)) {
        *error = QStringLiteral("Cannot write %1: %2").arg(tmp.fileName(), tmp.errorString());
        return false; // the temporary file removes itself
    }
    tmp.close();
    stepReached("document-written");
    const QString tmpName = tmp.fileName();
    // Up to here an early return lets tmp delete its file; from now on a failure must remove it by
    // name.
    tmp.setAutoRemove(false);
    if (QFile::exists(path) || !QFile::rename(tmpName, path)) {
        QFile::remove(tmpName);
        *error = QStringLiteral("Cannot save %1: a file of that name exists or the folder is not writable")
                     .arg(path);
        return false;
    }
    if (!syncFolder(folder)) {
        QFile::remove(path); // a name that may not survive is no saved document
        *error = QStringLiteral("Cannot sync the folder %1 to disk").arg(folder);
        return false;
    }
    stepReached("document-saved");
    return true;
}

void setStepHook(StepHook h) {
    hook() = std::move(h);
}

void stepReached(const char* step) {
    if (hook()) {
        hook()(step);
    }
}

} // namespace tavlin
