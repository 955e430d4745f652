#pragma once
// A throw-away PostgreSQL cluster of scripts/pg-cluster owned by one test, so that stopping and
// starting it disturbs no other test; psql on it stands in for another workstation.

#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QtDebug>

#include <optional>

namespace tavlin::test {

class PrivateCluster {
public:
    // Starts it; its client environment (service and password file) becomes this process's.
    bool start() {
        QProcess script;
        script.start(QStringLiteral("bash"),
                     {QStringLiteral(TAVLIN_SOURCE_DIR "/scripts/pg-cluster"), QStringLiteral("start")});
        if (!script.waitForFinished(120000) || script.exitCode() != 0) {
            qWarning() << script.readAllStandardError();
            return false;
        }
        static const QRegularExpression line(QStringLiteral("^export (\\w+)=(.*)$"),
                                             QRegularExpression::MultilineOption);
        auto it = line.globalMatch(QString::fromUtf8(script.readAllStandardOutput()));
        while (it.hasNext()) {
            const auto m = it.next();
            m_env.insert(m.captured(1), m.captured(2));
        }
        for (const QString& key : {QStringLiteral("PGSERVICEFILE"), QStringLiteral("PGPASSFILE")}) {
            qputenv(key.toUtf8().constData(), m_env.value(key).toUtf8());
        }
        return !dir().isEmpty();
    }
    ~PrivateCluster() {
        if (!dir().isEmpty()) {
            QProcess::execute(
                QStringLiteral("bash"),
                {QStringLiteral(TAVLIN_SOURCE_DIR "/scripts/pg-cluster"), QStringLiteral("stop"), dir()});
        }
    }
    PrivateCluster() = default;
    PrivateCluster(const PrivateCluster&) = delete;
    PrivateCluster& operator=(const PrivateCluster&) = delete;

    [[nodiscard]] QString dir() const { return m_env.value(QStringLiteral("TAVLIN_PG_DIR")); }
    [[nodiscard]] const QMap<QString, QString>& environment() const { return m_env; }
    [[nodiscard]] QString service() const { return m_env.value(QStringLiteral("TAVLIN_PG_SERVICE")); }

    // pg_ctl as the cluster's owner (postgres when the test runs as root).
    bool control(const QString& action) const {
        const QString data = dir() + QStringLiteral("/server/data");
        const QString script = QStringLiteral(
            "bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V -r | head -n1); "
            "if [ \"$(id -u)\" -eq 0 ]; then run='runuser -u postgres --'; else run=''; fi; "
            "$run \"$bin/pg_ctl\" -D \"$1\" -l \"$1/../server.log\" -m fast -w -t 30 \"$2\" >/dev/null");
        QProcess process;
        process.setWorkingDirectory(QStringLiteral("/")); // the owner may not enter the test's folder
        process.start(QStringLiteral("bash"),
                      {QStringLiteral("-c"), script, QStringLiteral("pg"), data, action});
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    // The other workstation: one statement as the program's role; its output rows.
    [[nodiscard]] std::optional<QString> psql(const QString& sql) const {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (auto it = m_env.begin(); it != m_env.end(); ++it) {
            env.insert(it.key(), it.value());
        }
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("bash"),
                      {QStringLiteral("-c"),
                       QStringLiteral("bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V -r | head -n1); "
                                      "\"$bin/psql\" \"service=$1\" -v ON_ERROR_STOP=1 -qAt -c \"$2\""),
                       QStringLiteral("psql"), service(), sql});
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            qWarning() << process.readAllStandardError();
            return std::nullopt;
        }
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

private:
    QMap<QString, QString> m_env;
};

} // namespace tavlin::test
