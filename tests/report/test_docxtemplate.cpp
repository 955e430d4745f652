// The DOCX template renderer: placeholders split over runs, escaping, pictures with their
// media part, relationship and content type, and the archive it writes.
#include "report/docxtemplate.h"

#include "zipfiles.h"

#include <QDirIterator>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <pugixml.hpp>

#include <string_view>

using namespace tavlin;
using namespace tavlin::test;

namespace {

// The path ends in a slash, so fixture names are appended to it directly. The folder is fixed when
// the test is compiled.
const QString kData = QStringLiteral(TAVLIN_TEST_DATA "/report/");

// A file that cannot be opened reads as empty, the same as an empty file; the tests notice it
// through the comparison or the load that follows.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Zips the unpacked parts of a fixture document, "[Content_Types].xml" first.
QString zipFixture(const QString& folder, const QString& target) {
    ZipFiles files;
    // The Hidden flag is needed for "_rels/.rels": names that begin with a dot are hidden on Unix,
    // and without the flag the package relationships would be missing from the archive.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Relative names with forward slashes are what a zip archive stores, and the renderer
        // looks its parts up by them, as in "word/document.xml".
        const QString name = QDir(folder).relativeFilePath(path);
        if (name == QLatin1String("[Content_Types].xml")) {
            files.prepend({name, readFile(path)});
        } else {
            files.append({name, readFile(path)});
        }
    }
    // An empty result stands for failure; init() checks it for the document and both pictures.
    return writeZipFile(target, files) ? target : QString();
}

// Paragraph texts in document order; a picture reads "[picture CXxCY]".
void paragraphText(pugi::xml_node node, QString& out) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        const std::string_view name = c.name();
        if (name == "w:t") {
            out += QString::fromUtf8(c.text().get());
        } else if (name == "w:drawing") {
            // The size is read from the inline picture's extent, and the search does not go down
            // into the drawing, so each drawing adds exactly one mark to the text.
            const pugi::xml_node ext = c.child("wp:inline").child("wp:extent");
            out += QStringLiteral("[picture %1x%2]")
                       .arg(QString::fromUtf8(ext.attribute("cx").value()),
                            QString::fromUtf8(ext.attribute("cy").value()));
        } else {
            // Runs and other containers add no text themselves; the recursion joins the pieces in
            // their order, so a text split over several runs reads as one.
            paragraphText(c, out);
        }
    }
}

QStringList paragraphs(const QByteArray& xml) {
    pugi::xml_document doc;
    // By default pugixml drops text that is only white space. The extra flag keeps it where it is
    // the sole child, so a run holding a single blank still counts in the comparison.
    if (!doc.load_buffer(xml.constData(), static_cast<size_t>(xml.size()),
                         pugi::parse_default | pugi::parse_ws_pcdata_single)) {
        // The marker takes the place of the paragraphs, so a broken part fails the comparison with
        // a readable difference.
        return {QStringLiteral("<unparsable>")};
    }
    QStringList out;
    for (const pugi::xpath_node& p : doc.select_nodes("//w:p")) {
        QString text;
        paragraphText(p.node(), text);
        out.append(text);
    }
    return out;
}

QStringList expectedLines(const QString& file) {
    QStringList lines = QString::fromUtf8(readFile(file)).split(QLatin1Char('\n'));
    // The newline that ends the file yields one empty piece, which is removed: "a\nb\n" gives a
    // and b. Only one goes, so an empty last paragraph can be expected by adding a blank line.
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

QString writeJpeg(const QString& path, QSize size) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(95, 158, 160));
    return img.save(path, "JPEG") ? path : QString();
}

