#pragma once
// Settings chosen in the program itself, kept per workstation in ./settings.ini of the working
// directory. config.ini is the installer's and the administrator's, and the program never
// writes it; a choice made on a page goes here and wins over config.ini's value. It is not kept
// in the database: the folder is a place on this workstation's disks, and a restore (which
// replaces the database) must not bring back the folder of an older archive.

#include "base/setting.h"

#include <QString>

namespace tavlin {

inline constexpr char LOCAL_SETTINGS_FILE[] = "settings.ini";

// The folder for the daily backups chosen on the backup page; no value (with the reason) when
// none was chosen or the file cannot be read.
SettingRead chosenBackupFolder();

// Stores `folder` as the choice; an empty one removes the choice. False, with `error` for the
// log, when the file cannot be written (the choice before stays).
bool setChosenBackupFolder(const QString& folder, QString* error);

} // namespace tavlin
