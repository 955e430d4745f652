#include "device/recording.h"

#include "base/text.h"
#include "device/dump.h"

#include <QtEndian>

#include <cstring>

namespace tavlin {
namespace {

constexpr qsizetype kMagicSize = sizeof(kRecordingMagic) - 1;
constexpr qsizetype kHeaderSize = kMagicSize + 1;
constexpr int kCompressionLevel = 9; // a report is written once and kept for years

std::optional<QByteArray> refuse(QString* error, const QString& why) {
    if (error) {
        *error = why;
    }
    return std::nullopt;
}

} // namespace

QByteArray encodeRecording(const QByteArray& gathered) {
    QByteArray out;
    out.append(kRecordingMagic, kMagicSize);
    out.append(static_cast<char>(kRecordingVersion));
    out.append(qCompress(gathered, kCompressionLevel));
    return out;
}

std::optional<QByteArray> decodeRecording(const QByteArray& recording, QString* error) {
    if (recording.size() < kHeaderSize ||
        std::memcmp(recording.constData(), kRecordingMagic, kMagicSize) != 0) {
        return refuse(error, QStringLiteral("not a recording"));
    }
    const auto version = static_cast<quint8>(recording.at(kMagicSize));
    if (version != kRecordingVersion) {
        return refuse(error, fmt("recording version {0} is not known", QString::number(version)));
    }
    const QByteArray payload = recording.mid(kHeaderSize);
    if (payload.size() < 4) {
        return refuse(error, QStringLiteral("recording cut short"));
    }
    const auto size = qFromBigEndian<quint32>(payload.constData());
    if (size > static_cast<quint32>(kMaxRecordedBytes)) {
        return refuse(error, fmt("recording claims {0} bytes", QString::number(size)));
    }
    if (size == 0 && payload.size() == 4) {
        return QByteArray(); // qCompress of nothing is the size alone
    }
    QByteArray gathered = qUncompress(payload);
    if (gathered.size() != static_cast<qsizetype>(size)) {
        return refuse(error, QStringLiteral("recording damaged"));
    }
    return gathered;
}

std::optional<RawData> replayRecording(const QByteArray& recording, QString* error) {
    std::optional<QByteArray> gathered = decodeRecording(recording, error);
    if (!gathered) {
        return std::nullopt;
    }
    // Only a read dump is recorded, and a read dump either met "END" or held no record lines,
    // so parsing it as having met "END" gives what the download gave.
    RawData record;
    const DumpResult result = parseDump(*gathered, true, record, nullptr);
    if (result.code != 0) {
        if (error) {
            *error = result.code == 2 ? QStringLiteral("recorded dump holds no data") : result.error;
        }
        return std::nullopt;
    }
    record.gathered = *std::move(gathered);
    return record;
}

} // namespace tavlin
