/*
 * Finds the running executable's directory through procfs and keeps the first answer, even an
 * empty one, for the whole process.
 */
#include "shell/programdir.h"

#include <QFileInfo>

namespace tavlin {

QString resolvedProgramDir() {
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    const QString target = exe.canonicalFilePath();
    return target.isEmpty() ? QString() : QFileInfo(target).absolutePath();
}

QString local_root() {
    static const QString root = resolvedProgramDir();
    return root;
}

} // namespace tavlin
