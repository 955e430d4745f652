#pragma once
// The catalog lookup `_`: source text (the Chinese text of the program) to the text shown.
// The catalogs are installed once at start, before any thread exists, and are read-only after.

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace tavlin {

// A chain of loaded catalogs; the first one that holds a key answers.
class MessageCatalog {
public:
    virtual ~MessageCatalog() = default;
    // `key` is the UTF-8 source text; nothing when no catalog holds it.
    [[nodiscard]] virtual std::optional<QString> lookup(const QByteArray& key) const = 0;
};

// Installs the catalog used by `_`. Call once at start (tests may call it again between cases).
void setCatalog(std::shared_ptr<const MessageCatalog> catalog);
std::shared_ptr<const MessageCatalog> catalog();

// The text to show for a source text; the source text itself when no catalog holds it.
// `_("")` is "" (gettext would give the catalog header).
QString _(const char* source);
QString _(const QString& source);

} // namespace tavlin
