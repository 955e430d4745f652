#include "shell/appearance.h"

#include "base/failure.h"
#include "base/text.h"

#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QWidget>

// Resources of a static library must be registered by hand; Q_INIT_RESOURCE is not allowed
// inside a namespace.
static void initThemeResource() {
    Q_INIT_RESOURCE(theme);
}

namespace tavlin {

std::optional<QString> registerFormFont() {
    const int id = QFontDatabase::addApplicationFont(QStringLiteral("simsun.ttc"));
    if (id < 0) {
        return std::nullopt;
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        return std::nullopt;
    }
    return families.first();
}

QString requireFormFont() {
    if (auto family = registerFormFont()) {
        return *family;
    }
    throw TracedError(QStringLiteral("Font file simsun.ttc is missing or holds no font family"));
}

QString themeStyleSheet() {
    static const QString sheet = [] {
        initThemeResource();
        QFile file(QStringLiteral(":/tavlin/theme/blue.qss"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return sheet;
}

void applyWindowLook(QWidget& window) {
    window.setStyleSheet(themeStyleSheet());
    window.setWindowIcon(QIcon(QStringLiteral("main.ico")));
}

} // namespace tavlin
