#include "workingdir.h"

#include "base/i18n.h"
#include "base/mocatalog.h"

#include <QDir>
#include <QFile>

namespace tavlin::test {

bool copyProgramFiles(const QString& to, const QStringList& files) {
    for (const QString& name : files) {
        const QString target = QDir(to).filePath(name);
        QFile::remove(target);
        if (!QFile::copy(QDir(QStringLiteral(TAVLIN_APP_DIR)).filePath(name), target)) {
            return false;
        }
    }
    return true;
}

bool useProgramCatalogs() {
    const CatalogLoad load = loadCatalogs(QStringLiteral(TAVLIN_APP_DIR), QStringLiteral("tavlin"));
    setCatalog(load.catalog);
    return load.catalog != nullptr;
}

WorkingDir::WorkingDir(const QStringList& programFiles, const QStringList& folders)
    : m_previous(QDir::currentPath()) {
    m_ready = m_dir.isValid() && copyProgramFiles(m_dir.path(), programFiles);
    for (const QString& folder : folders) {
        m_ready = m_ready && QDir(m_dir.path()).mkpath(folder);
    }
    m_ready = m_ready && QDir::setCurrent(m_dir.path());
}

WorkingDir::~WorkingDir() {
    if (m_atLeave) {
        m_atLeave();
    }
    QDir::setCurrent(m_previous);
}

bool WorkingDir::copyIn(const QString& source, const QString& name) {
    QFile::remove(file(name));
    return QFile::copy(source, file(name));
}

} // namespace tavlin::test
