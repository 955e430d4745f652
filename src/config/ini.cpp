/*
 * Parses INI text into hashes of sections and keys, and expands "%" references only when a value
 * is read. parse walks the lines once, carrying the current section, the current key and that
 * key's indent, and gives up at the first broken rule. Lookups go through entry, which holds the
 * fallback to [DEFAULT]; value adds expand on top, which calls itself for nested references under
 * shared limits. Keys are lower-cased both when stored and when looked up, and the two must stay
 * alike.
 */
#include "config/ini.h"

#include "base/text.h"

#include <limits>

namespace tavlin {
namespace {

// The value asked for is level 1. A referred value without "%" is appended without a further call,
// so ten levels of references may still end in a plain value.
constexpr int kMaxDepth = 10;
constexpr int kMaxReferences = 10000;
constexpr qsizetype kMaxExpandedChars = 65536;
const QString kDefaultSection = QStringLiteral("DEFAULT");

// Splits at "\r\n", "\r" or "\n", as a text-mode read with universal line ends does.
QList<QByteArray> splitLines(const QByteArray& data) {
    QList<QByteArray> lines;
    int start = 0;
    for (int i = 0; i < data.size(); ++i) {
        const char c = data.at(i);
        if (c != '\n' && c != '\r') {
            continue;
        }
        lines << data.mid(start, i - start);
        if (c == '\r' && i + 1 < data.size() && data.at(i + 1) == '\n') {
            ++i;
        }
        start = i + 1;
    }
    // Text after the last line end is a line of its own; data that ends with a line end adds no
    // empty line. Empty lines in between are kept, so index + 1 in parse is the line number.
    if (start < data.size()) {
        lines << data.mid(start);
    }
    return lines;
}

// Counts characters: a tab is one, just like a space.
int indentOf(const QString& line) {
    int i = 0;
    while (i < line.size() && line.at(i).isSpace()) {
        ++i;
    }
    return i;
}

// Trims the end only. A value that starts on the line below its key begins with "\n", and that one
// must stay.
QString trimmedEnd(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) {
        --end;
    }
    return text.left(end);
}

QString lineError(int line, const QString& message) {
    return fmt("line {0}: {1}", QString::number(line), message);
}

} // namespace

