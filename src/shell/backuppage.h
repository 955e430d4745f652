#pragma once
// Backup and restore from the settings menu, and the daily backup after the first login of a
// day. The folder and archive choices and the restart are seams, so that tests answer them.

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace tavlin {

class Clock;

class BackupPage : public QObject {
    Q_OBJECT
public:
    // Asks for a folder (backup) or an archive (restore); empty when the operator cancels.
    using Chooser = std::function<QString(QWidget* parent)>;
    // Starts the program anew and ends this one.
    using Restarter = std::function<void()>;

    BackupPage(QWidget& window, Clock& clock, QObject* parent = nullptr);

    void setFolderChooser(Chooser chooser) { m_chooseFolder = std::move(chooser); }
    void setArchiveChooser(Chooser chooser) { m_chooseArchive = std::move(chooser); }
    void setRestarter(Restarter restarter) { m_restart = std::move(restarter); }

    // Menu entries.
    void backUp();
    void restore();
    // After a login: the day's backup into ./backup when none was made yet today. Quiet; a
    // failure is logged and told once.
    void dailyBackup();

signals:
    // Each after the fact (and after its audit entry), with the archive's path.
    void backupMade(const QString& archive);
    void dataRestored(const QString& archive, const QString& asideFolder);

private:
    QWidget& m_window;
    Clock& m_clock;
    Chooser m_chooseFolder;
    Chooser m_chooseArchive;
    Restarter m_restart;
};

} // namespace tavlin
