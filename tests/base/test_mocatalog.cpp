/*
 * Checks the reading of gettext .mo catalogs and the lookup of texts through a chain of them. The
 * helpers take golden files or build catalogs byte by byte, and the parser tests give those bytes
 * straight to MoFile::parse. The chain tests write catalogs under a temporary program folder, load
 * them with loadCatalogs and make the result current with setCatalog, which is what `_()` then
 * answers from. That current catalog is shared by the whole process, so it is cleared after each
 * test.
 */
#include "base/i18n.h"
#include "base/mocatalog.h"
#include "base/text.h"

#include <QtEndian>
#include <QtTest>

using namespace tavlin;

namespace {

QString dataPath(const QString& name) {
    return QStringLiteral(TAVLIN_TEST_DATA "/i18n/") + name;
}

// A missing file ends the whole run: QVERIFY returns without a value, so it cannot be used in a
// function that returns bytes.
QByteArray readGolden(const QString& name) {
    QFile file(dataPath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("missing golden file %s", qPrintable(file.fileName()));
    }
    return file.readAll();
}

quint32 wordAt(const QByteArray& data, int offset) {
    return qFromLittleEndian<quint32>(data.constData() + offset);
}
// Writing through data() detaches the array first, so a patched copy leaves the catalog it was
// copied from as it was. The four bytes must already exist.
void setWord(QByteArray& data, int offset, quint32 value) {
    qToLittleEndian(value, data.data() + offset);
}
// Reads the word as little-endian and writes it as big-endian, which reverses its four bytes on
// any host: de 12 04 95 becomes 95 04 12 de.
void swapWord(QByteArray& data, int offset) {
    qToBigEndian(qFromLittleEndian<quint32>(data.constData() + offset), data.data() + offset);
}

// The same catalog as msgfmt writes it on a big-endian machine: every header and table word swapped.
QByteArray toBigEndian(const QByteArray& little) {
    QByteArray big = little;
    // Counts and offsets are read from `little`, since the words in `big` are being swapped. The
    // strings themselves have no byte order and stay.
    const quint32 count = wordAt(little, 8);
    const quint32 originals = wordAt(little, 12);
    const quint32 translations = wordAt(little, 16);
    const quint32 hashSize = wordAt(little, 20);
    const quint32 hashOffset = wordAt(little, 24);
    for (int offset = 0; offset < 28; offset += 4) {
        swapWord(big, offset);
    }
    // Each table has two words an entry, the length and the offset, hence count * 2 words.
    for (quint32 i = 0; i < count * 2; ++i) {
        swapWord(big, int(originals + i * 4));
        swapWord(big, int(translations + i * 4));
    }
    for (quint32 i = 0; i < hashSize; ++i) {
        swapWord(big, int(hashOffset + i * 4));
    }
    return big;
}

// `count` entries over one string of `length` bytes: original i is the string from byte i on
// (all distinct), every translation the whole string. About 16 bytes a entry in the file,
// 2 x `length` bytes a entry decoded.
QByteArray overlappingStrings(int count, int length) {
    // The layout is the 28-byte header, two tables of 8 bytes an entry, then the text. `count`
    // must not exceed `length`, or the last originals would be empty or start past the text.
    const int originals = 28;
    const int translations = originals + count * 8;
    const int text = translations + count * 8;
    // The zeros also serve as the header words not set below: revision 0, and no hash table.
    QByteArray out(text, '\0');
    out.append(QByteArray(length, 'a')).append('\0');
    setWord(out, 0, 0x950412deU);
    setWord(out, 8, quint32(count));
    setWord(out, 12, quint32(originals));
    setWord(out, 16, quint32(translations));
    for (int i = 0; i < count; ++i) {
        // Original i starts i bytes later and is i bytes shorter, so all of them end at the same
        // NUL.
        setWord(out, originals + i * 8, quint32(length - i));
        setWord(out, originals + i * 8 + 4, quint32(text + i));
        setWord(out, translations + i * 8, quint32(length));
        setWord(out, translations + i * 8 + 4, quint32(text));
    }
    return out;
}

// A minimal little-endian catalog without a hash table, for entries msgfmt would not write.
QByteArray makeMo(const QList<QPair<QByteArray, QByteArray>>& entries) {
    const int count = int(entries.size());
    const int originals = 28;
    const int translations = originals + count * 8;
    QByteArray out(translations + count * 8, '\0');
    setWord(out, 0, 0x950412deU);
    setWord(out, 8, quint32(count));
    setWord(out, 12, quint32(originals));
    setWord(out, 16, quint32(translations));
    // The table entry must be written before the text is appended, because out.size() is then the
    // offset the text will get. The length leaves out the NUL. With one entry "a" the tables are
    // at 28 and 36, "a" is at 44 and its translation at 46.
    auto append = [&out](int table, int index, const QByteArray& text) {
        setWord(out, table + index * 8, quint32(text.size()));
        setWord(out, table + index * 8 + 4, quint32(out.size()));
        out.append(text).append('\0');
    };
    for (int i = 0; i < count; ++i) {
        append(originals, i, entries[i].first);
        append(translations, i, entries[i].second);
    }
    return out;
}

// A failed check here leaves only this helper: the test is marked as failed, but its caller goes
// on.
void install(const QString& programDir, const QString& language, const QByteArray& bytes) {
    const QString dir = programDir + QLatin1Char('/') + language + QStringLiteral("/LC_MESSAGES");
    QVERIFY(QDir().mkpath(dir));
    QFile file(dir + QStringLiteral("/tavlin.mo"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

} // namespace

class MoCatalogTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after every test function and every data row, so no catalog reaches the
    // next one.
    void cleanup() { setCatalog(nullptr); }

    void lookup_data() {
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("expected"); // null: not in the catalog
        for (const bool big : {false, true}) {
            const char* order = big ? "BE" : "LE";
            auto row = [&](const char* name) {
                // newRow returns a reference to an object that cannot be copied, and a lambda with
                // a deduced return type would return it by value; hence the pointer.
                return &QTest::newRow(qPrintable(fmt("{0} {1}", order, name)));
            };
            *row("plain") << big << QByteArray("女") << "Female";
            *row("placeholder kept") << big << QByteArray("确定要删除记录 {0}？") << "Delete record {0}?";
            *row("file name") << big << QByteArray("start.png") << "start_en.png";
            *row("blank is part of the key") << big << QByteArray("新 建") << "New";
            *row("without the blank") << big << QByteArray("新建") << "Create";
            *row("plural: singular msgid, first form") << big << QByteArray("{0} 个报告") << "{0} report";
            *row("plural msgid is no key") << big << QByteArray("{0} 个报告 (复数)") << QString();
            *row("context entry") << big << QByteArray("菜单\x04帮助") << "Help";
            *row("context msgid alone") << big << QByteArray("帮助") << QString();
            *row("untranslated entry left out") << big << QByteArray("未翻译") << QString();
            *row("unknown") << big << QByteArray("没有") << QString();
            *row("header never answers") << big << QByteArray("") << QString();
        }
    }
    void lookup() {
        QFETCH(bool, bigEndian);
        QFETCH(QByteArray, key);
        QFETCH(QString, expected);
        const QByteArray little = readGolden("en_US.mo");
        QString error;
        const auto mo = MoFile::parse(bigEndian ? toBigEndian(little) : little, &error);
        QVERIFY2(mo, qPrintable(error));
        // The file has nine entries, the last at index 8 (see malformed_data); the header is not
        // counted.
        QCOMPARE(mo->size(), 8);
        const auto text = mo->find(key);
        // A null `expected` stands for no answer, which is not the same as an empty text.
        QCOMPARE(text.has_value(), !expected.isNull());
        if (text) {
            QCOMPARE(*text, expected);
        }
    }

    void emptyTranslationIsNoAnswer() {
        QString error;
        const auto mo = MoFile::parse(makeMo({{"甲", ""}, {"乙", "B"}}), &error);
        QVERIFY2(mo, qPrintable(error));
        // The empty translation is not even counted. This catalog also has no header entry, and so
        // names no charset, and still loads.
        QCOMPARE(mo->size(), 1);
        QVERIFY(!mo->find("甲"));
        QCOMPARE(mo->find("乙").value_or(QString()), QStringLiteral("B"));
    }

    void malformed_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("error"); // empty: must load
        const QByteArray good = readGolden("en_US.mo");
        const quint32 originals = wordAt(good, 12);
        const quint32 translations = wordAt(good, 16);
        // Table entries are 8 bytes, so 8 * 8 leads to index 8, the last of the nine.
        const quint32 lastLength = wordAt(good, int(translations + 8 * 8));
        const quint32 lastOffset = wordAt(good, int(translations + 8 * 8 + 4));
        auto patched = [&good](int offset, quint32 value) {
            QByteArray copy = good;
            setWord(copy, offset, value);
            return copy;
        };

        QTest::newRow("empty file") << QByteArray() << "too short";
        // One byte less than the 28-byte header.
        QTest::newRow("header cut") << good.left(27) << "too short";
        QTest::newRow("bad magic") << patched(0, 0x12345678) << "bad magic";
        QTest::newRow("text file") << QByteArray("msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain\"\n")
                                   << "bad magic";
        // The upper 16 bits are the major revision and the lower the minor: 1.1 is accepted, while
        // major 2 in the next row is refused.
        QTest::newRow("revision 1.1 accepted") << patched(4, 0x00010001) << "";
        QTest::newRow("revision 2") << patched(4, 0x00020000) << "revision 2";
        QTest::newRow("count beyond file") << patched(8, 1000) << "string table";
        // 0x20000001 entries x 8 bytes is 0x100000008, which in 32 bits is 8: a table that seems
        // to fit. The size must be computed wider.
        QTest::newRow("count overflows 32 bits") << patched(8, 0x20000001) << "string table";
        QTest::newRow("table offset beyond file") << patched(12, quint32(good.size())) << "string table";
        // The nine entries take 72 bytes, and 0xfffffff8 + 72 wraps to 64, an end that seems to
        // lie inside the file.
        QTest::newRow("table offset wraps") << patched(16, 0xfffffff8U) << "string table";
        QTest::newRow("hash table beyond file") << patched(24, 0xfffffff0U) << "hash table";
        // Offset 8 in a table is the length of entry 1 and offset 12 its offset; the next two rows
        // patch the same entry among the translations.
        QTest::newRow("string length beyond file")
            << patched(int(originals + 8), 100000) << "outside the file";
        QTest::newRow("string offset beyond file")
            << patched(int(translations + 12), quint32(good.size())) << "outside the file";
        // Adding 0xffffffff in 32 bits gives the offset less one, so a wrapped sum would pass as
        // inside the file.
        QTest::newRow("offset plus length wraps")
            << patched(int(translations + 8), 0xffffffffU) << "outside the file";
        // With the length one short, the byte after the string is its own last byte instead of the
        // NUL.
        QTest::newRow("string not NUL-terminated")
            << patched(int(translations + 8 * 8), lastLength - 1) << "not NUL-terminated";
        // The cut takes just the final NUL: the string's bytes are all there, but its terminator
        // is not.
        QTest::newRow("last string runs to the end")
            << good.left(int(lastOffset + lastLength)) << "outside the file";
        // 0xc3 opens a two-byte sequence, and 0x28 cannot continue one.
        QTest::newRow("translation not UTF-8")
            << makeMo({{"a", QByteArray("\xc3\x28", 2)}}) << "not valid UTF-8";
        QTest::newRow("other charset") << readGolden("latin1.mo") << "unsupported charset iso-8859-1";
        QByteArray garbage = good.left(28);
        for (int i = 0; i < 512; ++i) {
            // A fixed formula, so each run sees the same bytes. As 197 is odd, the 512 steps go
            // through all 256 byte values twice.
            garbage.append(char((i * 197 + 31) & 0xff));
        }
        // A file of about 21 KB: the originals come to 4,870,350 bytes and the translations to
        // 4,915,200, together 9,785,550 and over the bound. The 20 entries of the next row come to
        // 655,170.
        QTest::newRow("garbage after a valid header") << garbage << "outside the file";
        QTest::newRow("overlapping strings decoding to megabytes")
            << overlappingStrings(300, 16 * 1024) << "decodes to more than 8388608 bytes";
        QTest::newRow("overlapping strings within the bound") << overlappingStrings(20, 16 * 1024) << "";
    }
    void malformed() {
        QFETCH(QByteArray, data);
        QFETCH(QString, error);
        QString why;
        const auto mo = MoFile::parse(data, &why);
        if (error.isEmpty()) {
            QVERIFY2(mo, qPrintable(why));
            return;
        }
        QVERIFY(!mo);
        QVERIFY2(why.contains(error), qPrintable(why));
    }

    // msgfmt puts the strings last, so every shorter prefix of a catalog must be refused.
    void everyTruncationFails() {
        for (const char* name : {"en_US.mo", "zh_CN.mo"}) {
            const QByteArray good = readGolden(QString::fromLatin1(name));
            // Stops one byte short of the full size, since the whole file is valid.
            for (int length = 0; length < good.size(); ++length) {
                QString why;
                QVERIFY2(!MoFile::parse(good.left(length), &why),
                         qPrintable(fmt("{0} cut at {1}", name, QString::number(length))));
                QVERIFY(!why.isEmpty());
            }
        }
    }

    void chain_data() {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("order");
        // The order of lookup, first answer wins. The rows that install all four show which one
        // answers when several could.
        const QStringList all{"en_US", "en", "zh_CN", "zh"};
        QTest::newRow("only zh_CN: its text")
            << QStringList{"zh_CN"} << QByteArray("女") << "女" << QStringList{"zh_CN"};
        QTest::newRow("only zh_CN: source text")
            << QStringList{"zh_CN"} << QByteArray("新建") << "新建" << QStringList{"zh_CN"};
        QTest::newRow("en_US first") << all << QByteArray("女") << "Female" << all;
        QTest::newRow("en_US lacks, zh_CN has") << QStringList{"en_US", "zh_CN"} << QByteArray("只在中文")
                                                << "只在中文（简体）" << QStringList{"en_US", "zh_CN"};
        // An empty translation in en_US must not end the search: the next catalog is asked.
        QTest::newRow("empty in en_US, zh_CN has") << QStringList{"en_US", "zh_CN"} << QByteArray("未翻译")
                                                   << "未翻译（中文）" << QStringList{"en_US", "zh_CN"};
        QTest::newRow("en before zh_CN")
            << QStringList{"en", "zh_CN"} << QByteArray("女") << "Woman" << QStringList{"en", "zh_CN"};
        QTest::newRow("en found after en_US lacks")
            << all << QByteArray("只在短名") << "Short form only" << all;
        QTest::newRow("zh_CN before zh") << all << QByteArray("只在中文") << "只在中文（简体）" << all;
        QTest::newRow("zh last") << all << QByteArray("只在zh") << "只在 zh 目录" << all;
        QTest::newRow("nowhere: source text") << all << QByteArray("没有") << "没有" << all;
        // Plain gettext answers the empty msgid with the catalog's header; here it must stay
        // empty.
        QTest::newRow("empty text") << all << QByteArray("") << "" << all;
    }
    void chain() {
        QFETCH(QStringList, installed);
        QFETCH(QByteArray, key);
        QFETCH(QString, expected);
        QFETCH(QStringList, order);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QString& language : installed) {
            // Each language gets its own golden file, so the text returned shows which catalog it
            // came from.
            install(dir.path(), language, readGolden(language + QStringLiteral(".mo")));
        }
        const CatalogLoad load = loadCatalogs(dir.path(), QStringLiteral("tavlin"));
        QVERIFY2(load.catalog, qPrintable(load.error));
        QStringList expectedFiles;
        for (const QString& language : order) {
            expectedFiles << QDir(dir.path()).filePath(language + QStringLiteral("/LC_MESSAGES/tavlin.mo"));
        }
        // The files are listed in the order they are searched, not in that of the folder.
        QCOMPARE(load.files, expectedFiles);
        setCatalog(load.catalog);
        QCOMPARE(_(QString::fromUtf8(key)), expected);
    }

