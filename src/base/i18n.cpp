#include "base/i18n.h"

#include <atomic>

namespace tavlin {
namespace {
// shared_ptr's atomic free functions keep a reader on the worker thread safe even if a
// test swaps the catalog; in the program it is set once before threads start.
std::shared_ptr<const MessageCatalog> g_catalog;
} // namespace

void setCatalog(std::shared_ptr<const MessageCatalog> catalog) {
    std::atomic_store(&g_catalog, std::move(catalog));
}

std::shared_ptr<const MessageCatalog> catalog() {
    return std::atomic_load(&g_catalog);
}

QString _(const QString& source) {
    if (source.isEmpty()) {
        return source;
    }
    const auto current = catalog();
    if (current) {
        if (auto text = current->lookup(source.toUtf8())) {
            return *text;
        }
    }
    return source;
}

QString _(const char* source) {
    return _(QString::fromUtf8(source));
}

} // namespace tavlin