std::optional<IniFile> IniFile::parse(const QByteArray& data, QString* error) {
    QString localError;
    QString& why = error ? *error : localError;
    const QByteArray bom("\xEF\xBB\xBF");
    const QList<QByteArray> rawLines = splitLines(data.startsWith(bom) ? data.mid(bom.size()) : data);

    IniFile file;
    bool inSection = false;
    bool defaultSeen = false;
    QString sectionName;
    QString currentKey; // empty: no value may be continued
    int keyIndent = 0;
    // Looks the section up at each call, because sectionName changes and an insert into the hash
    // may move its entries. operator[] would create a missing section, so call it only after a
    // header has been read.
    auto current = [&file, &sectionName]() -> Section& {
        return sectionName == kDefaultSection ? file.m_defaults : file.m_sections[sectionName];
    };

    for (int index = 0; index < rawLines.size(); ++index) {
        const int lineNo = index + 1;
        // Checked line by line so that the error can name the line. It stands before the comment
        // test, so comments must be valid UTF-8 too.
        if (!isValidUtf8(rawLines[index])) {
            why = lineError(lineNo, QStringLiteral("not valid UTF-8"));
            return std::nullopt;
        }
        const QString line = QString::fromUtf8(rawLines[index]);
        const QString text = line.trimmed();
        // Skipped before anything else looks at the line: a comment between continuation lines
        // neither ends the value nor adds a line break to it.
        if (text.startsWith(QLatin1Char('#')) || text.startsWith(QLatin1Char(';'))) {
            continue;
        }
        // Example: "a = 1", an empty line, then "  2" gives "1", "1\n" and at last "1\n\n2".
        if (text.isEmpty()) {
            // Kept inside a value that goes on below; dropped again if it ends the value.
            if (!currentKey.isEmpty()) {
                current()[currentKey].value += QLatin1Char('\n');
            }
            continue;
        }
        const int indent = indentOf(line);
        // Comes before the header and key tests, so a deeper "[x]" or "b = 2" is text of the
        // value. With a key at indent 2, a line at indent 2 starts a new key and one at indent 3
        // continues the value.
        if (inSection && !currentKey.isEmpty() && indent > keyIndent) {
            Entry& entry = current()[currentKey];
            entry.value += QLatin1Char('\n') + text;
            continue;
        }
        keyIndent = indent;

        // The last "]" closes the header, so "[a]b]" names the section "a]b". A line with "[" but
        // no "]" goes on to be read as a key line.
        const qsizetype close = text.lastIndexOf(QLatin1Char(']'));
        if (text.startsWith(QLatin1Char('[')) && close > 0) {
            if (close != text.size() - 1) {
                why = lineError(lineNo, QStringLiteral("text after the section header"));
                return std::nullopt;
            }
            // Not trimmed: "[ System ]" is a section other than "[System]".
            const QString name = text.mid(1, close - 1);
            if (name.isEmpty()) {
                why = lineError(lineNo, QStringLiteral("empty section name"));
                return std::nullopt;
            }
            // "DEFAULT" is kept in m_defaults and not in m_sections, so its repetition needs a
            // flag of its own.
            const bool duplicate = name == kDefaultSection ? defaultSeen : file.m_sections.contains(name);
            if (duplicate) {
                why = lineError(lineNo, fmt("duplicate section '{0}'", name));
                return std::nullopt;
            }
            if (name == kDefaultSection) {
                defaultSeen = true;
            } else {
                file.m_sections.insert(name, {});
                file.m_order << name;
            }
            inSection = true;
            sectionName = name;
            // Without this an indented first key under the new header would be taken for a
            // continuation of the last key of the section before.
            currentKey.clear();
            continue;
        }
        if (!inSection) {
            why = lineError(lineNo, QStringLiteral("key line before any section header"));
            return std::nullopt;
        }

        // Whichever of "=" and ":" comes first splits the line: "a:b=c" is the key "a" with the
        // value "b=c".
        int split = -1;
        for (int i = 0; i < text.size(); ++i) {
            if (text.at(i) == QLatin1Char('=') || text.at(i) == QLatin1Char(':')) {
                split = i;
                break;
            }
        }
        if (split < 0) {
            why = lineError(lineNo, QStringLiteral("expected 'key = value' or a section header"));
            return std::nullopt;
        }
        const QString key = text.left(split).trimmed().toLower();
        if (key.isEmpty()) {
            why = lineError(lineNo, QStringLiteral("empty key"));
            return std::nullopt;
        }
        Section& section = current();
        if (section.contains(key)) {
            why = lineError(lineNo, fmt("duplicate key '{0}' in section '{1}'", key, sectionName));
            return std::nullopt;
        }
        // The line kept is that of the key, so an error in a continuation line is later reported
        // at the key's line.
        section.insert(key, Entry{text.mid(split + 1).trimmed(), lineNo});
        currentKey = key;
    }

    // Empty lines after the last continuation belong to no value.
    for (Entry& entry : file.m_defaults) {
        entry.value = trimmedEnd(entry.value);
    }
    for (Section& section : file.m_sections) {
        for (Entry& entry : section) {
            entry.value = trimmedEnd(entry.value);
        }
    }
    return file;
}

QStringList IniFile::sections() const {
    return m_order;
}

bool IniFile::hasSection(const QString& section) const {
    return m_sections.contains(section);
}

// The section's own key wins over [DEFAULT]. An unknown section gives null even when [DEFAULT] has
// the key. The pointer leads into this object's hashes and must not outlive the object or a change
// to them.
const IniFile::Entry* IniFile::entry(const QString& section, const QString& key) const {
    const QString name = key.toLower();
    if (section != kDefaultSection) {
        const auto found = m_sections.constFind(section);
        if (found == m_sections.constEnd()) {
            return nullptr;
        }
        const auto own = found->constFind(name);
        if (own != found->constEnd()) {
            return &*own;
        }
    }
    const auto fallback = m_defaults.constFind(name);
    return fallback == m_defaults.constEnd() ? nullptr : &*fallback;
}

bool IniFile::hasKey(const QString& section, const QString& key) const {
    return entry(section, key) != nullptr;
}

