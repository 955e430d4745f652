#pragma once
// The seventeen scores of a report: from a record, or read back from a report document made
// before the scores were stored.

#include "device/rawdata.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace tavlin {

// The scores in the record's table order (kScoreFields), each of its own kind.
using ScoreSet = std::array<Score, kScoreFields.size()>;

ScoreSet scoresOf(const RawData& record);

// The scores as the report writes them (formatNumber), for storing as text, and back. The
// texts keep each score's kind: "14" is whole, "4.0" real. Nothing unless there are seventeen
// texts, each written as the report writes that score.
QStringList scoreTexts(const ScoreSet& scores);
std::optional<ScoreSet> scoresFromTexts(const QStringList& texts);

// The seventeen texts joined by commas, as the score export reads them from the store, as its
// seventeen cells: the texts as they stand when each is already written as the report writes it
// (the usual case, without reading a number), else written anew from the values (a stored
// "0.20" as 0.2). Nothing where `scoresFromTexts` gives nothing.
std::optional<QByteArray> scoreCellsFromJoined(QStringView joined);

// The scores a report document shows, by code, from the score table that every report template
// has had (the codes, or the earlier templates' labels, beside the values). Nothing when the
// file is missing or unreadable, the table is not there, or a value is not written as the
// report writes that score: a score is read back or reported unavailable, never guessed.
std::optional<ScoreSet> scoresFromDocument(const QString& path);
std::optional<ScoreSet> scoresFromDocumentBytes(const QByteArray& docx);

} // namespace tavlin
