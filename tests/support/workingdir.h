#pragma once
// A temporary working directory laid out as the program expects it, current while it lives.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

namespace tavlin::test {

// The data files of the program directory the window reads at start-up.
inline const QStringList kProgramFiles{QStringLiteral("config.ini"), QStringLiteral("simsun.ttc"),
                                       QStringLiteral("start.png"), QStringLiteral("description.png"),
                                       QStringLiteral("main.ico")};

// Copies `files` of the program directory into `to` (replacing what is there).
bool copyProgramFiles(const QString& to, const QStringList& files = kProgramFiles);

// Makes the catalogs built into the program directory the current ones; false when none loaded.
bool useProgramCatalogs();

class WorkingDir {
public:
    // A fresh directory holding `programFiles` of the program directory and the empty
    // `folders` (such as "reports", "log"), made current.
    explicit WorkingDir(const QStringList& programFiles = {}, const QStringList& folders = {});
    // Runs what was asked for at leaving, then makes the earlier directory current again.
    ~WorkingDir();
    WorkingDir(const WorkingDir&) = delete;
    WorkingDir& operator=(const WorkingDir&) = delete;

    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] QString path() const { return m_dir.path(); }
    [[nodiscard]] QString file(const QString& name) const { return m_dir.filePath(name); }

    // Copies `source` in under `name`.
    bool copyIn(const QString& source, const QString& name);
    // Something to close before the directory goes (a database connection on a file in it).
    void atLeave(std::function<void()> action) { m_atLeave = std::move(action); }

private:
    QString m_previous;
    QTemporaryDir m_dir;
    bool m_ready = false;
    std::function<void()> m_atLeave;
};

} // namespace tavlin::test
