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

// One entry of a hand-made archive whose directory may claim sizes other than the real ones.
// A claim of 0xFFFFFFFF or more is written as a 64-bit (zip64) field, as a real tool would.
struct CraftedEntry {
    QString name;
    QByteArray data;
    bool deflated = false; // written as one stored deflate block (method 8)
    std::optional<quint64> claimedSize;
    std::optional<quint64> claimedCompressedSize;
    std::optional<quint32> claimedCrc;
};
// What the end of the central directory claims, when other than the truth.
struct CraftedDirectory {
    std::optional<quint32> claimedSize;
    std::optional<quint16> claimedEntries;
};
QByteArray craftZip(const QVector<CraftedEntry>& entries, const CraftedDirectory& claims = {});

} // namespace tavlin::test
