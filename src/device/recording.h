#pragma once
// A download kept with its report: the dump bytes as gathered, compressed behind a short
// versioned header, so the report can be made again from exactly what the device sent.
//
// Layout (version 1): "TVRC", one version byte, then qCompress's output (the uncompressed
// size as 4 bytes big-endian and a zlib stream, whose Adler-32 sum guards the bytes).

#include "device/rawdata.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tavlin {

inline constexpr char kRecordingMagic[] = "TVRC";
inline constexpr quint8 kRecordingVersion = 1;
// Far above any dump the device sends (a standard one is about 20 kB); a header claiming more
// is refused before anything is allocated.
inline constexpr qsizetype kMaxRecordedBytes = qsizetype{64} * 1024 * 1024;

QByteArray encodeRecording(const QByteArray& gathered);

// The gathered bytes, or nothing (with a reason) for a recording of another kind or version,
// a cut or damaged one.
std::optional<QByteArray> decodeRecording(const QByteArray& recording, QString* error = nullptr);

// The record the download gave, parsed again from its recording: scores, both series and
// `gathered` as the worker delivered them. Nothing when the recording cannot be decoded or its
// dump is not one a download accepts.
std::optional<RawData> replayRecording(const QByteArray& recording, QString* error = nullptr);

} // namespace tavlin
