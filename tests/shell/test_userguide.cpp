// Where the Help menu finds the user guide: installed beside the program's prefix, or copied by
// the build into the program directory.
#include "shell/userguide.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tavlin;

// Each data row fills a fresh temporary prefix with just the guides it lists, then userGuideFile
// is asked from lib/tavlin and its answer compared as a full path. Qt Test pairs the _data slot
// with the test by name, and the fetched names and types must match the columns.
class TestUserGuide : public QObject {
    Q_OBJECT

private slots:
    void findsTheGuide_data();
    void findsTheGuide();
};

void TestUserGuide::findsTheGuide_data() {
    QTest::addColumn<QStringList>("present"); // guides that exist, relative to the prefix
    QTest::addColumn<QString>("expected");    // relative to the prefix; empty: none found

    const QString installed = QStringLiteral("share/doc/tavlin/guide.md");
    const QString built = QStringLiteral("lib/tavlin/doc/guide.md");
    QTest::newRow("installed") << QStringList{installed} << installed;
    QTest::newRow("build") << QStringList{built} << built;
    // Both copies exist here, so this row pins the precedence; list order only sets which is
    // created first.
    QTest::newRow("installed wins") << QStringList{built, installed} << installed;
    QTest::newRow("none") << QStringList{} << QString();
    // The trailing slash makes the test create a directory named guide.md, so a bare existence
    // check would fail.
    QTest::newRow("a folder is no guide")
        << QStringList{QStringLiteral("share/doc/tavlin/guide.md/")} << QString();
}

void TestUserGuide::findsTheGuide() {
    QFETCH(QStringList, present);
    QFETCH(QString, expected);

    const QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    const QDir root(prefix.path());
    QVERIFY(root.mkpath(QStringLiteral("lib/tavlin")));
    for (const QString& path : present) {
        if (path.endsWith(QLatin1Char('/'))) {
            QVERIFY(root.mkpath(path));
            continue;
        }
        // Opening a QFile creates no parent folders.
        QVERIFY(root.mkpath(QFileInfo(root.filePath(path)).path()));
        QFile file(root.filePath(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# guide\n");
    }

    const QString found = userGuideFile(root.filePath(QStringLiteral("lib/tavlin")));
    // Canonical paths need the file to exist, so this follows the writing. Empty stays separate
    // because joining it to root would name the prefix itself.
    const QString want =
        expected.isEmpty() ? QString() : QFileInfo(root.filePath(expected)).canonicalFilePath();
    QCOMPARE(found, want);
}

QTEST_GUILESS_MAIN(TestUserGuide)
#include "test_userguide.moc"
