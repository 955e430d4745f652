/*
 * Checks how config.ini is loaded and what the getters return afterwards. Most tests write a small
 * file into a temporary folder, load it with loadConfigFile() and then read the port, the database
 * settings or single values. The loaded settings are shared by the whole process, so they last
 * from one row and one slot to the next; a test must load its own file before it reads. Error
 * texts are mostly compared in full, so a changed wording has to be changed here too. The last
 * test also sets the port from a second thread.
 */
#include "base/log.h"
#include "config/config.h"

#include <QtTest>

#include <thread>

using namespace tavlin;

namespace {

// Replaces what the file held before, since WriteOnly without Append truncates; the failed-load
// test relies on that. The file is closed when the function returns, so the bytes are there for
// the loader. A failed check leaves only this helper: the test is marked as failed, but its caller
// goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

const QByteArray kBom("\xEF\xBB\xBF");

} // namespace

class ConfigTest : public QObject {
    Q_OBJECT
private slots:
    void load_data() {
        QTest::addColumn<QByteArray>("content"); // null: no file
        QTest::addColumn<QString>("error");      // empty: loads
        QTest::addColumn<QString>("com");
        const QByteArray plain = "[System]\nCOM = /dev/ttyUSB0\ninfo = x\n";
        QTest::newRow("plain") << plain << ""
                               << "/dev/ttyUSB0";
        // If the mark were taken as text, the first line would not be a section header and
        // 'System' would not be found.
        QTest::newRow("byte-order mark") << kBom + plain << ""
                                         << "/dev/ttyUSB0";
        QTest::newRow("CRLF") << QByteArray("[System]\r\nCOM = /dev/ttyS0\r\ninfo = x\r\n") << ""
                              << "/dev/ttyS0";
        // Key names match in any case. Section names do not: "[system]" further down is not
        // accepted.
        QTest::newRow("key written com") << QByteArray("[System]\ncom = /dev/ttyACM0\ninfo = x\n") << ""
                                         << "/dev/ttyACM0";
        // The key 'info' has to exist but may be empty; leaving it out is an error in a later row.
        QTest::newRow("key written Info") << QByteArray("[System]\nCOM = a\nInfo =\n") << ""
                                          << "a";
        QTest::newRow("empty COM") << QByteArray("[System]\nCOM =\ninfo = x\n") << ""
                                   << "";
        // Blanks around the value are cut off, those inside it stay.
        QTest::newRow("COM with spaces in the name")
            << QByteArray("[System]\nCOM =  COM3 (USB) \ninfo = x\n") << ""
            << "COM3 (USB)";
        // A lone '%' in a section that is not needed does not stop the load, while the same
        // mistake in COM does. "100%%" is the correct way to write "100%".
        QTest::newRow("other sections ignored")
            << QByteArray("[Other]\nz = 5%\n[System]\nCOM = a\ninfo = 100%%\nextra = 1\n") << ""
            << "a";
        QTest::newRow("missing file") << QByteArray() << "config.ini: no section 'System'"
                                      << "";
        // Empty but not null, so load() does create a file, of zero bytes. The result is the same
        // as without a file.
        QTest::newRow("empty file") << QByteArray("") << "config.ini: no section 'System'"
                                    << "";
        QTest::newRow("BOM only") << kBom << "config.ini: no section 'System'"
                                  << "";
        QTest::newRow("section written system")
            << QByteArray("[system]\nCOM = a\ninfo = x\n") << "config.ini: no section 'System'"
            << "";
        QTest::newRow("missing info")
            << QByteArray("[System]\nCOM = a\n") << "config.ini: section 'System' has no key 'info'"
            << "";
        QTest::newRow("missing COM") << QByteArray("[System]\ninfo = x\n")
                                     << "config.ini: section 'System' has no key 'COM'"
                                     << "";
        // The section is there but empty, and its keys are not looked for in [Device]. Both keys
        // are absent; the error names COM, so COM is checked first.
        QTest::newRow("keys in another section") << QByteArray("[System]\n[Device]\nCOM = a\ninfo = x\n")
                                                 << "config.ini: section 'System' has no key 'COM'"
                                                 << "";
        // "COM" and "com" count as the same key, and the second one, on the third line, is the one
        // reported.
        QTest::newRow("duplicate key") << QByteArray("[System]\nCOM = a\ncom = b\ninfo = x\n")
                                       << "config.ini: line 3: duplicate key 'com' in section 'System'"
                                       << "";
        QTest::newRow("duplicate section") << QByteArray("[System]\nCOM = a\ninfo = x\n[System]\n")
                                           << "config.ini: line 4: duplicate section 'System'"
                                           << "";
        // D0 opens a two-byte sequence, but C5 is not a continuation byte, so the third line is
        // refused. Text in another encoding is reported and not guessed at.
        QTest::newRow("not UTF-8") << QByteArray("[System]\nCOM = a\ninfo = \xd0\xc5\xcf\xa2\n")
                                   << "config.ini: line 3: not valid UTF-8"
                                   << "";
        // The message gives the key in lower case although the file has "COM".
        QTest::newRow("bad percent in COM")
            << QByteArray("[System]\nCOM = 100%\ninfo = x\n")
            << "config.ini: line 2: '%' not followed by '%' or '(' in key 'com' in section 'System'"
            << "";
        // The reference is resolved with a key from [DEFAULT], which serves the other sections
        // too: "/dev" and "/ttyUSB1" make "/dev/ttyUSB1".
        QTest::newRow("COM by reference")
            << QByteArray("[DEFAULT]\ndev = /dev\n[System]\nCOM = %(dev)s/ttyUSB1\ninfo = x\n") << ""
            << "/dev/ttyUSB1";
    }
    void load() {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        QFETCH(QString, com);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("config.ini"));
        // A null array stands for no file at all, so the path is left without one.
        if (!content.isNull()) {
            writeFile(path, content);
        }
        const ConfigResult result = loadConfigFile(path);
        QCOMPARE(result.error, error);
        QCOMPARE(result.ok, error.isEmpty());
        // Checked for failing rows too, where the port must be empty. The row "other sections
        // ignored" leaves "a" behind, for example, and the next row, without a file, must not
        // still return it.
        QCOMPARE(com_port(), com);
    }

    // The section "Database": what it chooses, and each way it can be wrong (one error that
    // names the key, and no settings kept).
    void database_data() {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QString>("error");  // empty: loads
        QTest::addColumn<QString>("chosen"); // driver|service|host|port|database|user|sslmode|timeout
        // Nine fields: the SslMode as configured is followed by the result of effectiveSslMode(),
        // and the timeout comes last. This is the default choice, and also what must remain after
        // each error below.
        const QString sqlite = QStringLiteral("sqlite||||||||5");
        QTest::newRow("absent") << QByteArray() << "" << sqlite;
        QTest::newRow("sqlite") << QByteArray("[Database]\nDriver = sqlite\n") << "" << sqlite;
        QTest::newRow("driver any case") << QByteArray("[Database]\ndriver = SQLite\n") << "" << sqlite;
        QTest::newRow("empty section") << QByteArray("[Database]\n") << "" << sqlite;
        QTest::newRow("service") << QByteArray("[Database]\nDriver = postgresql\nService = tavlin\n") << ""
                                 << "postgresql|tavlin|||||||5";
        // Without an SslMode, a host on the network gets verify-full. Only the effective value
        // says so; the configured field stays empty.
        QTest::newRow("remote host: verify-full")
            << QByteArray("[Database]\nDriver = postgresql\nHost = db.clinic.lan\nPort = 5433\n"
                          "Database = tavlin\nUser = ward1\n")
            << ""
            << "postgresql||db.clinic.lan|5433|tavlin|ward1||verify-full|5";
        // For the loopback address both sslmode fields stay empty, which leaves the choice to
        // libpq.
        QTest::newRow("local host: libpq default")
            << QByteArray("[Database]\nDriver = postgresql\nHost = 127.0.0.1\nDatabase = t\nUser = u\n") << ""
            << "postgresql||127.0.0.1||t|u|||5";
        // libpq takes a host that starts with a slash as the directory of a Unix socket, so this
        // counts as local too.
        QTest::newRow("socket directory")
            << QByteArray("[Database]\nDriver = postgresql\nHost = /run/postgresql\nDatabase = t\nUser = u\n")
            << ""
            << "postgresql||/run/postgresql||t|u|||5";
        // A written SslMode wins over the verify-full that a remote host would otherwise get. With
        // a Service, Database and User may be left out even though a Host is given.
        QTest::newRow("SslMode says otherwise")
            << QByteArray("[Database]\nDriver = postgresql\nService = s\nHost = 10.0.0.5\nSslMode = require\n"
                          "ConnectTimeout = 10\n")
            << ""
            << "postgresql|s|10.0.0.5||||require|require|10";
        // The key is refused whatever its case, and the message does not repeat the value.
        // Although the driver line is valid, the settings fall back to sqlite as a whole.
        QTest::newRow("password refused")
            << QByteArray("[Database]\nDriver = postgresql\nService = s\npassword = secret\n")
            << "config.ini: section 'Database' key 'Password': no password belongs in config.ini; put it in "
               "the libpq password file (~/.pgpass) or the service file"
            << sqlite;
        // The presence of the key is enough: it is refused with an empty value and without a
        // server driver.
        QTest::newRow("password refused with sqlite too")
            << QByteArray("[Database]\nPassword =\n")
            << "config.ini: section 'Database' key 'Password': no password belongs in config.ini; put it in "
               "the libpq password file (~/.pgpass) or the service file"
            << sqlite;
        QTest::newRow("unknown driver") << QByteArray("[Database]\nDriver = mysql\n")
                                        << "config.ini: section 'Database' key 'Driver': 'mysql' is neither "
                                           "sqlite nor postgresql"
                                        << sqlite;
        // An empty value is an error, while leaving the key out, as in "empty section", means
        // sqlite.
        QTest::newRow("empty driver") << QByteArray("[Database]\nDriver =\n")
                                      << "config.ini: section 'Database' key 'Driver': empty value" << sqlite;
        // No driver is named, so sqlite applies and the Host would have no effect. That is
        // reported rather than ignored, so that nobody believes the server is in use.
        QTest::newRow("server key with sqlite")
            << QByteArray("[Database]\nHost = db\n")
            << "config.ini: section 'Database' key 'Host': only used with Driver = postgresql" << sqlite;
        // Database is left out, so Host and User alone do not say where to connect.
        QTest::newRow("nothing to reach")
            << QByteArray("[Database]\nDriver = postgresql\nHost = db\nUser = u\n")
            << "config.ini: section 'Database': Driver = postgresql needs Service, or Host, Database and User"
            << sqlite;
        // The whole text must be a number; reading the leading "54" is not enough.
        QTest::newRow("port not a number")
            << QByteArray("[Database]\nDriver = postgresql\nService = s\nPort = 54x\n")
            << "config.ini: section 'Database' key 'Port': '54x' is not a whole number from 1 to 65535"
            << sqlite;
        QTest::newRow("port out of range")
            << QByteArray("[Database]\nDriver = postgresql\nService = s\nPort = 70000\n")
            << "config.ini: section 'Database' key 'Port': '70000' is not a whole number from 1 to 65535"
            << sqlite;
        // The allowed range starts at 2, so 1 is refused and not raised to 2.
        QTest::newRow("timeout below libpq's floor")
            << QByteArray("[Database]\nDriver = postgresql\nService = s\nConnectTimeout = 1\n")
            << "config.ini: section 'Database' key 'ConnectTimeout': '1' is not a whole number from 2 to 60"
            << sqlite;
        QTest::newRow("unknown sslmode")
            << QByteArray("[Database]\nDriver = postgresql\nService = s\nSslMode = yes\n")
            << "config.ini: section 'Database' key 'SslMode': 'yes' is not one of disable, allow, prefer, "
               "require, verify-ca, verify-full"
            << sqlite;
        QTest::newRow("duplicate key")
            << QByteArray("[Database]\nDriver = postgresql\nService = a\nservice = b\n")
            << "config.ini: line 8: duplicate key 'service' in section 'Database'" << sqlite;
        QTest::newRow("bad percent")
            << QByteArray("[Database]\nDriver = postgresql\nService = 100%\n")
            << "config.ini: line 7: '%' not followed by '%' or '(' in key 'service' in section 'Database'"
            << sqlite;
    }
    void database() {
        QFETCH(QByteArray, section);
        QFETCH(QString, error);
        QFETCH(QString, chosen);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.ini"));
        // A valid [System] section comes first, so that an error can come only from the section
        // under test.
        writeFile(path, "[System]\nCOM = a\ninfo = x\n\n" + section);
        const ConfigResult result = loadConfigFile(path);
        QCOMPARE(result.error, error);
        // Read after failed loads as well: a refused section must leave the defaults and not the
        // keys that were read before the error.
        const DatabaseConfig c = databaseConfig();
        // Joined into one text so that a single comparison covers the fields and a failure shows
        // them all together. Port 0 means not set and gives an empty field.
        const QString seen =
            QStringList{c.driver == DatabaseConfig::Driver::Sqlite ? QStringLiteral("sqlite")
                                                                   : QStringLiteral("postgresql"),
                        c.service,
                        c.host,
                        c.port ? QString::number(c.port) : QString(),
                        c.database,
                        c.user,
                        c.sslMode,
                        effectiveSslMode(c),
                        QString::number(c.connectTimeoutSeconds)}
                .join(QLatin1Char('|'));
        QCOMPARE(seen, chosen);
        // The file name of the sqlite database is the same in every row, also with postgresql and
        // after an error.
        QCOMPARE(c.path, QStringLiteral("info.sqlite"));
    }

    void defaultPathIsWorkingDirectory() {
        QTemporaryDir dir;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        writeFile(QStringLiteral("config.ini"), "[System]\nCOM = /dev/ttyUSB7\ninfo = x\n");
        const ConfigResult result = loadConfigFile();
        // Put back before the first check on the result, because a failing check returns at once.
        // The following tests would then run in a folder that is deleted with the QTemporaryDir.
        QDir::setCurrent(previous);
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(com_port(), QStringLiteral("/dev/ttyUSB7"));
    }

    void unreadablePath() {
        QTemporaryDir dir;
        // A folder in place of the file makes reading fail for any user, whereas file permissions
        // would not stop root. Unlike an absent file, which is reported as a section not found,
        // this gives a read error.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("config.ini")));
        const ConfigResult result = loadConfigFile(dir.filePath(QStringLiteral("config.ini")));
        QVERIFY(!result.ok);
        QCOMPARE(result.error, QStringLiteral("config.ini: cannot read: is a directory"));
    }

    // The installed file must load, and name the initial password of "admin".
    void installedFile() {
        // The macro must expand to a string literal, since it is joined with the rest of the path
        // at compile time.
        const ConfigResult result =
            loadConfigFile(QStringLiteral(TAVLIN_TEST_DATA "/../../install/config.ini"));
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(com_port(), QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(
            configValue(QStringLiteral("Account"), QStringLiteral("InitialPassword")).value_or(QString()),
            QStringLiteral("tavlin2026"));
        QCOMPARE(configValue(QStringLiteral("System"), QStringLiteral("info")).value_or(QString()),
                 QStringLiteral("TAVLIN data management"));
        // Empty: the daily backups go to ./backup.
        QCOMPARE(configValue(QStringLiteral("Backup"), QStringLiteral("Folder")),
                 std::optional<QString>(QString()));
    }

    void configValues_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected"); // null: nothing
        // The semicolon does not start a comment inside a value, and "%%" in the file is read as
        // one "%". The key is found although the file writes it "InitialPassword".
        QTest::newRow("other section") << "Account"
                                       << "initialpassword"
                                       << "pa;ss%";
        QTest::newRow("absent key") << "Account"
                                    << "Nope" << QString();
        QTest::newRow("absent section") << "Nope"
                                        << "x" << QString();
        // The load succeeds with this value in the file; the lone '%' is noticed only when the
        // value is asked for.
        QTest::newRow("bad percent") << "Account"
                                     << "Broken" << QString();
    }
    void configValues() {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.ini"));
        writeFile(path, "[System]\nCOM = a\ninfo = x\n[Account]\nInitialPassword = pa;ss%%\nbroken = 5%\n");
        QVERIFY(loadConfigFile(path).ok);
        // The path is kept in absolute form, so it does not depend on a later change of the
        // working directory.
        QCOMPARE(configFilePath(), QFileInfo(path).absoluteFilePath());
        const auto value = configValue(section, key);
        // A null expected text means no value. An empty one would not do, since a key may be
        // present and empty.
        QCOMPARE(value.has_value(), !expected.isNull());
        // Without a value the reason names the file; a refused value is never quoted.
        const SettingRead read = configSetting(section, key);
        QCOMPARE(read.value, value);
        // There is a problem text exactly when there is no value, so callers can test either one.
        QCOMPARE(read.problem.isEmpty(), value.has_value());
        QVERIFY(read.problem.isEmpty() || read.problem.startsWith(QLatin1String("config.ini: ")));
        QVERIFY(!read.problem.contains(QLatin1String("5%")));
        if (value) {
            QCOMPARE(*value, expected);
        }
    }

    // A whole-number setting ([Log] Days): the default when absent; a refused or wrong value
    // gives the default too, and a warning that names the key and the number used.
    void wholeNumber_data() {
        QTest::addColumn<QByteArray>("line"); // of section [Log]; empty: no such key
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("warning"); // a part of it; empty: none
        QTest::newRow("absent") << QByteArray() << 90 << QString();
        QTest::newRow("set") << QByteArray("Days = 30") << 30 << QString();
        QTest::newRow("blanks around") << QByteArray("days =  7  ") << 7 << QString();
        // Zero is a whole number but lies below the lowest value allowed, which the test passes as
        // 1.
        QTest::newRow("zero") << QByteArray("Days = 0") << 90
                              << "[Log] Days = 0 is not a whole number from 1; 90 used";
        QTest::newRow("negative") << QByteArray("Days = -3") << 90 << "is not a whole number from 1";
        QTest::newRow("words") << QByteArray("Days = ninety") << 90 << "is not a whole number from 1";
        QTest::newRow("empty") << QByteArray("Days =") << 90 << "is not a whole number from 1";
        // This value fails already when it is read, before any number is looked for, so the
        // warning carries the reader's message. The key is on the fifth line, after three lines of
        // [System] and the [Log] header.
        QTest::newRow("bad percent") << QByteArray("Days = 9%") << 90
                                     << "config.ini: line 5: the value of 'Days'";
    }
    void wholeNumber() {
        QFETCH(QByteArray, line);
        QFETCH(int, expected);
        QFETCH(QString, warning);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.ini"));
        writeFile(path, "[System]\nCOM = a\ninfo = x\n[Log]\n" + line + "\n");
        QVERIFY(loadConfigFile(path).ok);
        QStringList warnings;
        // Set after the load, so that what loading logs is not counted. The sink refers to the
        // local list and therefore must not outlive this function.
        log::setSink([&warnings](log::Level level, const QString& entry) {
            if (level == log::Level::Warning) {
                warnings << entry;
            }
        });
        const int days = configWholeNumber(QStringLiteral("Log"), QStringLiteral("Days"), 1, 90);
        // Taken out before the first comparison: a failing one returns at once and would leave a
        // sink that points to a destroyed list.
        log::setSink({});
        QCOMPARE(days, expected);
        if (warning.isEmpty()) {
            QCOMPARE(warnings, QStringList{});
        } else {
            // Exactly one warning for one bad value, and it must end with the number used in its
            // place.
            QCOMPARE(warnings.size(), 1);
            QVERIFY2(warnings.first().contains(warning), qPrintable(warnings.first()));
            QVERIFY2(warnings.first().endsWith(QLatin1String("90 used")), qPrintable(warnings.first()));
        }
    }

    // A failed load leaves nothing of an earlier one behind.
    void failedLoadForgetsEarlierSettings() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.ini"));
        writeFile(path, "[System]\nCOM = /dev/ttyUSB0\ninfo = x\n[Account]\nInitialPassword = p\n");
        QVERIFY(loadConfigFile(path).ok);
        // This file lacks 'info' but has a COM of its own. Afterwards neither the old port nor the
        // new one may be left.
        writeFile(path, "[System]\nCOM = /dev/ttyUSB1\n");
        QVERIFY(!loadConfigFile(path).ok);
        QCOMPARE(com_port(), QString());
        QVERIFY(!configValue(QStringLiteral("Account"), QStringLiteral("InitialPassword")));
    }

    // The probe sets the port on the worker thread; the value read afterwards is the probe's.
    void probeOverwritesPort() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.ini"));
        writeFile(path, "[System]\nCOM = /dev/ttyUSB0\ninfo = x\n");
        QVERIFY(loadConfigFile(path).ok);
        // Writes while the loop below reads, so that both sides use the shared port at the same
        // time.
        std::thread worker([] {
            for (int i = 0; i < 1000; ++i) {
                set_com_port(QStringLiteral("/dev/ttyACM%1").arg(i));
            }
        });
        for (int i = 0; i < 1000; ++i) {
            // The port from the file and those of the worker share this beginning, so the check
            // holds however the threads interleave. Which port is seen here depends on timing.
            QVERIFY(com_port().startsWith(QStringLiteral("/dev/tty")));
        }
        // Must come before the next comparison: only after the join is it certain that the last
        // write, number 999, has been made.
        worker.join();
        QCOMPARE(com_port(), QStringLiteral("/dev/ttyACM999"));
        // Loading again replaces the port that was set at run time with the one in the file.
        QVERIFY(loadConfigFile(path).ok);
        QCOMPARE(com_port(), QStringLiteral("/dev/ttyUSB0"));
    }
};

QTEST_GUILESS_MAIN(ConfigTest)
#include "test_config.moc"
