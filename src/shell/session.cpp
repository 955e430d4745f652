/*
 * Keeps one process-wide session and passes its name to the audit trail at each change, so both
 * name the same account.
 */
#include "shell/session.h"

#include "store/audit.h"

namespace tavlin {
namespace {

Session g_session;

} // namespace

const Session& currentSession() {
    return g_session;
}

void setCurrentSession(const Session& session) {
    g_session = session;
    setAuditAccount(session.name);
}

void renameCurrentSession(const QString& name) {
    g_session.name = name;
    setAuditAccount(name);
}

} // namespace tavlin
