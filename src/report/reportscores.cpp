#include "report/reportscores.h"

#include "report/docxtemplate.h"
#include "report/numbertext.h"

#include <QRegularExpression>

#include <pugixml.hpp>

#include <string_view>

namespace tavlin {
namespace {

// Where a score stands in the score table, and the texts its left neighbour may hold: the
// code (current templates) or the label of the earlier Chinese template. An empty list: the
// cell has no neighbour of its own (the phase scores and the total).
struct ScoreCell {
    std::string_view code;
    int row;
    int column;
    std::array<const char*, 2> labels;
};

constexpr const char* kMean = "平均值（μV）";
constexpr const char* kVariability = "变异性";

// Rows 1 to 5 are the phases P F S E A; row 6 holds the total.
constexpr std::array<ScoreCell, 17> kScoreCells{{
    {"PA", 1, 2, {"PA", kMean}},
    {"PD", 1, 4, {"PD", kVariability}},
    {"PS", 1, 7, {}},
    {"FM", 2, 2, {"FM", "最大值（μV）"}},
    {"FU", 2, 4, {"FU", "上升时间（s）"}},
    {"FR", 2, 6, {"FR", "恢复时间（s）"}},
    {"FS", 2, 7, {}},
    {"SA", 3, 2, {"SA", kMean}},
    {"SD", 3, 4, {"SD", kVariability}},
    {"SS", 3, 7, {}},
    {"EA", 4, 2, {"EA", kMean}},
    {"ED", 4, 4, {"ED", kVariability}},
    {"ES", 4, 7, {}},
    {"AA", 5, 2, {"AA", kMean}},
    {"AD", 5, 4, {"AD", kVariability}},
    {"AS", 5, 7, {}},
    {"TS", 6, 1, {}},
}};

constexpr bool cellsFollowTheRecord() {
    for (std::size_t i = 0; i < kScoreCells.size(); ++i) {
        if (kScoreCells[i].code != kScoreFields[i].code) {
            return false;
        }
    }
    return true;
}
static_assert(cellsFollowTheRecord(), "kScoreCells: one cell per score, in the record's order");

using Table = QVector<QStringList>; // rows of cell texts

QString cellText(const pugi::xml_node& cell) {
    QString text;
    for (const pugi::xpath_node& t : cell.select_nodes(".//w:t")) {
        text += QString::fromUtf8(t.node().text().get());
    }
    return text;
}

Table readTable(const pugi::xml_node& tbl) {
    Table rows;
    for (const pugi::xml_node& tr : tbl.children("w:tr")) {
        QStringList cells;
        for (const pugi::xml_node& tc : tr.children("w:tc")) {
            cells.append(cellText(tc));
        }
        rows.append(cells);
    }
    return rows;
}

// Header, five phases of eight cells, the total.
bool isScoreTable(const Table& t) {
    if (t.size() != 7 || t[6].size() != 2) {
        return false;
    }
    for (int r = 0; r < 6; ++r) {
        if (t[r].size() != 8) {
            return false;
        }
    }
    return true;
}

bool labelled(const Table& t, const ScoreCell& cell) {
    if (cell.labels[0] == nullptr) {
        return true;
    }
    const QString& left = t[cell.row][cell.column - 1];
    return left == QString::fromUtf8(cell.labels[0]) || left == QString::fromUtf8(cell.labels[1]);
}

// The value as the report writes it: whole numbers without a point, reals with one. AS is a
// real 0.0 in a report whose dump carried no AS line.
std::optional<Score> readScore(const QString& text, const ScoreField& field) {
    static const QRegularExpression whole(QStringLiteral("^[0-9]{1,19}$"));
    static const QRegularExpression real(QStringLiteral("^[0-9]{1,17}\\.[0-9]{1,17}$"));
    const bool realField = std::holds_alternative<double RawData::*>(field.member);
    if (!realField && whole.match(text).hasMatch()) {
        bool ok = false;
        const quint64 v = text.toULongLong(&ok);
        return ok ? std::optional<Score>(v) : std::nullopt;
    }
    const bool realAllowed = realField || (field.code == "AS" && text == QLatin1String("0.0"));
    if (realAllowed && real.match(text).hasMatch()) {
        bool ok = false;
        const double v = text.toDouble(&ok);
        return ok ? std::optional<Score>(v) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<ScoreSet> scoresFromTable(const Table& t) {
    ScoreSet scores;
    for (std::size_t i = 0; i < kScoreCells.size(); ++i) {
        const ScoreCell& cell = kScoreCells[i];
        if (!labelled(t, cell)) {
            return std::nullopt;
        }
        const std::optional<Score> v = readScore(t[cell.row][cell.column], kScoreFields[i]);
        if (!v) {
            return std::nullopt;
        }
        scores[i] = *v;
    }
    return scores;
}

bool allDigits(QStringView text) {
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

// Without a leading zero, unless the digit is the only one.
bool plainDigits(QStringView digits) {
    return digits.size() == 1 || digits.front() != QLatin1Char('0');
}

// True when `text` is exactly what formatNumber writes for the value readScore reads from it,
// told from its characters alone: a regular expression and a number read for each of a hundred
// thousand reports cost the score export most of its time. False says nothing of validity.
bool asWritten(QStringView text, const ScoreField& field) {
    const bool realField = std::holds_alternative<double RawData::*>(field.member);
    if (!realField && !text.isEmpty() && text.size() <= 19 && allDigits(text)) {
        return plainDigits(text);
    }
    const bool realAllowed = realField || (field.code == "AS" && text == QLatin1String("0.0"));
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (!realAllowed || point < 1) {
        return false;
    }
    const QStringView whole = text.left(point);
    const QStringView fraction = text.mid(point + 1);
    // Up to 15 digits name one double, and its shortest form is theirs unless a zero is
    // surplus: none leading, none trailing but the one of "4.0".
    return !fraction.isEmpty() && whole.size() + fraction.size() <= 15 && allDigits(whole) &&
           allDigits(fraction) && plainDigits(whole) &&
           (fraction == QLatin1String("0") || fraction.back() != QLatin1Char('0'));
}

} // namespace

ScoreSet scoresOf(const RawData& record) {
    ScoreSet scores;
    for (std::size_t i = 0; i < kScoreFields.size(); ++i) {
        scores[i] = scoreValue(record, kScoreFields[i]);
    }
    return scores;
}

QStringList scoreTexts(const ScoreSet& scores) {
    QStringList texts;
    for (const Score& s : scores) {
        texts.append(formatNumber(s));
    }
    return texts;
}

std::optional<ScoreSet> scoresFromTexts(const QStringList& texts) {
    if (texts.size() != static_cast<int>(kScoreFields.size())) {
        return std::nullopt;
    }
    ScoreSet scores;
    for (std::size_t i = 0; i < kScoreFields.size(); ++i) {
        const std::optional<Score> v = readScore(texts[static_cast<int>(i)], kScoreFields[i]);
        if (!v) {
            return std::nullopt;
        }
        scores[i] = *v;
    }
    return scores;
}

std::optional<QByteArray> scoreCellsFromJoined(QStringView joined) {
    const QList<QStringView> texts = joined.split(QLatin1Char(','));
    bool written = texts.size() == static_cast<int>(kScoreFields.size());
    for (std::size_t i = 0; written && i < kScoreFields.size(); ++i) {
        written = asWritten(texts[static_cast<int>(i)], kScoreFields[i]);
    }
    if (written) {
        return joined.toLatin1();
    }
    const std::optional<ScoreSet> scores = scoresFromTexts(joined.toString().split(QLatin1Char(',')));
    if (!scores) {
        return std::nullopt;
    }
    return scoreTexts(*scores).join(QLatin1Char(',')).toLatin1();
}

namespace {

std::optional<ScoreSet> scoresFrom(const std::optional<DocxTemplate>& doc) {
    if (!doc) {
        return std::nullopt;
    }
    const QByteArray xml = doc->part(QStringLiteral("word/document.xml"));
    pugi::xml_document dom;
    if (!dom.load_buffer(xml.constData(), static_cast<size_t>(xml.size()),
                         pugi::parse_default | pugi::parse_ws_pcdata_single)) {
        return std::nullopt;
    }
    // Exactly one score table: two would leave a choice, and a choice would be a guess.
    std::optional<ScoreSet> found;
    int tables = 0;
    for (const pugi::xpath_node& tbl : dom.select_nodes("//w:tbl")) {
        const Table t = readTable(tbl.node());
        if (isScoreTable(t)) {
            ++tables;
            found = scoresFromTable(t);
        }
    }
    return tables == 1 ? found : std::nullopt;
}

} // namespace

std::optional<ScoreSet> scoresFromDocumentBytes(const QByteArray& docx) {
    return scoresFrom(DocxTemplate::fromBytes(docx));
}

std::optional<ScoreSet> scoresFromDocument(const QString& path) {
    return scoresFrom(DocxTemplate::load(path));
}

} // namespace tavlin
