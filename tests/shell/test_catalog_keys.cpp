// Every source text that a form or a `_("...")` call of the program uses must have an English
// entry in the compiled en_US catalog. The keys are read from the sources at test time.

#include "base/mocatalog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <map>
#include <optional>

using namespace tavlin;

namespace {

// A file that can't be opened reads as empty text, so it adds no keys and raises no error here;
// the probes in englishEntryExists_data are what notice an extraction that found nothing.
QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString unescapeXml(QString text) {
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    // The ampersand goes last: "&amp;lt;" has to end as the text "&lt;", and replacing it first
    // would turn it into "<".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

QString unescapeCpp(const QString& text) {
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar next = text[++i];
            out += next == QLatin1Char('n')   ? QChar(QLatin1Char('\n'))
                   : next == QLatin1Char('t') ? QChar(QLatin1Char('\t'))
                                              : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

// key -> where it was first seen
using Keys = std::map<QString, QString>;

void addFormKeys(Keys& keys) {
    // <string> elements without notr="true"; empty strings are no keys.
    static const QRegularExpression element(QStringLiteral("<string(\\s[^>]*)?>([^<]*)</string>"));
    QDirIterator forms(QStringLiteral(TAVLIN_SOURCE_DIR "/src/forms"), {QStringLiteral("*.ui")}, QDir::Files);
    while (forms.hasNext()) {
        const QString path = forms.next();
        auto it = element.globalMatch(readText(path));
        while (it.hasNext()) {
            const auto match = it.next();
            // Group 1 holds the attributes of the tag and is empty for a plain <string>.
            if (match.captured(1).contains(QLatin1String("notr=\"true\"")) || match.captured(2).isEmpty()) {
                continue;
            }
            // emplace leaves an existing entry alone, so a text used in several forms stays one
            // key under the first file met.
            keys.emplace(unescapeXml(match.captured(2)), QFileInfo(path).fileName());
        }
    }
}

void addCodeKeys(Keys& keys) {
    // The lookbehind skips names that merely end in an underscore, such as tr_("x"). Inside the
    // literal a backslash is matched together with its next character, so an escaped quote doesn't
    // end the key: "a\"b" is captured whole.
    static const QRegularExpression call(
        QStringLiteral("(?<![A-Za-z0-9_])_\\(\\s*(?:QStringLiteral\\(\\s*)?\"((?:[^\"\\\\]|\\\\.)*)\""));
    QDirIterator sources(QStringLiteral(TAVLIN_SOURCE_DIR "/src"),
                         {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                         QDirIterator::Subdirectories);
    while (sources.hasNext()) {
        const QString path = sources.next();
        auto it = call.globalMatch(readText(path));
        while (it.hasNext()) {
            const QString key = unescapeCpp(it.next().captured(1));
            if (!key.isEmpty()) {
                keys.emplace(key, QDir(QStringLiteral(TAVLIN_SOURCE_DIR)).relativeFilePath(path));
            }
        }
    }
}

} // namespace

class TestCatalogKeys : public QObject {
    Q_OBJECT

private:
    // Filled by initTestCase, and dereferenced unchecked in englishEntryExists; Qt Test runs no
    // test function once initTestCase has failed.
    std::optional<MoFile> m_english;

private slots:
    void initTestCase() {
        QFile file(QStringLiteral(TAVLIN_APP_DIR "/en_US/LC_MESSAGES/tavlin.mo"));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        QString error;
        m_english = MoFile::parse(file.readAll(), &error);
        QVERIFY2(m_english.has_value(), qPrintable(error));
    }

    void englishEntryExists_data() {
        QTest::addColumn<QString>("key");
        Keys keys;
        addFormKeys(keys);
        addCodeKeys(keys);
        // The forms alone hold dozens of texts: an empty set means the extraction broke.
        QVERIFY(keys.count(QStringLiteral("肌电报告")) == 1);
        QVERIFY(keys.count(QStringLiteral("软件已经运行")) == 1);
        for (const auto& [key, where] : keys) {
            // The row name carries the source file, so a failure shows where the untranslated text
            // is used.
            QTest::newRow(qPrintable(where + QStringLiteral(": ") + key)) << key;
        }
    }

    void englishEntryExists() {
        QFETCH(QString, key);
        // The catalog is searched by the UTF-8 bytes of the key, so the unescaped text must match
        // its entry exactly.
        const std::optional<QString> english = m_english->find(key.toUtf8());
        QVERIFY2(english.has_value(), qPrintable(QStringLiteral("no English entry for \"%1\"").arg(key)));
        QVERIFY2(!english->isEmpty(), qPrintable(QStringLiteral("empty English entry for \"%1\"").arg(key)));
    }
};

QTEST_GUILESS_MAIN(TestCatalogKeys)
#include "test_catalog_keys.moc"
