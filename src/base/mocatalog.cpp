/*
 * Decodes gettext MO files into hash maps and chains them by language for text lookup.
 * loadCatalogs() walks the language names, reads each file that exists and passes its bytes to
 * MoFile::parse(), which reads them through the bounds-checking Reader. The decoded files then
 * move into one CatalogChain, whose order is the order of the names. Failures travel back as an
 * error text with no catalog, so a caller never gets a partly loaded chain.
 */
#include "base/mocatalog.h"

#include "base/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <mutex>

namespace tavlin {
namespace {

constexpr quint32 kMagic = 0x950412deU;
// Seven 32-bit words; parse() reads the last of them at offset 24, which ends at byte 28.
constexpr quint64 kHeaderSize = 28;
// Our catalogs are tens of kilobytes. Entries may share and overlap their strings, so a small
// file could decode to gigabytes: what a catalog decodes to is bounded, as is the file.
constexpr quint64 kMaxDecodedBytes = 8u << 20;
constexpr qint64 kMaxCatalogBytes = 8 << 20;

// Each byte is widened to quint32 before the shift; a plain uchar would become a signed int, which
// a shift by 24 can overflow.
quint32 readLe(const uchar* p) {
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}
quint32 readBe(const uchar* p) {
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// Bounds-checked view of the file; all arithmetic is 64-bit so 32-bit fields cannot wrap.
class Reader {
public:
    Reader(const QByteArray& data, bool bigEndian) : m_data(data), m_bigEndian(bigEndian) {}

    [[nodiscard]] quint64 size() const { return quint64(m_data.size()); }
    // Comparing with the space left avoids a sum that could wrap, and the first test keeps the
    // subtraction from going below zero. In 100 bytes, offset 96 holds a length of 4 but not of 5.
    [[nodiscard]] bool holds(quint64 offset, quint64 length) const {
        return offset <= size() && length <= size() - offset;
    }
    // Caller has checked holds(offset, 4).
    [[nodiscard]] quint32 word(quint64 offset) const {
        const auto* p = reinterpret_cast<const uchar*>(m_data.constData()) + offset;
        return m_bigEndian ? readBe(p) : readLe(p);
    }
    // The string of table entry `index`: its bytes must lie in the file and be followed by a NUL.
    std::optional<QByteArray> string(quint64 table, quint64 index, QString* error, const char* what) const {
        // A table entry is eight bytes: the length, then the offset. The caller must have checked
        // that the whole table lies in the file, since word() does not check.
        const quint64 entry = table + index * 8;
        const quint32 length = word(entry);
        const quint32 offset = word(entry + 4);
        // The stored length leaves out the NUL, hence the extra byte: length 5 at offset 95 of a
        // 100-byte file needs 6 bytes and is refused.
        if (!holds(offset, quint64(length) + 1)) {
            *error = fmt("{0} {1} lies outside the file", QString::fromLatin1(what), QString::number(index));
            return std::nullopt;
        }
        if (m_data.at(int(offset + quint64(length))) != '\0') {
            *error = fmt("{0} {1} is not NUL-terminated", QString::fromLatin1(what), QString::number(index));
            return std::nullopt;
        }
        return QByteArray(m_data.constData() + offset, int(length));
    }

private:
    // Only a reference is held, so the bytes must outlive the Reader; string() returns copies,
    // which may outlive both.
    const QByteArray& m_data;
    bool m_bigEndian;
};

// The charset named by the catalog header ("Content-Type: text/plain; charset=UTF-8").
QByteArray headerCharset(const QByteArray& header) {
    const QByteArray marker = "charset=";
    // The search runs on a lowered copy, but its index fits the original because lowering keeps
    // the length. The value runs to the end of its line, so "charset=UTF-8\n" gives "utf-8";
    // without the marker the result is empty.
    const qsizetype at = header.toLower().indexOf(marker);
    if (at < 0) {
        return {};
    }
    QByteArray rest = header.mid(at + marker.size());
    const qsizetype end = rest.indexOf('\n');
    if (end >= 0) {
        rest.truncate(end);
    }
    return rest.trimmed().toLower();
}

// Plural forms are stored in one string separated by NULs: "file\0files" is cut to "file".
QByteArray untilNul(const QByteArray& bytes) {
    const qsizetype nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

// "en_US" gives "en_US" and "en", while "zh" gives only itself.
QStringList languageNames(const QString& language) {
    QStringList names{language};
    const qsizetype cut = language.indexOf(QLatin1Char('_'));
    if (cut > 0) {
        names << language.left(cut);
    }
    return names;
}

} // namespace

std::optional<MoFile> MoFile::parse(const QByteArray& data, QString* error) {
    QString localError;
    // Gives the code below one place to write the reason, whether or not the caller passed a
    // pointer.
    QString& why = error ? *error : localError;
    if (quint64(data.size()) < kHeaderSize) {
        why = QStringLiteral("file too short for a catalog header");
        return std::nullopt;
    }
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    bool bigEndian = false;
    // The magic number also tells the byte order: the bytes de 12 04 95 match when read low byte
    // first, the reverse sequence when read high byte first.
    if (readLe(bytes) == kMagic) {
        bigEndian = false;
    } else if (readBe(bytes) == kMagic) {
        bigEndian = true;
    } else {
        why = QStringLiteral("not a catalog (bad magic number)");
        return std::nullopt;
    }
    const Reader in(data, bigEndian);
    const quint32 revision = in.word(4);
    // The upper 16 bits are the major revision, so 0x00010002 is major 1; the minor part is not
    // checked.
    const quint32 major = revision >> 16;
    if (major > 1) {
        why = fmt("unsupported catalog revision {0}", QString::number(major));
        return std::nullopt;
    }
    const quint64 count = in.word(8);
    const quint64 originals = in.word(12);
    const quint64 translations = in.word(16);
    const quint64 hashSize = in.word(20);
    const quint64 hashOffset = in.word(24);
    // A 32-bit count times 8 fits in 64 bits. This must come before the reserve and the loop: it
    // limits the count to an eighth of the file size and makes the table reads in string() valid.
    if (!in.holds(originals, count * 8) || !in.holds(translations, count * 8)) {
        why = QStringLiteral("string table lies outside the file");
        return std::nullopt;
    }
    // The file's hash table is only checked for its bounds. Lookups use m_entries instead, so a
    // file without one works as well.
    if (hashSize != 0 && !in.holds(hashOffset, hashSize * 4)) {
        why = QStringLiteral("hash table lies outside the file");
        return std::nullopt;
    }

    MoFile file;
    file.m_entries.reserve(int(count));
    quint64 decoded = 0;
    for (quint64 i = 0; i < count; ++i) {
        const auto original = in.string(originals, i, &why, "original string");
        if (!original) {
            return std::nullopt;
        }
        const auto translation = in.string(translations, i, &why, "translation");
        if (!translation) {
            return std::nullopt;
        }
        // Each string lies in the file; together they are bounded too.
        decoded += quint64(original->size()) + quint64(translation->size());
        // The sum counts each use of a string, so entries pointing at the same bytes add up. The
        // check comes before the pair is decoded and stored.
        if (decoded > kMaxDecodedBytes) {
            why = fmt("catalog decodes to more than {0} bytes", QString::number(kMaxDecodedBytes));
            return std::nullopt;
        }
        if (original->isEmpty()) {
            const QByteArray charset = headerCharset(*translation);
            // A header that names no charset is accepted, and its texts must still pass the UTF-8
            // check below.
            if (!charset.isEmpty() && charset != "utf-8" && charset != "utf8") {
                why = fmt("unsupported charset {0}", QString::fromLatin1(charset));
                return std::nullopt;
            }
            continue; // the header is never looked up
        }
        // Only the first form is kept, so only that part is checked as UTF-8.
        const QByteArray text = untilNul(*translation);
        if (!isValidUtf8(text)) {
            why = fmt("translation {0} is not valid UTF-8", QString::number(i));
            return std::nullopt;
        }
        // An empty translation means "not translated": let the next catalog or the source answer.
        const QByteArray key = untilNul(*original);
        // With duplicate keys the first translation that is not empty wins.
        if (text.isEmpty() || key.isEmpty() || file.m_entries.contains(key)) {
            continue;
        }
        file.m_entries.insert(key, QString::fromUtf8(text));
    }
    return file;
}

std::optional<QString> MoFile::find(const QByteArray& key) const {
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

int MoFile::size() const {
    return int(m_entries.size());
}

CatalogChain::CatalogChain(std::vector<MoFile> files) : m_files(std::move(files)) {}

std::optional<QString> CatalogChain::lookup(const QByteArray& key) const {
    // parse() stores no empty key, so there is nothing to search for.
    if (key.isEmpty()) {
        return std::nullopt;
    }
    for (const MoFile& file : m_files) {
        if (auto text = file.find(key)) {
            return text;
        }
    }
    return std::nullopt;
}

// For "en_US" the result is en_US, en, zh_CN, zh. The duplicate check matters if the user language
// is itself Chinese: zh_CN would otherwise be loaded twice.
QStringList catalogLanguages() {
    QStringList names = languageNames(get_user_language());
    for (const QString& name : languageNames(QStringLiteral("zh_CN"))) {
        if (!names.contains(name)) {
            names << name;
        }
    }
    return names;
}

// Languages without a file are skipped, but a file that exists and cannot be used ends the load
// with `catalog` still null. `files` may then already name catalogs read before it, so success is
// told by `catalog`, not by `files`.
CatalogLoad loadCatalogs(const QString& programDir, const QString& domain) {
    CatalogLoad load;
    std::vector<MoFile> files;
    const QDir dir(programDir);
    for (const QString& language : catalogLanguages()) {
        const QString path =
            dir.filePath(language + QStringLiteral("/LC_MESSAGES/") + domain + QStringLiteral(".mo"));
        if (!QFileInfo::exists(path)) {
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            load.error = fmt("cannot read catalog {0}: {1}", path, file.errorString());
            return load;
        }
        // One byte more than the limit is asked for, so a file of exactly the limit can be told
        // from a larger one without reading all of the latter.
        const QByteArray bytes = file.read(kMaxCatalogBytes + 1);
        if (bytes.size() > kMaxCatalogBytes) {
            load.error = fmt("cannot read catalog {0}: larger than {1} bytes", path,
                             QString::number(kMaxCatalogBytes));
            return load;
        }
        QString why;
        auto mo = MoFile::parse(bytes, &why);
        if (!mo) {
            load.error = fmt("cannot read catalog {0}: {1}", path, why);
            return load;
        }
        files.push_back(std::move(*mo));
        load.files << path;
    }
    // Finding no file at all is an error too, not an empty chain.
    if (files.empty()) {
        load.error = fmt("no catalog for domain {0} in {1}", domain, programDir);
        return load;
    }
    load.catalog = std::make_shared<const CatalogChain>(std::move(files));
    return load;
}

// The language is fixed by the index into the list. catalogLanguages() calls this, so the line is
// printed at the latest by the first catalog load; the once_flag keeps it single when threads
// race.
QString get_user_language() {
    static const QStringList languagestr{QStringLiteral("zh_CN"), QStringLiteral("en_US")};
    static const QString language = languagestr.at(1);
    static std::once_flag printed;
    std::call_once(printed, [] {
        const QByteArray line = (QStringLiteral("语言 ") + language + QLatin1Char('\n')).toUtf8();
        std::fputs(line.constData(), stdout);
        std::fflush(stdout);
    });
    return language;
}

} // namespace tavlin
