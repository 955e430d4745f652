#pragma once
// The account logged in on this workstation: set by the login dialog, read by the pages that
// are for administrators only and by the account pages, which act on this account alone.

#include "store/accounts.h"

namespace tavlin {

struct Session {
    qlonglong id = 0; // 0: nobody has logged in
    QString name;
    Role role = Role::Operator;

    [[nodiscard]] bool loggedIn() const { return id != 0; }
    [[nodiscard]] bool administrator() const { return loggedIn() && role == Role::Administrator; }
};

[[nodiscard]] const Session& currentSession();
// Also names the account in the audit trail.
void setCurrentSession(const Session& session);
void renameCurrentSession(const QString& name);

} // namespace tavlin