// The template is needed because inlineImage is called on it; the context made here is then passed
// to render() of the same template.
DocxContext fixtureContext(const DocxTemplate& t, const QString& pdj, const QString& fj) {
    DocxContext ctx;
    ctx.insert("customerName", QStringLiteral("A&B <x> \"q\" 'y'"));
    ctx.insert("PA", QStringLiteral("4.7"));
    ctx.insert("PD", QStringLiteral("1007.53"));
    ctx.insert("PS", QStringLiteral("14"));
    ctx.insert("checkYear", QStringLiteral("2023"));
    ctx.insert("checkMonth", QStringLiteral("05"));
    ctx.insert("checkDay", QStringLiteral("07"));
    // This value looks like a placeholder itself. Rendering the result a second time would turn it
    // into 4.7.
    ctx.insert("trap", QStringLiteral("{{ PA }}"));
    // XML 1.0 allows the tab but not U+0001, U+000B or U+FFFE, whose UTF-8 form is the last three
    // bytes. The blank after each short escape also ends it: "\x0b" directly before "dropped"
    // would take in the d as a hex digit.
    ctx.insert("control", QString::fromUtf8("tab\tkept,\x01 controls\x0b dropped\xef\xbf\xbe"));
    ctx.insert("reportSN", QStringLiteral("20230507093015"));
    ctx.insert("TS", QStringLiteral("54.2"));
    // Sizes are in millimetres, 36000 EMU each, as longRunsRenderEveryPlaceholder shows with 10 x
    // 5 becoming 360000 x 180000. This picture is therefore 6444000 x 1368000 EMU.
    ctx.insert("pdj_photo", t.inlineImage(pdj, 179, 38));
    ctx.insert("fj_photo", t.inlineImage(fj, 179, 24));
    return ctx;
}

} // namespace

// Qt Test calls init() before every test function and again before every data row, so each starts
// with its own folder and its own fixture files and may overwrite them freely.
class TestDocxTemplate : public QObject {
    Q_OBJECT
private slots:
    void init();
    void rendersSplitPlaceholders();
    void picturesCarryTheirParts();
    void savedArchiveReadsBack();
    void loadFailures_data();
    void loadFailures();
    void missingPictureFailsRender();
    void craftedArchives_data();
    void craftedArchives();
    void templateLimits_data();
    void templateLimits();
    void longRunsRenderEveryPlaceholder();

private:
    // Owns the folder in which the three paths below lie. Replacing it deletes the earlier folder
    // with its files, so a path must not be kept from one row to the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_docx;
    QString m_pdj;
    QString m_fj;
};

void TestDocxTemplate::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_docx = zipFixture(kData + "split-runs", m_dir->filePath("fixture.docx"));
    // The two pictures differ in height, so their bytes differ too, and picturesCarryTheirParts
    // can tell which one a media part holds.
    m_pdj = writeJpeg(m_dir->filePath("pdj.jpg"), QSize(200, 50));
    m_fj = writeJpeg(m_dir->filePath("fj.jpg"), QSize(200, 36));
    QVERIFY(!m_docx.isEmpty() && !m_pdj.isEmpty() && !m_fj.isEmpty());
}

void TestDocxTemplate::rendersSplitPlaceholders() {
    QString error;
    std::optional<DocxTemplate> t = DocxTemplate::load(m_docx, &error);
    QVERIFY2(t, qPrintable(error));
    QVERIFY2(t->render(fixtureContext(*t, m_pdj, m_fj), &error), qPrintable(error));

    const QByteArray xml = t->part("word/document.xml");
    QCOMPARE(paragraphs(xml), expectedLines(kData + "split-runs.expected.txt"));
    // Headers are parts of their own. This checks that render() fills in their placeholders as
    // well and not just those of the main document.
    QCOMPARE(paragraphs(t->part("word/header1.xml")),
             expectedLines(kData + "split-runs.header.expected.txt"));
    // Values are text, never markup; the run where a placeholder begins keeps its formatting.
    QVERIFY(
        xml.contains("<w:b/></w:rPr><w:t xml:space=\"preserve\">Name: A&amp;B &lt;x&gt; \"q\" 'y'</w:t>"));
}

