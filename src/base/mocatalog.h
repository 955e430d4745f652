#pragma once
// Reader of GNU gettext MO catalogs and the chain of catalogs that `_` looks texts up in.
// Files come from the installation, but a damaged one must fail the load, never crash it:
// every offset and length is checked against the file before use.

#include "base/i18n.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace tavlin {

// One .mo file, fully decoded at parse time into a hash map.
class MoFile {
public:
    // Both byte orders; format revision 0 (major 0 or 1). Nothing, with `error` set, on any
    // malformed or truncated input.
    static std::optional<MoFile> parse(const QByteArray& data, QString* error);
    // Exact msgid match (UTF-8). For plural and context entries the key is the part of the
    // msgid before its first NUL, and the answer the first translation.
    [[nodiscard]] std::optional<QString> find(const QByteArray& key) const;
    [[nodiscard]] int size() const;

private:
    QHash<QByteArray, QString> m_entries;
};

// First file that holds a key answers.
class CatalogChain final : public MessageCatalog {
public:
    explicit CatalogChain(std::vector<MoFile> files);
    [[nodiscard]] std::optional<QString> lookup(const QByteArray& key) const override;

private:
    std::vector<MoFile> m_files;
};

// Result of loading the catalogs: `catalog` is null when loading failed, and `error` says why.
struct CatalogLoad {
    std::shared_ptr<const MessageCatalog> catalog;
    QStringList files; // paths of the catalogs chained, in lookup order
    QString error;
};

// Locale names tried, in order: the user language and then "zh_CN", each full name before
// its short form (en_US, en, zh_CN, zh).
QStringList catalogLanguages();

// Looks for <programDir>/<lang>/LC_MESSAGES/<domain>.mo for every name of catalogLanguages().
// All found are chained in that order. One unreadable catalog fails the whole load.
CatalogLoad loadCatalogs(const QString& programDir, const QString& domain);

// Always "en_US"; prints "语言 en_US" to standard output the first time.
QString get_user_language();

} // namespace tavlin
