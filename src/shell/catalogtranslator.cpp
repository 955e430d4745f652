/*
 * Answers Qt's translation requests from the message catalog and puts Qt's own translations
 * beneath it. A request is tried against the table of standard buttons, then against the catalog,
 * and a null answer sends it on to the translator installed before. installTranslations keeps that
 * order by installing the catalog translator second, because Qt asks the latest one first.
 */
#include "shell/catalogtranslator.h"

#include "base/i18n.h"
#include "base/log.h"
#include "base/text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

#include <cstring>
#include <memory>
#include <utility>

namespace tavlin {
namespace {

// Qt's standard button texts (context "QPlatformTheme") and the catalog's source texts for them.
constexpr std::pair<const char*, const char*> kStandardButtons[] = {
    {"OK", "确定"},     {"Cancel", "取消"}, {"&Yes", "是"},    {"&No", "否"},       {"Save", "保存"},
    {"Open", "打开"},   {"Close", "关闭"},  {"Apply", "应用"}, {"Discard", "放弃"}, {"Retry", "重试"},
    {"Ignore", "忽略"}, {"Abort", "中止"},  {"Help", "帮助"},  {"Reset", "重置"},
};

// The match is exact, ampersand included: in the context "QPlatformTheme", "&Yes" gives "是", while
// "Yes" gives null and goes on to the plain lookup. Another context gives null at once, so a
// form's own "Open" is looked up as it stands.
const char* standardButtonSource(const char* context, const char* sourceText) {
    if (context == nullptr || std::strcmp(context, "QPlatformTheme") != 0) {
        return nullptr;
    }
    for (const auto& [qtText, source] : kStandardButtons) {
        if (std::strcmp(qtText, sourceText) == 0) {
            return source;
        }
    }
    return nullptr;
}

QString translationsFolder() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
    return QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
}

} // namespace

QString CatalogTranslator::translate(const char* context, const char* sourceText,
                                     const char* /*disambiguation*/, int /*n*/) const {
    // In a .mo catalog the empty key belongs to the header entry, which is no text to show.
    if (sourceText == nullptr || *sourceText == '\0') {
        return {};
    }
    if (const char* button = standardButtonSource(context, sourceText)) {
        return _(button);
    }
    const std::shared_ptr<const MessageCatalog> current = catalog();
    if (!current) {
        return {};
    }
    // A miss stays a null QString, which Qt takes as no answer; a string that is not null would
    // end its search here.
    return current->lookup(QByteArray(sourceText)).value_or(QString());
}

void installCatalogTranslator(QCoreApplication& app) {
    QCoreApplication::installTranslator(new CatalogTranslator(&app));
}

// For "/opt/l/zh_CN/LC_MESSAGES/a.mo" the folder path ends in "zh_CN/LC_MESSAGES", and its last
// section but one is "zh_CN".
QString shownLanguage(const QStringList& catalogFiles) {
    if (catalogFiles.isEmpty()) {
        return {};
    }
    // <dir>/<language>/LC_MESSAGES/<domain>.mo
    return QFileInfo(catalogFiles.first()).dir().path().section(QLatin1Char('/'), -2, -2);
}

QTranslator* installQtTranslations(QCoreApplication& app, const QString& language) {
    if (language.isEmpty() || language.startsWith(QLatin1String("en"))) {
        return nullptr; // Qt's own texts are English
    }
    const QString folder = translationsFolder();
    // qtbase holds the message boxes, the print dialog and the file dialogs.
    auto translator = std::make_unique<QTranslator>();
    // QTranslator::load also tries shorter names, cutting at "_" from the end: "qtbase_zh_CN" can
    // be served by "qtbase_zh.qm".
    if (!translator->load(QStringLiteral("qtbase_") + language, folder)) {
        TLOG_WARNING(
            fmt("Qt's translations for {0} not found in {1}; Qt's dialogs show English", language, folder));
        return nullptr;
    }
    // From here `app` owns the translator, so the unique_ptr must release it below; on the failed
    // load above it still deletes it.
    translator->setParent(&app);
    QCoreApplication::installTranslator(translator.get());
    return translator.release();
}

QTranslator* installTranslations(QCoreApplication& app, const QString& language) {
    QTranslator* qt = installQtTranslations(app, language);
    installCatalogTranslator(app);
    return qt;
}

} // namespace tavlin
