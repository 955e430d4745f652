// Two workstations, one clinic: two programs (tests/shell/workstation_driver, the real main
// window each) in two working directories on one private PostgreSQL cluster. One downloads a
// report from the device simulator, the other lists, previews and deletes it; both make a
// patient at once; the server is stopped under both and started again.

#include "privatecluster.h"
#include "simulator.h"
#include "workingdir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace tavlin::test;

namespace {

const QStringList kFiles{QStringLiteral("simsun.ttc"), QStringLiteral("TAVLINTemplate.docx"),
                         QStringLiteral("TAVLINTemplate_en.docx")};

// One program and its working directory.
class Workstation {
public:
    bool start(const QString& port, const PrivateCluster& cluster) {
        if (!m_dir.isValid() || !copyProgramFiles(m_dir.path(), kFiles) ||
            !QDir(m_dir.path()).mkpath(QStringLiteral("reports")) ||
            !QDir(m_dir.path()).mkpath(QStringLiteral("log"))) {
            return false;
        }
        QFile config(m_dir.filePath(QStringLiteral("config.ini")));
        if (!config.open(QIODevice::WriteOnly)) {
            return false;
        }
        config.write(QStringLiteral("[System]\nCOM = %1\ninfo = TAVLIN\n\n[Account]\nInitialPassword = "
                                    "tavlin2026\n\n[Database]\nDriver = postgresql\nService = %2\n")
                         .arg(port, cluster.service())
                         .toUtf8());
        config.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (auto it = cluster.environment().begin(); it != cluster.environment().end(); ++it) {
            env.insert(it.key(), it.value());
        }
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(m_dir.path());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(TAVLIN_BINARY_DIR "/tests/shell/workstation_driver"), {});
        if (!m_process.waitForStarted()) {
            return false;
        }
        for (std::optional<QString> line = readLine(); line; line = readLine()) {
            if (*line == QLatin1String("ready")) {
                return true;
            }
        }
        return false;
    }

    ~Workstation() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.write("quit\n");
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished();
            }
        }
    }

    void send(const QString& command) { m_process.write(command.toUtf8() + '\n'); }

    // The reply to the command sent last: what it found, then the boxes it showed.
    QStringList reply() {
        // The window prints notes of its own on the way.
        for (std::optional<QString> line = readLine(); line; line = readLine()) {
            if (line->startsWith(QLatin1String("reply "))) {
                return line->mid(6).split(QLatin1Char('\t'));
            }
        }
        return {QStringLiteral("no reply")};
    }

    QStringList ask(const QString& command) {
        send(command);
        return reply();
    }

    [[nodiscard]] QString file(const QString& name) const { return m_dir.filePath(name); }

private:
    std::optional<QString> readLine() {
        while (!m_process.canReadLine()) {
            if (m_process.state() != QProcess::Running || !m_process.waitForReadyRead(120000)) {
                return std::nullopt;
            }
        }
        QString line = QString::fromUtf8(m_process.readLine());
        line.chop(line.endsWith(QLatin1Char('\n')) ? 1 : 0); // an empty reply ends in a space
        return line;
    }

    QTemporaryDir m_dir;
    QProcess m_process;
};

QString unreachable() {
    return QStringLiteral(
        "warning:The database server cannot be reached. Check the network and the server, then "
        "try again. Nothing you entered is lost.");
}

} // namespace

class WorkstationsEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void twoRooms() {
        if (qEnvironmentVariable("TAVLIN_PG_SERVICE").isEmpty()) {
            QSKIP("No PostgreSQL cluster given: run eval \"$(scripts/pg-cluster start)\" first");
        }
        PrivateCluster cluster;
        QVERIFY(cluster.start());
        DeviceSimulator sim;
        const QString port = sim.start();
        QVERIFY2(!port.isEmpty(), qPrintable(sim.errors()));
        Workstation a;
        Workstation b;
        QVERIFY(a.start(port, cluster));
        QVERIFY(b.start(port, cluster));

        // Both save a patient at once: two different ids, each list shows both.
        a.send(QStringLiteral("new Ann 30"));
        b.send(QStringLiteral("new Bob 31"));
        const QStringList savedA = a.reply();
        const QStringList savedB = b.reply();
        QVERIFY2(savedA.size() == 2, qPrintable(savedA.join(QLatin1Char('|'))));
        QCOMPARE(savedA.mid(1), QStringList{QStringLiteral("information:Saved successfully!")});
        QCOMPARE(savedB.mid(1), QStringList{QStringLiteral("information:Saved successfully!")});
        const QStringList ids = b.ask(QStringLiteral("new Cid 32")).first().split(QLatin1Char(','));
        QCOMPARE(ids.size(), 3);
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 3);
        const QString ann = *cluster.psql(QStringLiteral("select userid from customer where name = 'Ann';"));

        // Room A downloads; room B lists, previews (fetching the document) and deletes it.
        const QStringList downloaded = a.ask(QStringLiteral("download ") + ann);
        QVERIFY2(downloaded.size() == 2 && downloaded[0].size() == 14, qPrintable(downloaded.join('|')));
        const QString sn = downloaded[0];
        QCOMPARE(b.ask(QStringLiteral("history ") + ann), QStringList{sn});
        const QStringList previewed = b.ask(QStringLiteral("preview %1 %2").arg(ann, sn));
        QCOMPARE(previewed.size(), 1);
        QVERIFY2(previewed[0].startsWith(b.file(QStringLiteral("reports/") + sn)) &&
                     previewed[0].endsWith(QLatin1String(" exists")),
                 qPrintable(previewed[0]));
        const QStringList deleted = b.ask(QStringLiteral("delete %1 %2").arg(ann, sn));
        QCOMPARE(deleted.value(0), QString());
        // Into the recently deleted, shared by both rooms: the bytes stay on the server until the
        // entry is purged.
        QCOMPARE(*cluster.psql(QStringLiteral("select count(*) from trash where sn = '%1';").arg(sn)),
                 QStringLiteral("1"));
        QCOMPARE(*cluster.psql(QStringLiteral("select count(*) from document;")), QStringLiteral("1"));
        QCOMPARE(a.ask(QStringLiteral("history ") + ann), QStringList{QString()});

        // The server stops under both: each action says so, and nothing is stored half.
        QVERIFY(cluster.control(QStringLiteral("stop")));
        QCOMPARE(a.ask(QStringLiteral("new Dan 33")).mid(1), QStringList{unreachable()});
        QCOMPARE(b.ask(QStringLiteral("history ") + ann).mid(1), QStringList{unreachable()});

        // Back: work goes on where it stopped.
        QVERIFY(cluster.control(QStringLiteral("start")));
        QCOMPARE(a.ask(QStringLiteral("new Dan 33")).mid(1),
                 QStringList{QStringLiteral("information:Saved successfully!")});
        QCOMPARE(b.ask(QStringLiteral("history ") + ann), QStringList{QString()});
        QCOMPARE(*cluster.psql(QStringLiteral("select count(*) from customer;")), QStringLiteral("4"));
    }
};

QTEST_GUILESS_MAIN(WorkstationsEndToEndTest)
#include "test_workstations_e2e.moc"
