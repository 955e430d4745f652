#pragma once
// Reader of INI text with the rules of Python's configparser in its default setting
// (the format config.ini has always been written in):
//  - "[name]" opens a section; names are case-sensitive; "[DEFAULT]" holds values every
//    section falls back to;
//  - "key = value" or "key : value", split at the first of the two; keys case-insensitive;
//  - full-line comments start with "#" or ";"; a ";" inside a value is part of the value;
//  - a line indented deeper than its key line continues the value (joined with "\n");
//  - "%%" is a "%", "%(key)s" is the value of another key, expanded when the value is read
//    (at most 10 levels deep, 10000 references and 65536 characters for one value).
// Every parse error names its line.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavlin {

class IniFile {
public:
    // `data` is UTF-8, with or without a byte-order mark. Nothing, with `error` set
    // ("line 7: duplicate key 'com' in section 'System'"), when the text breaks a rule.
    static std::optional<IniFile> parse(const QByteArray& data, QString* error);

    // Sections in file order, without "DEFAULT".
    [[nodiscard]] QStringList sections() const;
    [[nodiscard]] bool hasSection(const QString& section) const;
    // Also true for a key of the [DEFAULT] section, when `section` exists.
    [[nodiscard]] bool hasKey(const QString& section, const QString& key) const;
    // The value as written (continuation lines joined), without "%" expansion.
    [[nodiscard]] std::optional<QString> rawValue(const QString& section, const QString& key) const;
    // The value with "%" references expanded. Nothing, with `error` set, when the section or
    // key is missing or the value holds a bad reference.
    [[nodiscard]] std::optional<QString> value(const QString& section, const QString& key,
                                               QString* error = nullptr) const;

private:
    struct Entry {
        QString value;
        int line = 0;
    };
    using Section = QHash<QString, Entry>; // keys lower-cased

    [[nodiscard]] const Entry* entry(const QString& section, const QString& key) const;
    // References one read may still follow: nested references multiply, so a few hundred
    // bytes could otherwise take minutes even where they expand to nothing.
    struct Budget {
        int references;
    };
    bool expand(const QString& section, const QString& key, const QString& text, int depth, Budget& budget,
                QString* out, QString* error) const;

    QStringList m_order;
    QHash<QString, Section> m_sections;
    Section m_defaults;
};

} // namespace tavlin
