#pragma once
// Makes `_` answer from the program's compiled catalog of one language only, as an operator of
// that language sees the program.

#include "base/i18n.h"
#include "base/mocatalog.h"

#include <QFile>
#include <QString>

#include <memory>
#include <vector>

namespace tavlin::test {

inline bool useProgramCatalog(const QString& language) {
    QFile file(QStringLiteral(TAVLIN_APP_DIR "/%1/LC_MESSAGES/tavlin.mo").arg(language));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QString error;
    std::optional<MoFile> mo = MoFile::parse(file.readAll(), &error);
    if (!mo) {
        return false;
    }
    std::vector<MoFile> files;
    files.push_back(std::move(*mo));
    setCatalog(std::make_shared<CatalogChain>(std::move(files)));
    return true;
}

} // namespace tavlin::test
