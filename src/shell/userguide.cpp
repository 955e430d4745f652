/*
 * Tries two places relative to the program directory and hands the first guide found to the
 * desktop, turning either failure into a log line and a message over the parent.
 */
#include "shell/userguide.h"

#include "base/i18n.h"
#include "base/log.h"
#include "base/text.h"
#include "shell/pagemessages.h"
#include "shell/programdir.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace tavlin {

QString userGuideFile(const QString& programDir) {
    const QDir dir(programDir);
    // The installed place wins: from /usr/lib/tavlin, two steps up lead to
    // /usr/share/doc/tavlin/guide.md.
    const QStringList candidates = {dir.filePath(QStringLiteral("../../share/doc/tavlin/guide.md")),
                                    dir.filePath(QStringLiteral("doc/guide.md"))};
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isFile()) {
            // The canonical path drops the ".." steps and resolves links.
            return QFileInfo(candidate).canonicalFilePath();
        }
    }
    return {};
}

void openUserGuide(QWidget* parent) {
    const QString guide = userGuideFile(resolvedProgramDir());
    if (guide.isEmpty()) {
        TLOG_WARNING(QStringLiteral("The user guide is not installed"));
        warn(parent, _("找不到使用指南。"));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(guide))) {
        TLOG_WARNING(fmt("No viewer opened the user guide {0}", guide));
        warn(parent, fmt(_("无法打开使用指南：{0}"), guide));
    }
}

} // namespace tavlin
