#pragma once
// A small DOCX template renderer: load a .docx, replace "{{ key }}" placeholders in the body,
// headers and footers with escaped text or inline pictures, and save. Placeholders that an
// editor split across several runs are still found: the runs of a paragraph are read as one
// text and the value goes into the run where the placeholder begins.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <memory>
#include <optional>
#include <variant>

namespace tavlin {

// A picture standing in the text line, of an exact size in English Metric Units.
struct InlineImage {
    QString file;
    qint64 widthEmu = 0;
    qint64 heightEmu = 0;
};

inline constexpr qint64 kEmuPerMm = 36000;
qint64 mmToEmu(double mm);

using DocxValue = std::variant<QString, InlineImage>;
using DocxContext = QHash<QString, DocxValue>;

// Drops the characters XML 1.0 cannot carry (most control characters, U+FFFE, U+FFFF, lone
// surrogates), so a document always opens whatever an old database value holds.
QString xmlSafeText(const QString& text);

class DocxTemplate {
public:
    // Fails when the file is missing, is not a zip archive, or lacks the main document part.
    static std::optional<DocxTemplate> load(const QString& path, QString* error = nullptr);
    static std::optional<DocxTemplate> fromBytes(const QByteArray& bytes, QString* error = nullptr);

    DocxTemplate(DocxTemplate&&) noexcept;
    DocxTemplate& operator=(DocxTemplate&&) noexcept;
    ~DocxTemplate();

    // The template's image factory: the file is read when the document is rendered.
    [[nodiscard]] InlineImage inlineImage(const QString& file, double widthMm, double heightMm) const;

    // Replaces every placeholder; values are escaped (they become text nodes, never markup).
    // A key missing from the context renders as empty text. Fails when a picture cannot be read.
    bool render(const DocxContext& context, QString* error = nullptr);

    // The document as a DOCX archive, "[Content_Types].xml" first.
    [[nodiscard]] std::optional<QByteArray> toBytes(QString* error = nullptr) const;
    // Writes the archive to `path`, replacing an existing file.
    bool save(const QString& path, QString* error = nullptr) const;

    // The current content of a part ("word/document.xml"), for inspection.
    [[nodiscard]] QByteArray part(const QString& name) const;
    [[nodiscard]] QStringList partNames() const;

private:
    struct Impl;
    explicit DocxTemplate(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace tavlin
