#pragma once
// Routes Qt's translate() (retranslateUi of the forms) through the catalog lookup `_`.

#include <QTranslator>

class QCoreApplication;

namespace tavlin {

class CatalogTranslator : public QTranslator {
    Q_OBJECT

public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    [[nodiscard]] bool isEmpty() const override { return false; }
};

// Installs a CatalogTranslator owned by `app`; call right after the application object is made.
void installCatalogTranslator(QCoreApplication& app);

} // namespace tavlin