std::optional<QString> IniFile::rawValue(const QString& section, const QString& key) const {
    const Entry* found = entry(section, key);
    if (!found) {
        return std::nullopt;
    }
    return found->value;
}

std::optional<QString> IniFile::value(const QString& section, const QString& key, QString* error) const {
    QString localError;
    QString& why = error ? *error : localError;
    if (section != kDefaultSection && !hasSection(section)) {
        why = fmt("no section '{0}'", section);
        return std::nullopt;
    }
    const Entry* found = entry(section, key);
    if (!found) {
        why = fmt("section '{0}' has no key '{1}'", section, key);
        return std::nullopt;
    }
    // Filled piece by piece by expand; as a local it keeps a half-expanded value from the caller
    // when a later reference fails.
    QString out;
    Budget budget{kMaxReferences};
    if (!expand(section, key, found->value, 1, budget, &out, &why)) {
        // This is the line of the key that was asked for, even when the bad "%" stands in a value
        // it refers to.
        why = lineError(found->line, why);
        return std::nullopt;
    }
    return out;
}

// configparser's basic interpolation: "%%" and "%(name)s", the referred value expanded in turn.
bool IniFile::expand(const QString& section, const QString& key, const QString& text, int depth,
                     Budget& budget, QString* out, QString* error) const {
    // `key` stays the one asked for at every depth, so each error names that key and not the one
    // referred to.
    const auto where = [&] { return fmt("key '{0}' in section '{1}'", key.toLower(), section); };
    // This also ends circles: "a = %(a)s" follows ten references and is refused on entering level
    // 11.
    if (depth > kMaxDepth) {
        *error = fmt("references in {0} nest deeper than {1}", where(), QString::number(kMaxDepth));
        return false;
    }
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype percent = text.indexOf(QLatin1Char('%'), pos);
        if (percent < 0) {
            *out += text.mid(pos);
            break;
        }
        *out += text.mid(pos, percent - pos);
        // A "%" at the very end gives a null QChar, which fails both tests below and ends in the
        // error.
        const QChar next = percent + 1 < text.size() ? text.at(percent + 1) : QChar();
        if (next == QLatin1Char('%')) {
            *out += QLatin1Char('%');
            pos = percent + 2;
            continue;
        }
        if (next != QLatin1Char('(')) {
            *error = fmt("'%' not followed by '%' or '(' in {0}", where());
            return false;
        }
        const qsizetype close = text.indexOf(QLatin1Char(')'), percent + 2);
        // The first test covers both a missing ")" (close is -1) and an empty name, "%()s".
        if (close <= percent + 2 || close + 1 >= text.size() || text.at(close + 1) != QLatin1Char('s')) {
            *error = fmt("bad reference '{0}' in {1}", text.mid(percent), where());
            return false;
        }
        // The budget is shared by all nested calls of one read. If each value refers to the next
        // one ten times, four levels need 10 + 100 + 1000 + 10000 references and are refused,
        // though depth 10 is far off.
        if (--budget.references < 0) {
            *error = fmt("{0} follows more than {1} references", where(), QString::number(kMaxReferences));
            return false;
        }
        // For "%(dir)s" at position 0, close is 5, the name is the 3 characters from position 2,
        // and reading goes on at 7.
        const QString name = text.mid(percent + 2, close - percent - 2);
        // Looked up from the section asked for, not from where the text stands: a value inherited
        // from [DEFAULT] picks up the section's own "dir" before the default one.
        const Entry* referred = entry(section, name);
        if (!referred) {
            *error = fmt("{0} refers to missing key '{1}'", where(), name.toLower());
            return false;
        }
        if (referred->value.contains(QLatin1Char('%'))) {
            if (!expand(section, key, referred->value, depth + 1, budget, out, error)) {
                return false;
            }
        } else {
            *out += referred->value;
        }
        // `out` is shared by all depths, so this measures the whole result so far. It is tested
        // only after a reference; a value without references has no limit on its length here.
        if (out->size() > kMaxExpandedChars) {
            *error =
                fmt("{0} expands to more than {1} characters", where(), QString::number(kMaxExpandedChars));
            return false;
        }
        pos = close + 2;
    }
    return true;
}

} // namespace tavlin
