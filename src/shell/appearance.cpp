#include "shell/appearance.h"

#include "base/failure.h"
#include "base/text.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QWidget>

// Resources of a static library must be registered by hand; Q_INIT_RESOURCE is not allowed
// inside a namespace.
static void initThemeResource() {
    Q_INIT_RESOURCE(theme);
}

namespace tavlin {
namespace {

// A collection of one design in regional faces (Noto Serif CJK: JP, KR, SC, TC, HK) lists the
// Japanese face first; the forms show Chinese, so its Simplified Chinese face is taken.
QString formFamilyOf(const QStringList& families) {
    for (const QString& family : families) {
        if (family.endsWith(QLatin1String(" SC"))) {
            return family;
        }
    }
    return families.first();
}

} // namespace

std::optional<QString> registerFormFont() {
    const int id = QFontDatabase::addApplicationFont(QStringLiteral("simsun.ttc"));
    if (id < 0) {
        return std::nullopt;
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        return std::nullopt;
    }
    return formFamilyOf(families);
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

void useFontThroughout(QWidget& root, const QFont& font) {
    root.setFont(font);
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        widget->setFont(font);
    }
}

} // namespace tavlin
