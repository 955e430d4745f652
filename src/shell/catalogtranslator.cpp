#include "shell/catalogtranslator.h"

#include "base/i18n.h"

#include <QCoreApplication>

namespace tavlin {

QString CatalogTranslator::translate(const char* /*context*/, const char* sourceText,
                                     const char* /*disambiguation*/, int /*n*/) const {
    if (sourceText == nullptr || *sourceText == '\0') {
        return {};
    }
    return _(sourceText);
}

void installCatalogTranslator(QCoreApplication& app) {
    QCoreApplication::installTranslator(new CatalogTranslator(&app));
}

} // namespace tavlin