// The test follows each picture as a reader of the document would: from the drawing to the id it
// embeds, from there to the relationship, and from its target to the part with the bytes.
void TestDocxTemplate::picturesCarryTheirParts() {
    std::optional<DocxTemplate> t = DocxTemplate::load(m_docx);
    QVERIFY(t);
    QVERIFY(t->render(fixtureContext(*t, m_pdj, m_fj)));

    pugi::xml_document doc;
    const QByteArray xml = t->part("word/document.xml");
    QVERIFY(doc.load_buffer(xml.constData(), static_cast<size_t>(xml.size())));
    pugi::xml_document rels;
    const QByteArray relsXml = t->part("word/_rels/document.xml.rels");
    QVERIFY(rels.load_buffer(relsXml.constData(), static_cast<size_t>(relsXml.size())));
    // The prefixes the drawings use are declared.
    QVERIFY(doc.document_element().attribute("xmlns:wp"));
    QVERIFY(doc.document_element().attribute("xmlns:r"));

    // Drawing ids must be unique within a document. Equal ids would fall together in the set and
    // leave it with fewer than three entries.
    QSet<int> docPrIds;
    QStringList media;
    const pugi::xpath_node_set inlines = doc.select_nodes("//wp:inline");
    QCOMPARE(inlines.size(), size_t{3});
    for (const pugi::xpath_node& n : inlines) {
        docPrIds.insert(n.node().child("wp:docPr").attribute("id").as_int());
        // The leading dot limits the search to this drawing. With "//a:blip" each round would find
        // the first picture of the whole document.
        const char* embed = n.node().select_node(".//a:blip").node().attribute("r:embed").value();
        const pugi::xml_node rel =
            rels.document_element().find_child_by_attribute("Relationship", "Id", embed);
        QVERIFY2(rel, embed);
        // string_view compares the characters; two plain char pointers would be compared by
        // address.
        QCOMPARE(
            std::string_view(rel.attribute("Type").value()),
            std::string_view("http://schemas.openxmlformats.org/officeDocument/2006/relationships/image"));
        // Targets are relative to the folder of the document part, so "word/" is put in front to
        // get the name of the part.
        media.append(QStringLiteral("word/") + QString::fromUtf8(rel.attribute("Target").value()));
    }
    QCOMPARE(docPrIds.size(), 3);
    // The media part holds the very bytes of the file; a picture that had been decoded and
    // compressed again would not match.
    QCOMPARE(t->part(media[0]), readFile(m_pdj));
    QCOMPARE(t->part(media[1]), readFile(m_fj));
    QCOMPARE(media[1], media[2]); // one media part for a picture shown twice
    QVERIFY(t->part("[Content_Types].xml").contains("Extension=\"jpg\" ContentType=\"image/jpeg\""));
}

void TestDocxTemplate::savedArchiveReadsBack() {
    std::optional<DocxTemplate> t = DocxTemplate::load(m_docx);
    QVERIFY(t);
    QVERIFY(t->render(fixtureContext(*t, m_pdj, m_fj)));
    const QString out = m_dir->filePath("out.docx");
    QString error;
    QVERIFY2(t->save(out, &error), qPrintable(error));
    // Saving a second time to the same path must succeed and replace the archive, not fail because
    // the file exists.
    QVERIFY2(t->save(out, &error), qPrintable(error)); // replaces

    const std::optional<ZipFiles> files = readZipFile(out);
    QVERIFY(files);
    QCOMPARE(files->first().first, QStringLiteral("[Content_Types].xml"));
    QStringList names;
    for (const auto& [name, data] : *files) {
        names.append(name);
        // The archive is read with the test helper and not with DocxTemplate, so an error shared
        // by its own reading and writing cannot cancel out.
        QCOMPARE(data, t->part(name));
        if (name.endsWith(".xml") || name.endsWith(".rels")) {
            pugi::xml_document doc;
            QVERIFY2(doc.load_buffer(data.constData(), static_cast<size_t>(data.size())), qPrintable(name));
        }
    }
    // The order counts as well: the names in the archive follow partNames(), with the content
    // types first as checked above.
    QCOMPARE(names, t->partNames());
    QVERIFY(!entry(*files, "word/document.xml").contains("{{ reportSN }}"));
}

void TestDocxTemplate::loadFailures_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing file") << "missing";
    QTest::newRow("not a zip archive") << "text";
    QTest::newRow("zip without a document part") << "zip";
}

void TestDocxTemplate::loadFailures() {
    QFETCH(QString, kind);
    const QString path = m_dir->filePath("bad.docx");
    if (kind == "text") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{{ customerName }}");
    } else if (kind == "zip") {
        // This is a valid archive, but it has no word/document.xml, so the refusal has to come
        // from looking for that part and not from reading the zip. For "missing" no file is
        // written at all.
        QVERIFY(writeZipFile(path, {{"[Content_Types].xml", "<Types/>"}, {"word/styles.xml", "<x/>"}}));
    }
    QString error;
    QVERIFY(!DocxTemplate::load(path, &error));
    QVERIFY(!error.isEmpty());
}

