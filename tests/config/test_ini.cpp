/*
 * Feeds short INI texts and golden files to IniFile and compares what comes back: values, error
 * texts and the list of sections. Each slot ending in _data fills a table, and QTest then runs the
 * slot of the same name once per row, where QFETCH picks the columns by name. Errors belong to one
 * of two stages: parse() rejects a text whose structure or encoding is wrong, while value()
 * rejects a bad percent sign, a failed reference or an unknown name when asked for it. Messages
 * are compared whole, so wording and line numbers are part of what is tested.
 */
#include "config/ini.h"

#include <QtTest>

using namespace tavlin;

namespace {

// "[S]" with keys k1..k<n>, each but the last referring to the next: reading k1 expands
// n - 1 levels of references.
QByteArray referenceChain(int n) {
    QByteArray text = "[S]\n";
    // For n = 3 the text is k1 = <%(k2)s>, k2 = <%(k3)s>, k3 = end, and k1 reads as <<end>>: one
    // pair of angle brackets per level, so the result shows how many levels were expanded.
    for (int i = 1; i < n; ++i) {
        text += "k" + QByteArray::number(i) + " = <%(k" + QByteArray::number(i + 1) + ")s>\n";
    }
    text += "k" + QByteArray::number(n) + " = end\n";
    return text;
}

QByteArray readGolden(const QString& name) {
    QFile file(QStringLiteral(TAVLIN_TEST_DATA "/config/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        // QVERIFY returns without a value and so cannot be used in a helper that returns bytes.
        // qFatal ends the whole run instead, before a test works on an empty text.
        qFatal("missing golden file %s", qPrintable(file.fileName()));
    }
    return file.readAll();
}

} // namespace

class IniTest : public QObject {
    Q_OBJECT
private slots:
    void values_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // Plain literals keep the table short, and fromUtf8 keeps the Chinese rows intact. The
        // values must be streamed in the order of the addColumn calls above, as QTest matches them
        // to the columns by position.
        auto row = [](const char* name, const char* text, const char* section, const char* key,
                      const char* value) {
            QTest::newRow(name) << QByteArray(text) << QString::fromUtf8(section) << QString::fromUtf8(key)
                                << QString::fromUtf8(value);
        };
        row("equals", "[S]\nkey = value\n", "S", "key", "value");
        row("colon", "[S]\nkey : value\n", "S", "key", "value");
        // The first separator in the line splits it, whichever of the two it is: here the colon,
        // which leaves a=b whole, and in the next row the equals sign, which leaves b:c whole.
        row("colon before equals splits", "[S]\nurl: a=b\n", "S", "url", "a=b");
        row("equals before colon splits", "[S]\na = b:c\n", "S", "a", "b:c");
        row("white space around key and value", "[S]\n\t  my key\t =   v  w \t\n", "S", "my key", "v  w");
        row("no space at all", "[S]\nk=v", "S", "k", "v");
        // Keys match whatever their case, in both directions: neither the file's spelling nor the
        // caller's has to be lower case.
        row("key upper in file", "[S]\nCOM = x\n", "S", "com", "x");
        row("key lower in file", "[S]\ncom = x\n", "S", "COM", "x");
        row("key mixed case", "[S]\nCoM = x\n", "S", "cOm", "x");
        // A semicolon or hash starts a comment only as the first visible character of a line.
        // After a value it is text, so a remark behind a port name becomes part of that name.
        row("inline semicolon is value", "[S]\nCOM = /dev/ttyUSB0 ; usb\n", "S", "COM", "/dev/ttyUSB0 ; usb");
        row("inline hash is value", "[S]\nk = a # b\n", "S", "k", "a # b");
        row("comment lines", "# c\n; c\n[S]\n  # indented\nk = v\n; k = w\n#k = w\n", "S", "k", "v");
        row("empty value", "[S]\nCOM =\n", "S", "COM", "");
        row("empty value, spaces", "[S]\nCOM =   \t\n", "S", "COM", "");
        row("empty lines", "\n\n[S]\n\n\nk = v\n\n", "S", "k", "v");
        row("quotes kept", "[S]\nk = \"a b\"\n", "S", "k", "\"a b\"");
        row("single quotes kept", "[S]\nk = 'a'\n", "S", "k", "'a'");
        // A line indented deeper than its key continues the value: its own indentation is dropped
        // and a line feed joins it on. The unindented j ends the value.
        row("continuation", "[S]\nk = a\n  b\n\tc\nj = d\n", "S", "k", "a\nb\nc");
        // Empty lines count only once more text follows: the one between a and b stays, the two at
        // the end are dropped.
        row("continuation keeps inner empty line", "[S]\nk = a\n\n  b\n\n\n", "S", "k", "a\n\nb");
        row("continuation of empty value", "[S]\nk =\n  a\n", "S", "k", "\na");
        row("comment inside continuation", "[S]\nk = a\n  # x\n  b\n", "S", "k", "a\nb");
        // Depth is measured against the key's own indentation, not against column 0. With k at 2
        // blanks, j at 4 is more text for k, while j at 0 in the next row is a new key.
        row("deeper key line continues", "[S]\n  k = a\n    j = b\n", "S", "k", "a\nj = b");
        row("shallower key line is a key", "[S]\n  k = a\nj = b\n", "S", "j", "b");
        row("same key in two sections", "[A]\nk = 1\n[B]\nk = 2\n", "B", "k", "2");
        // Section names, unlike keys, are compared exactly, so these two are no duplicates and
        // neither hides the other.
        row("sections differ by case", "[System]\nk = 1\n[system]\nk = 2\n", "System", "k", "1");
        row("section name kept whole", "[ S ]\nk = 1\n", " S ", "k", "1");
        row("bracket in section name", "[a]b]\nk = 1\n", "a]b", "k", "1");
        row("CR line ends", "[S]\rk = a\r  b\r", "S", "k", "a\nb");
        row("last line without line end", "[S]\nk = v", "S", "k", "v");
        row("Chinese", "[S]\n说明 = 盆底肌 评估\n", "S", "说明", "盆底肌 评估");
        row("double percent", "[S]\nk = 100%%\n", "S", "k", "100%");
        row("reference", "[S]\nbase = /dev\nport = %(base)s/ttyUSB0\n", "S", "port", "/dev/ttyUSB0");
        row("reference name case-insensitive", "[S]\nBase = /dev\nport = %(BASE)s\n", "S", "port", "/dev");
        row("reference later key", "[S]\nport = %(base)s\nbase = x\n", "S", "port", "x");
        row("references nest", "[S]\na = x\nb = %(a)s%(a)s\nc = [%(b)s]\n", "S", "c", "[xx]");
        // A referred value is itself expanded, 5%% to 5%, and the result is not scanned again. A
        // second pass would meet a lone percent sign and fail.
        row("double percent in referred value", "[S]\na = 5%%\nb = %(a)s\n", "S", "b", "5%");
        row("reference into DEFAULT", "[DEFAULT]\ndir = /dev\n[S]\nport = %(dir)s/x\n", "S", "port",
            "/dev/x");
        // The text of r comes from DEFAULT, but its reference is looked up from the section that
        // was asked for, so d is 2 and not 1.
        row("section overrides DEFAULT", "[DEFAULT]\nd = 1\nr = %(d)s\n[S]\nd = 2\n", "S", "r", "2");
        row("key falls back to DEFAULT", "[DEFAULT]\nk = 1\n[S]\n", "S", "k", "1");
        row("raw percent in a comment", "[S]\n# 100% sure\nk = v\n", "S", "k", "v");
        // The deepest chain that may be read: k1 to k10 each add one pair of brackets around the
        // end held by k11. readErrors_data has the chain one level longer, which fails.
        QTest::newRow("ten levels of references") << referenceChain(11) << "S"
                                                  << "k1"
                                                  << "<<<<<<<<<<end>>>>>>>>>>";
    }
    void values() {
        QFETCH(QByteArray, text);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QString error;
        const auto ini = IniFile::parse(text, &error);
        QVERIFY2(ini, qPrintable(error));
        const auto value = ini->value(section, key, &error);
        // QVERIFY2 leaves the slot on failure, so the value below is dereferenced only when there
        // is one, and the parser's own message appears in the test output.
        QVERIFY2(value, qPrintable(error));
        QCOMPARE(*value, expected);
    }

