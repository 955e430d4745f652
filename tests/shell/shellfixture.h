#pragma once
// Fixtures of the shell tests: a working directory prepared like the program directory, the
// installed catalogs, captured log entries and a closer for modal boxes.

#include "base/i18n.h"
#include "base/log.h"
#include "base/mocatalog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace tavlin::test {

inline const QStringList kProgramFiles{QStringLiteral("config.ini"), QStringLiteral("simsun.ttc"),
                                       QStringLiteral("start.png"), QStringLiteral("description.png"),
                                       QStringLiteral("main.ico")};

// Copies files of the program directory into a fresh temporary directory.
inline bool copyProgramFiles(const QString& to, const QStringList& files = kProgramFiles) {
    for (const QString& name : files) {
        QFile::remove(to + QLatin1Char('/') + name);
        if (!QFile::copy(QStringLiteral(TAVLIN_APP_DIR "/") + name, to + QLatin1Char('/') + name)) {
            return false;
        }
    }
    return true;
}

// A temporary working directory with the program's data files; current while alive.
class WorkDir {
public:
    explicit WorkDir(const QStringList& files = kProgramFiles) : m_previous(QDir::currentPath()) {
        m_ready = m_dir.isValid() && copyProgramFiles(m_dir.path(), files) && QDir::setCurrent(m_dir.path());
    }
    ~WorkDir() { QDir::setCurrent(m_previous); }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] QString path() const { return m_dir.path(); }
    [[nodiscard]] QString file(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
    bool m_ready = false;
};

// The catalogs built into the program directory.
inline bool loadProgramCatalogs() {
    const CatalogLoad load = loadCatalogs(QStringLiteral(TAVLIN_APP_DIR), QStringLiteral("tavlin"));
    setCatalog(load.catalog);
    return load.catalog != nullptr;
}

// Log entries (whole entry lines) while alive.
class LogEntries {
public:
    LogEntries() {
        log::setSink([this](log::Level, const QString& entry) {
            const QMutexLocker lock(&m_mutex);
            m_entries << entry;
        });
    }
    ~LogEntries() { log::setSink({}); }
    LogEntries(const LogEntries&) = delete;
    LogEntries& operator=(const LogEntries&) = delete;

    [[nodiscard]] QStringList all() const {
        const QMutexLocker lock(&m_mutex);
        return m_entries;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_entries;
};

// Runs `action` on the first visible top-level window of type T that appears within the next
// seconds (message boxes and dialogs run with exec()).
template <typename T> void onNextWindow(std::function<void(T*)> action) {
    auto* poll = new QTimer(qApp);
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, tries, action = std::move(action)] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<T*>(top); window != nullptr && window->isVisible()) {
                poll->stop();
                poll->deleteLater();
                action(window);
                return;
            }
        }
        if (++*tries > 500) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(10);
}

} // namespace tavlin::test
