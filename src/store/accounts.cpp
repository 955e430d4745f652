#include "store/accounts.h"

#include "store/mysqlite.h"

namespace tavlin {

bool renameAccount(const QString& oldName, const QString& newName, const QString& stamp) {
    return UpdateDB(QStringLiteral("update \"user\" set name=?, updatedate=? where name=?"),
                    {newName, stamp, oldName});
}

bool setPasswordHash(const QString& name, const QString& hash, const QString& stamp) {
    if (hash.isEmpty()) {
        return false;
    }
    return UpdateDB(QStringLiteral("update \"user\" set password=?, updatedate=? where name=?"),
                    {hash, stamp, name});
}

} // namespace tavlin
