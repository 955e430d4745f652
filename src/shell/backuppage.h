#pragma once
// Backup and restore from the settings menu, and the daily backup after the first login of a
// day. The folder and archive choices are seams, so that tests answer them.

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

    BackupPage(QWidget& window, Clock& clock, QObject* parent = nullptr);

    void setFolderChooser(Chooser chooser) { m_chooseFolder = std::move(chooser); }
    void setArchiveChooser(Chooser chooser) { m_chooseArchive = std::move(chooser); }

    // Menu entries.
    void backUp();
    void restore();
    // After a login: the day's backup into the daily backup folder when none was made there
    // yet today. Quiet; a failure is logged and told once.
    void dailyBackup();
    // Administrators only: the daily backup folder, shown and chosen in a dialog, kept in
    // settings.ini (see config/localsettings.h).
    void editDailyFolder();

signals:
    // Each after the fact (and after its audit entry), with the archive's path.
    void backupMade(const QString& archive);
    void dataRestored(const QString& archive, const QString& asideFolder);
    // The store is closed for good (the data was replaced, or could not be opened again): the
    // program must end at once, without a question, and start anew.
    void restartNeeded();

private:
    QWidget& m_window;
    Clock& m_clock;
    Chooser m_chooseFolder;
    Chooser m_chooseArchive;
};

} // namespace tavlin