void TestDocxTemplate::missingPictureFailsRender() {
    std::optional<DocxTemplate> t = DocxTemplate::load(m_docx);
    QVERIFY(t);
    QString error;
    // The missing file is named when the context is built, yet the failure is reported by
    // render(), and its message must contain the name so that the user can find the picture.
    QVERIFY(!t->render(fixtureContext(*t, m_dir->filePath("gone.jpg"), m_fj), &error));
    QVERIFY(error.contains("gone.jpg"));
}

// Archives whose directory claims sizes it does not hold: each fails as a result, before
// anything of the claimed size is allocated (under AddressSanitizer a write past a short
// buffer or a failed allocation would end the test).
void TestDocxTemplate::craftedArchives_data() {
    QTest::addColumn<bool>("deflated");
    QTest::addColumn<qint64>("claimedSize");       // -1: the real size
    QTest::addColumn<qint64>("claimedCompressed"); // -1: the real size
    QTest::addColumn<int>("padding");              // blanks added to the document part
    QTest::addColumn<int>("copies");               // of the document part, under other names
    QTest::addColumn<QString>("error");            // empty: the archive loads
    constexpr qint64 kMiB = qint64{1} << 20;
    constexpr qint64 kGiB = qint64{1} << 30;
    QTest::newRow("honest, stored") << false << qint64{-1} << qint64{-1} << 0 << 0 << "";
    QTest::newRow("honest, deflated") << true << qint64{-1} << qint64{-1} << 0 << 0 << "";
    // 4 GiB + 16 is 4294967312, which cut down to 32 bits would be just 16. The full number in the
    // message shows that the size was read and checked in 64 bits.
    QTest::newRow("zip64 claim of 4 GiB + 16") << true << 4 * kGiB + 16 << qint64{-1} << 0 << 0
                                               << "entry word/document.xml declares 4294967312 bytes";
    // A stored entry must have equal sizes, so both are claimed here. Otherwise the row would stop
    // at the mismatch that the row with 5000 bytes is about.
    QTest::newRow("zip64 claim of 4 GiB + 16, stored") << false << 4 * kGiB + 16 << 4 * kGiB + 16 << 0 << 0
                                                       << "entry word/document.xml declares 4294967312 bytes";
    // 3 GiB fits an unsigned 32-bit number but not a signed one, where it would turn negative and
    // could slip under an upper limit.
    QTest::newRow("claim of 3 GiB") << true << 3 * kGiB << qint64{-1} << 0 << 0
                                    << "declares 3221225472 bytes";
    QTest::newRow("stored, claims more than it holds")
        << false << qint64{5000} << qint64{-1} << 0 << 0 << "is stored but declares 5000 bytes";
    // Deflate reaches at most about 1032 to 1, so 300 bytes can stand for some 300 KB but not for
    // 10 MiB.
    QTest::newRow("deflated, 10 MiB from a few hundred bytes")
        << true << 10 * kMiB << qint64{-1} << 0 << 0 << "declares 10485760 bytes from";
    QTest::newRow("compressed size beyond the archive")
        << true << qint64{-1} << 2 * kGiB << 0 << 0 << "compressed bytes in an archive of";
    // 32 KiB may honestly stand for 32 MiB; five such entries exceed the bound of the whole.
    QTest::newRow("entries adding up beyond the bound")
        << true << 32 * kMiB << qint64{-1} << 32 * 1024 << 4 << "entries declare more than";
}

void TestDocxTemplate::craftedArchives() {
    QFETCH(bool, deflated);
    QFETCH(qint64, claimedSize);
    QFETCH(qint64, claimedCompressed);
    QFETCH(int, padding);
    QFETCH(int, copies);
    QFETCH(QString, error);
    // The padding follows the closing tag of the root element, where XML allows white space, so
    // the part stays well formed at any length.
    const QByteArray document = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/"
                                "2006/main\"><w:body><w:p><w:r><w:t>{{ PA }}</w:t></w:r></w:p></w:body>"
                                "</w:document>" +
                                QByteArray(padding, ' ');
    CraftedEntry doc{"word/document.xml", document, deflated, {}, {}, {}};
    // A claim of -1 leaves the optional empty, and craftZip then writes the real figure.
    if (claimedSize >= 0) {
        doc.claimedSize = static_cast<quint64>(claimedSize);
    }
    if (claimedCompressed >= 0) {
        doc.claimedCompressedSize = static_cast<quint64>(claimedCompressed);
    }
    QVector<CraftedEntry> entries{{"[Content_Types].xml", "<Types/>", false, {}, {}, {}}, doc};
    // Each copy carries the same claims as the document. Four copies and the document at 32 MiB
    // each add up to 160 MiB, so the bound on the whole archive is tested and not that on a single
    // entry.
    for (int i = 0; i < copies; ++i) {
        CraftedEntry copy = doc;
        copy.name = QStringLiteral("word/copy%1.xml").arg(i);
        entries.append(copy);
    }
    QString message;
    const std::optional<DocxTemplate> t = DocxTemplate::fromBytes(craftZip(entries), &message);
    if (error.isEmpty()) {
        QVERIFY2(t, qPrintable(message));
        // For the honest rows this also shows that the content survives, both stored and deflated.
        QCOMPARE(t->part("word/document.xml"), document);
        return;
    }
    QVERIFY(!t);
    QVERIFY2(message.contains(error), qPrintable(message));
}

