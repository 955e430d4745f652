#pragma once
// Routes Qt's translate() (retranslateUi of the forms) through the catalog lookup `_`, gives
// Qt's standard buttons (Yes, No, OK, Cancel...) the catalog's texts, and loads Qt's own
// translations for the language the catalogs show, so that Qt's dialogs (print, files) speak it.

#include <QString>
#include <QStringList>
#include <QTranslator>

class QCoreApplication;

namespace tavlin {

class CatalogTranslator : public QTranslator {
    Q_OBJECT

public:
    using QTranslator::QTranslator;
    // The catalog's text of `sourceText`; for a standard button of Qt, the catalog's text of
    // that button. Empty (Qt's own translation answers) for a text the catalog does not hold.
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    [[nodiscard]] bool isEmpty() const override { return false; }
};

// Installs a CatalogTranslator owned by `app`; call right after the application object is made
// (and after installQtTranslations: the one installed last is asked first).
void installCatalogTranslator(QCoreApplication& app);

// The language the catalogs show: that of the first catalog chained ("en_US", "zh_CN"), from
// paths "<dir>/<language>/LC_MESSAGES/<domain>.mo"; empty for none.
QString shownLanguage(const QStringList& catalogFiles);

// Qt's translations for `language`, then the catalog translator over them (asked first): the
// program's texts and Qt's standard buttons from the catalog, the rest of Qt's dialogs from Qt.
// The Qt translator, or null (see installQtTranslations).
QTranslator* installTranslations(QCoreApplication& app, const QString& language);

// Loads Qt's translations ("qtbase_<language>.qm", from Qt's translations folder) for
// `language` and installs them, owned by `app`. Null when the language needs none (English) or
// has none there (logged).
QTranslator* installQtTranslations(QCoreApplication& app, const QString& language);

} // namespace tavlin
