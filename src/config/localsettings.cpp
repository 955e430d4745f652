/*
 * Keeps one choice, the backup folder, in a small INI file whose relative path follows the working
 * directory. setChosenBackupFolder rewrites the whole file at each call and chosenBackupFolder
 * parses it afresh, so nothing is cached between them. The writer doubles each "%" and the
 * reader's expansion halves it again; change one only with the other.
 */
#include "config/localsettings.h"

#include "base/durable.h"
#include "base/text.h"
#include "config/ini.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tavlin {
namespace {

const QString kBackup = QStringLiteral("Backup");
const QString kFolder = QStringLiteral("Folder");

QString settingsPath() {
    return QString::fromLatin1(LOCAL_SETTINGS_FILE);
}

} // namespace

SettingRead chosenBackupFolder() {
    QFile file(settingsPath());
    if (!file.exists()) {
        return {std::nullopt, QStringLiteral("none chosen")};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return {std::nullopt, fmt("{0}: cannot read: {1}", settingsPath(), file.errorString())};
    }
    QString why;
    const std::optional<IniFile> ini = IniFile::parse(file.readAll(), &why);
    if (!ini) {
        return {std::nullopt, fmt("{0}: {1}", settingsPath(), why)};
    }
    // The usual state after a choice was removed: the file is there but holds only its comment
    // line.
    if (!ini->hasKey(kBackup, kFolder)) {
        return {std::nullopt, QStringLiteral("none chosen")};
    }
    // Must be the expanded value: "D:/100%" is stored as "D:/100%%", and rawValue would return it
    // doubled.
    std::optional<QString> folder = ini->value(kBackup, kFolder, &why);
    if (!folder || folder->trimmed().isEmpty()) {
        return {std::nullopt, fmt("{0}: {1}", settingsPath(), folder ? QStringLiteral("empty folder") : why)};
    }
    return {folder};
}

bool setChosenBackupFolder(const QString& folder, QString* error) {
    // A line break would end the Folder line, and the rest of the name would be read as INI text
    // of its own.
    if (folder.contains(QLatin1Char('\n')) || folder.contains(QLatin1Char('\r'))) {
        *error = QStringLiteral("A folder name with a line break cannot be kept");
        return false;
    }
    QByteArray text = "# Written by the program: choices made on its pages. Edit config.ini instead.\n";
    if (!folder.isEmpty()) {
        // INI rules: a "%" is written twice.
        text +=
            "[Backup]\nFolder = " + QString(folder).replace(QLatin1Char('%'), QStringLiteral("%%")).toUtf8() +
            '\n';
    }
    // QSaveFile writes to a temporary file and replaces the real one in commit, so a return before
    // that leaves the earlier choice in place.
    QSaveFile file(settingsPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !syncFile(file) ||
        !file.commit()) {
        *error = fmt("Cannot write {0}: {1}", settingsPath(), file.errorString());
        return false;
    }
    syncFolder(QFileInfo(settingsPath()).absolutePath());
    return true;
}

} // namespace tavlin
