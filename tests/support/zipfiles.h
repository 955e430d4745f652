#pragma once
// Reading and writing small zip archives in tests (DOCX files are zip archives).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>
#include <utility>

namespace tavlin::test {

using ZipFiles = QVector<std::pair<QString, QByteArray>>; // in archive order

std::optional<ZipFiles> readZipFile(const QString& path);
bool writeZipFile(const QString& path, const ZipFiles& files);
QByteArray entry(const ZipFiles& files, const QString& name);

} // namespace tavlin::test
