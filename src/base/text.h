#pragma once
// Small text helpers shared by every area.

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavlin {

// Fills "{0}", "{1}", ... in one pass; a placeholder without an argument stays as it is,
// and text brought in by an argument is never scanned again.
QString fillPlaceholders(const QString& pattern, const QStringList& args);

template <typename... Args> QString fmt(const QString& pattern, const Args&... args) {
    return fillPlaceholders(pattern, QStringList{QString(args)...});
}

// Bytes as a readable, single-line literal: b'OK\r\n', b'\x00\xff'. Non-printing bytes are
// escaped so that outside data can never forge a line of the log.
QString bytesLiteral(const QByteArray& bytes);

// Strict UTF-8 decoding: nothing on invalid input (Qt's lenient decoder never fails).
bool isValidUtf8(const QByteArray& bytes);

// A stored date "yyyy/MM/dd", leading zeros of month and day optional; nothing unless the
// text is a real calendar date.
std::optional<QDate> parseStoredDate(const QString& text);
// The stored form of a date.
QString dateText(const QDate& date);

// One cell of every CSV file the program writes (RFC 4180): quoted when it holds a comma, a
// double quote, CR or LF, inner quotes doubled. A text a spreadsheet would run as a formula
// (one beginning with "=", "+", "-", "@", a tab or CR) gets an apostrophe in front, so that a
// name such as "=1+1" stays text; a plain number such as "-1.5" stays a number.
QString csvCell(const QString& text);

// A file of the reports folder as the log names it. A report document is named "<report
// number>-<patient name>.docx" and the files made from it carry that name on; the log keeps the
// report number and the ending and never the name: "20230507093015-….docx.1". A name without a
// report number in front keeps only its ending.
QString fileForLog(const QString& path);

} // namespace tavlin