    void loadFailure_data() {
        QTest::addColumn<QStringList>("good");
        QTest::addColumn<QString>("badLanguage"); // gets a damaged catalog
        QTest::addColumn<bool>("badIsDirectory");
        QTest::addColumn<QString>("error");
        QTest::newRow("none") << QStringList{} << QString() << false << "no catalog for domain tavlin in ";
        QTest::newRow("other languages only")
            << QStringList{"fr"} << QString() << false << "no catalog for domain tavlin in ";
        // One damaged catalog fails the whole load, even where a good one comes earlier in the
        // chain; the next row has the damaged one first.
        QTest::newRow("damaged zh_CN after good en_US")
            << QStringList{"en_US"} << "zh_CN" << false << "/zh_CN/LC_MESSAGES/tavlin.mo: not a catalog";
        QTest::newRow("damaged en before good zh_CN")
            << QStringList{"zh_CN"} << "en" << false << "/en/LC_MESSAGES/tavlin.mo: not a catalog";
        // A folder in the catalog's place counts as unreadable, not as a language that is not
        // installed.
        QTest::newRow("catalog name is a directory")
            << QStringList{"en_US"} << "zh" << true << "cannot read catalog ";
    }
    void loadFailure() {
        QFETCH(QStringList, good);
        QFETCH(QString, badLanguage);
        QFETCH(bool, badIsDirectory);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QString& language : good) {
            // The content only has to be a valid catalog, so en_US.mo serves for every language
            // here, "fr" included.
            install(dir.path(), language, readGolden(QStringLiteral("en_US.mo")));
        }
        if (!badLanguage.isEmpty() && badIsDirectory) {
            QVERIFY(QDir().mkpath(dir.path() + QLatin1Char('/') + badLanguage + "/LC_MESSAGES/tavlin.mo"));
        } else if (!badLanguage.isEmpty()) {
            // 64 bytes are enough for a header, so it is the magic number that is wrong and not
            // the length.
            install(dir.path(), badLanguage, QByteArray(64, 'x'));
        }
        const CatalogLoad load = loadCatalogs(dir.path(), QStringLiteral("tavlin"));
        QVERIFY(!load.catalog);
        QVERIFY2(load.error.contains(error), qPrintable(load.error));
        // Where nothing is damaged the message is compared in full, with the folder searched at
        // its end.
        if (good.isEmpty() || badLanguage.isEmpty()) {
            QCOMPARE(load.error, QStringLiteral("no catalog for domain tavlin in ") + dir.path());
        }
    }

    void placeholdersFilledAfterLookup_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en_US") << "en_US"
                               << "Delete record 20240131091502?";
        QTest::newRow("zh_CN") << "zh_CN"
                               << "确定要删除记录 20240131091502？";
    }
    void placeholdersFilledAfterLookup() {
        QFETCH(QString, language);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        install(dir.path(), language, readGolden(language + QStringLiteral(".mo")));
        const CatalogLoad load = loadCatalogs(dir.path(), QStringLiteral("tavlin"));
        QVERIFY2(load.catalog, qPrintable(load.error));
        setCatalog(load.catalog);
        const QString sn = QStringLiteral("20240131091502");
        // The lookup must come before the filling: the key in the catalog has {0} in it, and a
        // text with the number already in place would not be found.
        QCOMPARE(fmt(_("确定要删除记录 {0}？"), sn), expected);
    }

    void userLanguage() {
        QCOMPARE(get_user_language(), QStringLiteral("en_US"));
        // Each locale is followed by its language alone, and the Chinese pair comes after the
        // user's own; chain_data relies on this order.
        QCOMPARE(catalogLanguages(), (QStringList{"en_US", "en", "zh_CN", "zh"}));
    }
};

QTEST_GUILESS_MAIN(MoCatalogTest)
#include "test_mocatalog.moc"