namespace {

const QByteArray kDocumentHead = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/"
                                 "2006/main\"><w:body>";
const QByteArray kDocumentTail = "</w:body></w:document>";

// The body is inserted as it is, so it must be well-formed XML that uses no prefix other than w.
QByteArray documentOf(const QByteArray& body) {
    return kDocumentHead + body + kDocumentTail;
}

// One paragraph whose placeholder sits inside `depth` nested elements.
QByteArray nestedDocument(int depth) {
    return documentOf("<w:p><w:r><w:t>{{ PA }}</w:t></w:r>" + QByteArray("<x>").repeated(depth) +
                      QByteArray("</x>").repeated(depth) + "</w:p>");
}

// The text is not escaped here; a caller that needs < or & has to pass the entity.
QByteArray paragraphOf(const QByteArray& text) {
    return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

// The archive holds two parts plus extraParts, so 998 gives exactly 1000. The claims change the
// figures of the central directory, and documentCrc replaces the check sum of the document part;
// left out, the true values are written.
QByteArray templateArchive(const QByteArray& document, const CraftedDirectory& claims = {},
                           std::optional<quint32> documentCrc = {}, int extraParts = 0) {
    QVector<CraftedEntry> entries{{"[Content_Types].xml", "<Types/>", false, {}, {}, {}},
                                  {"word/document.xml", document, false, {}, {}, documentCrc}};
    for (int i = 0; i < extraParts; ++i) {
        entries.append({QStringLiteral("word/part%1.xml").arg(i), "<x/>", false, {}, {}, {}});
    }
    return craftZip(entries, claims);
}

} // namespace

// Templates that would crash the program or hold it for minutes: each is refused with a reason,
// when it is loaded or when it is rendered; those just within the bounds render.
void TestDocxTemplate::templateLimits_data() {
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("loadError");   // empty: loads
    QTest::addColumn<QString>("renderError"); // empty: renders
    // The load error is empty here: the archive itself is sound, and the depth is refused only
    // when render() deals with the XML.
    QTest::newRow("100,000 nested elements") << templateArchive(nestedDocument(100000)) << ""
                                             << "word/document.xml nests elements more than 256 deep";
    QTest::newRow("the fuzz target's seed of 100,000 nested runs")
        << readFile(QStringLiteral(TAVLIN_TEST_DATA "/../report/fuzz/corpus/nested-100000.docx")) << ""
        << "word/document.xml nests elements more than 256 deep";
    // With the document, body and paragraph around them these make 203 levels, which is within the
    // 256 allowed.
    QTest::newRow("200 nested elements") << templateArchive(nestedDocument(200)) << ""
                                         << "";
    QTest::newRow("10,001 placeholders")
        << templateArchive(documentOf(paragraphOf(QByteArray("{{PA}}").repeated(10001)))) << ""
        << "more than 10000 placeholders";
    // Exactly 10000 still renders and one more is refused, so the limit itself is allowed. The
    // part counts of 1001 and 1000 below mark their limit the same way.
    QTest::newRow("10,000 placeholders")
        << templateArchive(documentOf(paragraphOf(QByteArray("{{PA}}").repeated(10000)))) << ""
        << "";
    // 9 << 20 is 9437184 characters, above the limit of 8 MiB, which is 8388608.
    QTest::newRow("9 MiB of text") << templateArchive(
                                          documentOf(paragraphOf("{{PA}}" + QByteArray(9 << 20, 'x'))))
                                   << ""
                                   << "more than 8388608";
    QTest::newRow("1,001 parts") << templateArchive(documentOf(paragraphOf("{{PA}}")), {}, {}, 999)
                                 << "holds 1001 entries, more than 1000"
                                 << "";
    QTest::newRow("1,000 parts") << templateArchive(documentOf(paragraphOf("{{PA}}")), {}, {}, 998) << ""
                                 << "";
    QTest::newRow("check sum of another content")
        << templateArchive(documentOf(paragraphOf("{{PA}}")), {}, 0x12345678u)
        << "entry word/document.xml: CRC error"
        << "";
    // The claimed size is just under 2 GiB, far more than these few hundred bytes, yet it still
    // fits a signed 32-bit number. The next row claims 60000 entries where there are two.
    QTest::newRow("central directory larger than the archive")
        << templateArchive(documentOf(paragraphOf("{{PA}}")), {0x7FFFFFF0u, {}}) << "Not a zip archive: "
        << "";
    QTest::newRow("central directory claiming more entries")
        << templateArchive(documentOf(paragraphOf("{{PA}}")), {{}, 60000}) << "Not a zip archive: "
        << "";
}

void TestDocxTemplate::templateLimits() {
    QFETCH(QByteArray, archive);
    QFETCH(QString, loadError);
    QFETCH(QString, renderError);
    QString message;
    std::optional<DocxTemplate> t = DocxTemplate::fromBytes(archive, &message);
    if (!loadError.isEmpty()) {
        QVERIFY(!t);
        QVERIFY2(message.contains(loadError), qPrintable(message));
        // A refusal that carries the text "No error" would mean that the cause was not recorded
        // and the user is told nothing.
        QVERIFY2(!message.contains("No error"), qPrintable(message));
        return;
    }
    QVERIFY2(t, qPrintable(message));
    DocxContext ctx;
    ctx.insert("PA", QStringLiteral("4.7"));
    const bool rendered = t->render(ctx, &message);
    if (!renderError.isEmpty()) {
        QVERIFY(!rendered);
        QVERIFY2(message.contains(renderError), qPrintable(message));
        return;
    }
    QVERIFY2(rendered, qPrintable(message));
    const QByteArray xml = t->part("word/document.xml");
    QVERIFY(xml.contains("4.7"));
    // No opening braces may be left, which for the row of 10,000 placeholders means that each of
    // them was replaced and not just the first.
    QVERIFY(!xml.contains("{{"));
}

// A run of many placeholders, some split over runs, pictures between them: every value lands
// where its placeholder began and every other byte stays in its run.
void TestDocxTemplate::longRunsRenderEveryPlaceholder() {
    // The run appears twice with two placeholders in each repeat, so there are 8000, plus the
    // split one and {{none}}: 8002 in all. That stays below the limit of 10000; 2500 repeats would
    // exceed it.
    constexpr int kRepeats = 2000;
    const QByteArray run = QByteArray("a{{PA}}b{{ pdj_photo }}c").repeated(kRepeats);
    // The split placeholder has its name cut in two, "{{ P" and "A }}", with long runs on both
    // sides, so a wrong offset would show in the text around it. The name none is not in the
    // context and renders as nothing, leaving only the z.
    const QByteArray body = "<w:p><w:r><w:t>" + run + "{{ P</w:t></w:r><w:r><w:t>A }}" + run +
                            "</w:t></w:r><w:r><w:t>z{{none}}</w:t></w:r></w:p>";
    std::optional<DocxTemplate> t = DocxTemplate::fromBytes(templateArchive(documentOf(body)));
    QVERIFY(t);
    DocxContext ctx;
    // The angle brackets make the value longer once escaped, so positions counted in the raw value
    // would drift from those in the XML.
    ctx.insert("PA", QStringLiteral("<4.7>"));
    ctx.insert("pdj_photo", t->inlineImage(m_pdj, 10, 5));
    QString error;
    QVERIFY2(t->render(ctx, &error), qPrintable(error));
    const QString picture = QStringLiteral("[picture 360000x180000]");
    const QString expected = QStringLiteral("a<4.7>b%1c").arg(picture).repeated(kRepeats);
    // The split value stands between the two long texts because it belongs where its placeholder
    // began, at the end of the first run.
    QCOMPARE(paragraphs(t->part("word/document.xml")), QStringList{expected + "<4.7>" + expected + "z"});
}

QTEST_MAIN(TestDocxTemplate)
#include "test_docxtemplate.moc"
