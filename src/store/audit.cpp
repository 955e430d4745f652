#include "store/audit.h"

#include "base/clock.h"
#include "base/log.h"
#include "base/text.h"
#include "store/mysqlite.h"

#include <QSysInfo>


namespace tavlin {
namespace {

QString g_account;
QString g_workstation;
Clock* g_clock = nullptr;

QString workstation() {
    return g_workstation.isEmpty() ? QSysInfo::machineHostName() : g_workstation;
}

QDateTime now() {
    return g_clock != nullptr ? g_clock->now() : systemClock().now();
}

void appendLine(QByteArray& out, const QStringList& fields) {
    QStringList cells;
    for (const QString& field : fields) {
        cells << csvCell(field);
    }
    out += cells.join(QLatin1Char(',')).toUtf8();
    out += "\r\n";
}

} // namespace

QString actionKey(Action action) {
    switch (action) {
    case Action::Login:
        return QStringLiteral("login");
    case Action::LoginFailed:
        return QStringLiteral("login-failed");
    case Action::PatientCreated:
        return QStringLiteral("patient-created");
    case Action::PatientChanged:
        return QStringLiteral("patient-changed");
    case Action::PatientDeleted:
        return QStringLiteral("patient-deleted");
    case Action::PatientRestored:
        return QStringLiteral("patient-restored");
    case Action::ReportMade:
        return QStringLiteral("report-made");
    case Action::ReportPreviewed:
        return QStringLiteral("report-previewed");
    case Action::ReportPrinted:
        return QStringLiteral("report-printed");
    case Action::ReportExported:
        return QStringLiteral("report-exported");
    case Action::ReportDeleted:
        return QStringLiteral("report-deleted");
    case Action::ReportRestored:
        return QStringLiteral("report-restored");
    case Action::PasswordChanged:
        return QStringLiteral("password-changed");
    case Action::NameChanged:
        return QStringLiteral("name-changed");
    case Action::AccountAdded:
        return QStringLiteral("account-added");
    case Action::AccountDisabled:
        return QStringLiteral("account-disabled");
    case Action::AccountEnabled:
        return QStringLiteral("account-enabled");
    case Action::PasswordReset:
        return QStringLiteral("password-reset");
    case Action::Backup:
        return QStringLiteral("backup");
    case Action::Restore:
        return QStringLiteral("restore");
    case Action::AuditExported:
        return QStringLiteral("audit-exported");
    }
    return QStringLiteral("unknown");
}

void setAuditAccount(const QString& account) {
    g_account = account;
}

QString auditAccount() {
    return g_account;
}

void setAuditWorkstation(const QString& name) {
    g_workstation = name;
}

void setAuditClock(Clock* clock) {
    g_clock = clock;
}

bool audit(Action action, const QString& userid, const QString& sn, const QString& detail) {
    return auditAs(g_account, action, userid, sn, detail);
}

namespace {

std::pair<QString, QVariantList> appendStatement(const QString& account, Action action, const QString& userid,
                                                 const QString& sn, const QString& detail) {
    return {QStringLiteral("insert into audit(stamp, account, workstation, action, userid, sn, detail) "
                           "values(?, ?, ?, ?, ?, ?, ?);"),
            {timeStamp(now()), account, workstation(), actionKey(action), userid, sn, detail}};
}

} // namespace

std::pair<QString, QVariantList> auditStatement(const AuditNote& note, const QString& userid,
                                                const QString& sn) {
    return appendStatement(g_account, note.action, userid, sn, note.detail);
}

bool auditAs(const QString& account, Action action, const QString& userid, const QString& sn,
             const QString& detail) {
    const auto [sql, values] = appendStatement(account, action, userid, sn, detail);
    const bool stored = UpdateDB(sql, values);
    if (!stored) {
        TLOG_ERROR(fmt("Audit entry {0} not stored", actionKey(action)));
    }
    return stored;
}

std::optional<QVector<AuditEntry>> readAudit(const AuditFilter& filter) {
    QString sql = QStringLiteral(
        "select stamp, account, workstation, action, userid, sn, detail from audit where 1 = 1");
    QVariantList values;
    if (filter.from.isValid()) {
        sql += QStringLiteral(" and stamp >= ?");
        values << filter.from.toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral(" 00:00:00");
    }
    if (filter.to.isValid()) {
        sql += QStringLiteral(" and stamp <= ?");
        values << filter.to.toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral(" 23:59:59");
    }
    if (!filter.account.isEmpty()) {
        sql += QStringLiteral(" and account = ?");
        values << filter.account;
    }
    if (!filter.userid.isEmpty()) {
        sql += QStringLiteral(" and userid = ?");
        values << filter.userid;
    }
    sql += QStringLiteral(" order by stamp, id;");
    std::optional<ResultSet> result = selectTable(sql, values);
    if (!result) {
        return std::nullopt;
    }
    QVector<AuditEntry> entries;
    for (;;) {
        switch (result->next()) {
        case ResultSet::Read::Failed:
            return std::nullopt;
        case ResultSet::Read::End:
            return entries;
        case ResultSet::Read::Row: {
            const QVariantList& row = result->row();
            entries.append({row.value(0).toString(), row.value(1).toString(), row.value(2).toString(),
                            row.value(3).toString(), row.value(4).toString(), row.value(5).toString(),
                            row.value(6).toString()});
            break;
        }
        }
    }
}

QByteArray auditCsv(const QVector<AuditEntry>& entries) {
    QByteArray out("\xEF\xBB\xBF");
    appendLine(out, {QStringLiteral("time"), QStringLiteral("account"), QStringLiteral("workstation"),
                     QStringLiteral("action"), QStringLiteral("patient ID"), QStringLiteral("report number"),
                     QStringLiteral("detail")});
    for (const AuditEntry& e : entries) {
        appendLine(out, {e.stamp, e.account, e.workstation, e.action, e.userid, e.sn, e.detail});
    }
    return out;
}

} // namespace tavlin