    void parseErrors_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("key before any section")
            << QByteArray("k = v\n[S]\n") << "line 1: key line before any section header";
        QTest::newRow("junk before any section")
            << QByteArray("\n# c\njunk\n") << "line 3: key line before any section header";
        QTest::newRow("line without = or :")
            << QByteArray("[S]\nk = v\njunk\n") << "line 3: expected 'key = value' or a section header";
        QTest::newRow("unclosed section header")
            << QByteArray("[S]\n[T\n") << "line 2: expected 'key = value' or a section header";
        QTest::newRow("empty key") << QByteArray("[S]\n = v\n") << "line 2: empty key";
        QTest::newRow("empty section name") << QByteArray("[]\n") << "line 1: empty section name";
        QTest::newRow("text after section header")
            << QByteArray("[S] x\n") << "line 1: text after the section header";
        QTest::newRow("duplicate section")
            << QByteArray("[S]\n[T]\n[S]\n") << "line 3: duplicate section 'S'";
        QTest::newRow("duplicate DEFAULT")
            << QByteArray("[DEFAULT]\n[S]\n[DEFAULT]\n") << "line 3: duplicate section 'DEFAULT'";
        QTest::newRow("duplicate key, other case")
            << QByteArray("[System]\nCOM = a\ninfo = b\n\n# c\n\ncom = b\n")
            << "line 7: duplicate key 'com' in section 'System'";
        QTest::newRow("duplicate key with empty value")
            << QByteArray("[S]\nk =\nK =\n") << "line 3: duplicate key 'k' in section 'S'";
        QTest::newRow("duplicate key in DEFAULT")
            << QByteArray("[DEFAULT]\na = 1\na = 2\n") << "line 3: duplicate key 'a' in section 'DEFAULT'";
        QTest::newRow("invalid UTF-8 in value") << QByteArray("[S]\nk = \xff\n") << "line 2: not valid UTF-8";
        // The encoding is checked for the whole text, comments included, although a comment cannot
        // affect any value.
        QTest::newRow("invalid UTF-8 in comment") << QByteArray("# \xc3\n[S]\n") << "line 1: not valid UTF-8";
        QTest::newRow("GBK text") << QByteArray("[S]\n\n\ninfo = \xca\xfd\xbe\xdd\n")
                                  << "line 4: not valid UTF-8";
        QTest::newRow("CRLF counts one line")
            << QByteArray("[S]\r\nk = 1\r\n\r\nk = 2\r\n") << "line 4: duplicate key 'k' in section 'S'";
    }
    void parseErrors() {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        QString why;
        QVERIFY(!IniFile::parse(text, &why));
        QCOMPARE(why, error);
    }

    // Bad values fail only when read; every other key of the file still reads.
    void readErrors_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("error");
        QTest::newRow("lone percent") << QByteArray("[S]\nk = 100%\n") << "S"
                                      << "k"
                                      << "line 2: '%' not followed by '%' or '(' in key 'k' in section 'S'";
        QTest::newRow("printf style") << QByteArray("[S]\n\nK = %d\n") << "S"
                                      << "k"
                                      << "line 3: '%' not followed by '%' or '(' in key 'k' in section 'S'";
        // Percent signs are taken in pairs from the left: the first two make one sign, and the
        // third stands alone and fails.
        QTest::newRow("odd percents") << QByteArray("[S]\nk = %%%\n") << "S"
                                      << "k"
                                      << "line 2: '%' not followed by '%' or '(' in key 'k' in section 'S'";
        QTest::newRow("unclosed reference") << QByteArray("[S]\nk = x%(a\n") << "S"
                                            << "k"
                                            << "line 2: bad reference '%(a' in key 'k' in section 'S'";
        QTest::newRow("reference without s") << QByteArray("[S]\na = 1\nk = %(a)d\n") << "S"
                                             << "k"
                                             << "line 3: bad reference '%(a)d' in key 'k' in section 'S'";
        QTest::newRow("empty reference") << QByteArray("[S]\nk = %()s\n") << "S"
                                         << "k"
                                         << "line 2: bad reference '%()s' in key 'k' in section 'S'";
        QTest::newRow("missing referred key")
            << QByteArray("[S]\nk = %(Nope)s\n") << "S"
            << "k"
            << "line 2: key 'k' in section 'S' refers to missing key 'nope'";
        QTest::newRow("reference into other section")
            << QByteArray("[T]\na = 1\n[S]\nk = %(a)s\n") << "S"
            << "k"
            << "line 4: key 'k' in section 'S' refers to missing key 'a'";
        QTest::newRow("bad referred value")
            << QByteArray("[S]\na = 5%\nk = %(a)s\n") << "S"
            << "k"
            << "line 3: '%' not followed by '%' or '(' in key 'k' in section 'S'";
        // A cycle is reported like any chain that is too long: following k into itself runs past
        // the limit of 10 levels.
        QTest::newRow("self reference") << QByteArray("[S]\nk = %(k)s\n") << "S"
                                        << "k"
                                        << "line 2: references in key 'k' in section 'S' nest deeper than 10";
        QTest::newRow("eleven levels of references")
            << referenceChain(12) << "S"
            << "k1"
            << "line 2: references in key 'k1' in section 'S' nest deeper than 10";
        QTest::newRow("references multiplying to 8 GiB")
            << readGolden("nested-references.ini") << "S"
            << "k10"
            << "line 12: key 'k10' in section 'S' expands to more than 65536 characters";
        // Values that expand to nothing stay below any limit on length, so the number of
        // references followed needs a limit of its own.
        QTest::newRow("references multiplying to nothing")
            << readGolden("nested-empty-references.ini") << "S"
            << "k10"
            << "line 12: key 'k10' in section 'S' follows more than 10000 references";
        QTest::newRow("missing section") << QByteArray("[S]\n") << "T"
                                         << "k"
                                         << "no section 'T'";
        QTest::newRow("section name case") << QByteArray("[System]\nCOM = x\n") << "system"
                                           << "COM"
                                           << "no section 'system'";
        QTest::newRow("DEFAULT is no section") << QByteArray("[DEFAULT]\nk = 1\n") << "S"
                                               << "k"
                                               << "no section 'S'";
        QTest::newRow("missing key") << QByteArray("[System]\nCOM = x\n") << "System"
                                     << "info"
                                     << "section 'System' has no key 'info'";
        // Here the message repeats the key as the caller wrote it, COM, whereas errors about a
        // line of the file show the key in lower case.
        QTest::newRow("key with blanks is another key") << QByteArray("[S]\nC OM = x\n") << "S"
                                                        << "COM"
                                                        << "section 'S' has no key 'COM'";
    }
    void readErrors() {
        QFETCH(QByteArray, text);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, error);
        QString why;
        // Section Z goes at the end so that the line numbers expected by the rows stay right. The
        // leading line feed keeps its header on a line of its own even if a text ends without one.
        const auto ini = IniFile::parse(text + "\n[Z]\nok = fine\n", &why);
        QVERIFY2(ini, qPrintable(why));
        QVERIFY(!ini->value(section, key, &why));
        QCOMPARE(why, error);
        // Read after the failure above, from the same object, to show that one bad value does not
        // spoil the others. A failed read would give an empty string and not match.
        QCOMPARE(ini->value(QStringLiteral("Z"), QStringLiteral("ok")).value_or(QString()),
                 QStringLiteral("fine"));
    }

    void rawAndStructure() {
        QString why;
        const auto ini = IniFile::parse("[DEFAULT]\nd = 1\n[B]\nk = 50%\n[A]\n", &why);
        QVERIFY2(ini, qPrintable(why));
        // Sections come in file order, B before A, and DEFAULT is not among them.
        QCOMPARE(ini->sections(), (QStringList{"B", "A"}));
        QVERIFY(!ini->hasSection(QStringLiteral("DEFAULT")));
        // value() would refuse this lone percent sign; rawValue() hands out the text without
        // expanding it, and still finds k under K.
        QCOMPARE(ini->rawValue(QStringLiteral("B"), QStringLiteral("K")).value_or(QString()),
                 QStringLiteral("50%"));
        QVERIFY(ini->hasKey(QStringLiteral("A"), QStringLiteral("d")));
        QVERIFY(!ini->hasKey(QStringLiteral("A"), QStringLiteral("k")));
        // DEFAULT lends its keys to sections that exist. C does not, so even d is not found there.
        QVERIFY(!ini->hasKey(QStringLiteral("C"), QStringLiteral("d")));
    }

    // The same settings with and without byte-order mark, with LF and CRLF line ends.
    void goldenFiles_data() {
        QTest::addColumn<QString>("file");
        for (const char* name :
             {"system_lf.ini", "system_bom.ini", "system_crlf.ini", "system_bom_crlf.ini"}) {
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }
    void goldenFiles() {
        QFETCH(QString, file);
        QString why;
        // A byte-order mark left in the text would become part of the first line, and a CR left at
        // a line end would show up in the values compared below.
        const auto ini = IniFile::parse(readGolden(file), &why);
        QVERIFY2(ini, qPrintable(why));
        QCOMPARE(ini->sections(), (QStringList{"System", "Account"}));
        // The third value holds a full-width space, which has to survive trimming, and a
        // continuation line, which is joined by a bare line feed in the CRLF files too.
        const QList<QPair<QString, QString>> expected{
            {"COM", "/dev/ttyUSB0"},
            {"info", "TAVLIN 数据管理 ; 版本 2.0"},
            {"说明", "盆底肌　评估\n第二行"},
        };
        for (const auto& [key, value] : expected) {
            // The placeholder tells a key that cannot be read from one with an empty value.
            QCOMPARE(ini->value(QStringLiteral("System"), key).value_or(QStringLiteral("<none>")), value);
        }
        QCOMPARE(ini->value(QStringLiteral("Account"), QStringLiteral("initialpassword")).value_or(QString()),
                 QStringLiteral("\"tavlin2026\""));
    }
};

QTEST_GUILESS_MAIN(IniTest)
#include "test_ini.moc"
