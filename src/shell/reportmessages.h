#pragma once
// What the report page tells the operator about a download and a print: the words for each
// download failure and stage, and message boxes with a detail under their first line.

#include "device/comthread.h"
#include "device/rawdata.h"

#include <QMessageBox>
#include <QString>

class QWidget;

namespace tavlin {

// What the operator can do about a failed download; `port` is the configured port (may be
// empty). Empty for DownloadFailure::None.
QString downloadFailureText(DownloadFailure failure, const QString& port);

// One line about a running download: the stage, and while the dump comes in the bytes
// received and the seconds against the limit.
QString downloadProgressText(const DownloadProgress& progress);

// A modal box titled `title` with one OK button: `text` first, `detail` under it (the box's
// informative text, left out when empty).
void showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                 const QString& detail);

} // namespace tavlin
