/*
 * Fills placeholders in a DOCX template held in memory and packs the result into a new archive.
 * Loading checks the sizes the zip entries declare, then unpacks them into one ordered list of
 * parts, the state shared by the later steps. Rendering parses the body, header and footer parts,
 * joins the runs of each paragraph into one text, finds the placeholders there and writes the
 * content back run by run, adding media, relationships and content types as pictures turn up. It
 * changes the parts in place, so it has to come before the output is built or saved.
 */
#include "report/docxtemplate.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <pugixml.hpp>
#include <zip.h>

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace tavlin {

namespace {

const QString kContentTypes = QStringLiteral("[Content_Types].xml");
const QString kMainDocument = QStringLiteral("word/document.xml");
// The declaration is kept in the tree so that it is written back with the part.
// `parse_ws_pcdata_single` keeps a text that is nothing but blanks when it is the sole child of
// its element; without it a run such as `<w:t> </w:t>` would lose its blank and two words would
// run together.
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single;
// Raw output adds no indentation, which would put white space between the elements. The second
// flag stops pugixml from adding a declaration of its own; one that is in the tree is still
// written.
constexpr unsigned kSaveFlags = pugi::format_raw | pugi::format_no_declaration;

const char* const kNsWp = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
const char* const kNsA = "http://schemas.openxmlformats.org/drawingml/2006/main";
const char* const kNsPic = "http://schemas.openxmlformats.org/drawingml/2006/picture";
const char* const kNsR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* const kNsPkgRels = "http://schemas.openxmlformats.org/package/2006/relationships";
const char* const kImageRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

// Returns false so that a failing function can report and leave in one statement. Callers that
// return an optional or a string ignore the result. `error` may be null, and the message is then
// dropped.
bool setError(QString* error, const QString& message) {
    if (error) {
        *error = message;
    }
    return false;
}

// Control characters other than tab, line feed and carriage return, the surrogates, U+FFFE and
// U+FFFF are refused: one of them in a part makes the whole part ill-formed XML.
bool isXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Decides which parts are searched for placeholders: the main document and the headers and footers
// directly in "word/". The search for a further slash starts at 5, the length of "word/", so
// "word/header1.xml" is taken and "word/sub/header1.xml" is not.
bool isBodyPart(const QString& name) {
    if (name == kMainDocument) {
        return true;
    }
    if (!name.startsWith(QLatin1String("word/")) || !name.endsWith(QLatin1String(".xml")) ||
        name.indexOf(QLatin1Char('/'), 5) >= 0) {
        return false;
    }
    const QString base = name.mid(5);
    return base.startsWith(QLatin1String("header")) || base.startsWith(QLatin1String("footer"));
}

// "word/document.xml" -> "word/_rels/document.xml.rels"
QString relsPartFor(const QString& part) {
    const auto slash = part.lastIndexOf(QLatin1Char('/'));
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

// Expects the extension in lower case, as `addMedia` passes it. "jpg" needs its own case because
// the registered type is "image/jpeg"; an extension not listed is appended as it is, so "tiff"
// gives "image/tiff".
QString contentTypeFor(const QString& ext) {
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) {
        return QStringLiteral("image/jpeg");
    }
    if (ext == QLatin1String("png")) {
        return QStringLiteral("image/png");
    }
    if (ext == QLatin1String("gif")) {
        return QStringLiteral("image/gif");
    }
    if (ext == QLatin1String("bmp")) {
        return QStringLiteral("image/bmp");
    }
    return QStringLiteral("image/") + ext;
}

// Reads the bytes as UTF-8 whatever the declaration in them says. `load_buffer` works on its own
// copy, so the part's bytes may be replaced while the tree is still in use.
bool parseXml(pugi::xml_document& doc, const QByteArray& bytes) {
    return static_cast<bool>(doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()),
                                             kParseFlags, pugi::encoding_utf8));
}

// pugixml hands the text over in chunks, which the local writer appends to one array. The reserve
// spares the first reallocations for parts of up to 64 KiB and is no limit.
QByteArray serialize(const pugi::xml_document& doc) {
    struct Writer final : pugi::xml_writer {
        QByteArray out;
        void write(const void* data, size_t size) override {
            out.append(static_cast<const char*>(data), static_cast<int>(size));
        }
    } writer;
    writer.out.reserve(qsizetype{64} * 1024);
    doc.save(writer, "", kSaveFlags, pugi::encoding_utf8);
    return writer.out;
}

// ASCII only and independent of the locale. The bytes of a multi-byte UTF-8 character match none
// of the ranges, so a key in Chinese characters is no placeholder and its braces stay in the text.
bool isName(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

struct Placeholder {
    size_t begin = 0; // byte offsets into the paragraph's text
    size_t end = 0;
    std::string key;
};

// "{{ key }}" with optional blanks; a key is letters, digits and "_", not starting with a digit.
std::vector<Placeholder> findPlaceholders(const std::string& text) {
    // Results come in ascending order and do not overlap, which `RunRewriter` depends on. Offsets
    // count UTF-8 bytes and `end` is one past the closing braces: in "Hello {{name}}!" the
    // placeholder begins at 6 and ends at 14.
    std::vector<Placeholder> found;
    size_t pos = 0;
    while ((pos = text.find("{{", pos)) != std::string::npos) {
        size_t i = pos + 2;
        while (i < text.size() && text[i] == ' ') {
            ++i;
        }
        const size_t keyBegin = i;
        while (i < text.size() && isName(text[i])) {
            ++i;
        }
        const size_t keyEnd = i;
        while (i < text.size() && text[i] == ' ') {
            ++i;
        }
        // At the end of the text `i` equals the size, which `compare` accepts; it then compares an
        // empty piece and finds no match, so an unclosed "{{name" is left alone.
        const bool valid = keyEnd > keyBegin && !(text[keyBegin] >= '0' && text[keyBegin] <= '9') &&
                           text.compare(i, 2, "}}") == 0;
        if (valid) {
            found.push_back({pos, i + 2, text.substr(keyBegin, keyEnd - keyBegin)});
            pos = i + 2;
        } else {
            // Moves on by one byte, not two, so that overlapping braces are tried again: in
            // "{{{name}}" the match at 0 fails on the third brace, and the one at 1 succeeds and
            // leaves the first brace as text.
            pos += 1;
        }
    }
    return found;
}

// Visits the elements below `root` in document order, without recursion: a template may nest
// elements deeper than the stack allows. `visit` returns whether to go into the element.
template <typename Visit> void walkElements(pugi::xml_node root, Visit visit) {
    pugi::xml_node node = root.first_child();
    while (node) {
        if (node.type() == pugi::node_element && visit(node) && node.first_child()) {
            node = node.first_child();
            continue;
        }
        // Climbs until a node has a next sibling. The test against `root` comes first, so the walk
        // never leaves the subtree for the siblings of `root` itself.
        while (node != root && !node.next_sibling()) {
            node = node.parent();
        }
        node = node == root ? pugi::xml_node() : node.next_sibling();
    }
}

// The text runs of one paragraph, without descending into paragraphs nested in it (text boxes).
std::vector<pugi::xml_node> collectTexts(pugi::xml_node paragraph) {
    // In document order, since `joinRuns` takes the order of this list as the order of the text. A
    // nested paragraph is skipped here because `collectParagraphs` lists it on its own; reading it
    // twice would mix its text into that of the outer paragraph.
    std::vector<pugi::xml_node> texts;
    walkElements(paragraph, [&texts](pugi::xml_node child) {
        const std::string_view name = child.name();
        if (name == "w:p") {
            return false;
        }
        if (name == "w:t" && std::string_view(child.parent().name()) == "w:r") {
            texts.push_back(child);
            return false;
        }
        return true;
    });
    return texts;
}

// Goes into paragraphs as well, so those nested in text boxes are listed after the one that holds
// them. The list is complete before anything is changed, and the handles stay valid because
// rendering adds nodes but removes no paragraph.
std::vector<pugi::xml_node> collectParagraphs(pugi::xml_node root) {
    std::vector<pugi::xml_node> paragraphs;
    walkElements(root, [&paragraphs](pugi::xml_node child) {
        if (std::string_view(child.name()) == "w:p") {
            paragraphs.push_back(child);
        }
        return true;
    });
    return paragraphs;
}

// Without `xml:space="preserve"` Word drops blanks at the start and end of the text, and cutting a
// placeholder out of a run often leaves such blanks. An attribute that is already there keeps its
// value.
void setText(pugi::xml_node t, const std::string& text) {
    t.text().set(text.c_str());
    if (!t.attribute("xml:space")) {
        t.append_attribute("xml:space") = "preserve";
    }
}

std::string toUtf8(const QString& s) {
    const QByteArray bytes = s.toUtf8();
    return {bytes.constData(), static_cast<size_t>(bytes.size())};
}

// Leaves an existing declaration of the prefix alone, since a second attribute of the same name
// would make the XML ill-formed. A null root is ignored.
void ensureNamespace(pugi::xml_node root, const char* attr, const char* uri) {
    if (root && !root.attribute(attr)) {
        root.append_attribute(attr) = uri;
    }
}

// One text run as rendered: texts with a picture after each but the last.
struct Segment {
    std::string text;
    // Not owned: it points into the caller's context, which therefore has to stay alive and
    // unchanged until the paragraph is written. Null marks a segment with no picture after its
    // text.
    const InlineImage* image = nullptr;
    // This and the number below are filled in by `resolvePicture`; until then the picture cannot
    // be written, as its drawing refers to both.
    std::string relId;
    int docPrId = 0;
};
using RunSegments = std::vector<Segment>;

// Reads every file of a zip archive held in memory.
struct ZipEntry {
    QString name;
    QByteArray data;
};

// A template is a few hundred kilobytes; a customised one with photographs a few megabytes.
// The sizes an archive declares are checked against these bounds and against the bytes it
// holds before anything is allocated, so that a crafted archive fails as a result.
constexpr zip_uint64_t kMaxEntryBytes = 32u << 20;
// Bounds the sum over all entries. An archive whose entries each stay below the limit for one
// entry is still refused once together they declare more than 128 MiB.
constexpr zip_uint64_t kMaxTotalBytes = 128u << 20;
constexpr qint64 kMaxArchiveBytes = 64 << 20;
constexpr zip_uint64_t kMaxDeflateRatio = 1032; // deflate cannot expand more than this
// A template has a few dozen parts; each is looked up by name, so their number is bounded too.
constexpr zip_int64_t kMaxEntries = 1000;
// The text parts (body, headers, footers) of a template are some hundred kilobytes, and each
// holds a few dozen placeholders; rendering takes time in proportion to both.
constexpr qint64 kMaxBodyBytes = 8 << 20;
constexpr size_t kMaxPlaceholders = 10000;

// Why the declared sizes of one entry cannot be true or are too large; nothing when plausible.
std::optional<QString> implausibleSizes(const zip_stat_t& st, zip_uint64_t archiveBytes) {
    // Each of these fields has meaning only if libzip set its bit in `valid`, so all four bits are
    // required before a field is read.
    constexpr zip_uint64_t kNeeded =
        ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
    if ((st.valid & kNeeded) != kNeeded) {
        return QStringLiteral("gives no sizes");
    }
    if (st.size > kMaxEntryBytes) {
        return QStringLiteral("declares %1 bytes, more than %2").arg(st.size).arg(kMaxEntryBytes);
    }
    if (st.comp_size > archiveBytes) {
        return QStringLiteral("declares %1 compressed bytes in an archive of %2")
            .arg(st.comp_size)
            .arg(archiveBytes);
    }
    if (st.comp_method == ZIP_CM_STORE && st.size != st.comp_size) {
        return QStringLiteral("is stored but declares %1 bytes for %2").arg(st.size).arg(st.comp_size);
    }
    // Dividing the size avoids a product that could overflow. With 100 compressed bytes an entry
    // may declare up to 104231 bytes: 104231 / 1032 is 100 in whole numbers and passes, while
    // 104232 gives 101 and is refused.
    if (st.comp_method == ZIP_CM_DEFLATE && st.size / kMaxDeflateRatio > st.comp_size) {
        return QStringLiteral("declares %1 bytes from %2 compressed").arg(st.size).arg(st.comp_size);
    }
    return std::nullopt;
}

// An archive opened from memory, discarded when it goes out of scope.
struct ZipReader {
    zip_t* za = nullptr;
    ZipReader() = default;
    // The reader owns the handle, so a copy would discard the same archive twice.
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;
    ~ZipReader() {
        // Discarding closes the archive without writing anything, which suits one opened for
        // reading.
        if (za) {
            zip_discard(za);
        }
    }
};

// libzip's reason for a failure; where it kept none ("No error" would tell nothing), `otherwise`.
QString zipReason(zip_error_t* why, const char* otherwise) {
    if (why == nullptr || zip_error_code_zip(why) == ZIP_ER_OK) {
        return QString::fromLatin1(otherwise);
    }
    return QString::fromUtf8(zip_error_strerror(why));
}

bool openZip(ZipReader& reader, const QByteArray& bytes, QString* error) {
    zip_error_t zerr;
    zip_error_init(&zerr);
    // The 0 means that libzip neither copies nor frees the bytes, so `bytes` has to outlive the
    // reader that is opened on them.
    zip_source_t* src =
        zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &zerr);
    if (src) {
        reader.za = zip_open_from_source(src, ZIP_RDONLY, &zerr);
        if (!reader.za) {
            // On success the archive takes the source over and frees it when it is discarded; on
            // failure it still belongs to this function.
            zip_source_free(src);
        }
    }
    if (!reader.za) {
        setError(
            error,
            QStringLiteral("Not a zip archive: %1").arg(zipReason(&zerr, "its directory cannot be read")));
    }
    // Released only after the message has been taken from it.
    zip_error_fini(&zerr);
    return reader.za != nullptr;
}

// Fills `data` with exactly its size. An entry that holds less or more, or fails its check sum
// (libzip compares it once the end of the entry is read), fails with the reason.
std::optional<QString> readEntry(zip_t* za, zip_uint64_t index, QByteArray& data) {
    zip_file_t* f = zip_fopen_index(za, index, 0);
    if (!f) {
        return zipReason(zip_get_error(za), "cannot be opened");
    }
    // The caller sizes `data` to the declared size beforehand; that size is both the room for the
    // read and the value the entry is checked against.
    const zip_int64_t want = data.size();
    const zip_int64_t got = zip_fread(f, data.data(), static_cast<zip_uint64_t>(want));
    char beyond = 0;
    // Asks for one byte past the declared size. The answer must be 0, the end of the entry, and
    // reaching the end is also what sets off the check sum test. After a short or failed read the
    // probe is left out and -1 leads to the first failure branch below.
    const zip_int64_t more = got == want ? zip_fread(f, &beyond, 1) : -1;
    std::optional<QString> failure;
    if (got < 0 || more < 0) {
        // The reason is kept in the file handle, so it has to be fetched before `zip_fclose`.
        failure = zipReason(zip_file_get_error(f), "cannot be read");
    }
    if (!failure && (got != want || more != 0)) {
        failure = QStringLiteral("holds other than the %1 bytes it declares").arg(want);
    }
    zip_fclose(f);
    return failure;
}

// The declared sizes of every entry, checked before any entry is read.
std::optional<QVector<zip_stat_t>> plausibleEntries(zip_t* za, zip_uint64_t archiveBytes, QString* error) {
    const zip_int64_t count = zip_get_num_entries(za, 0);
    if (count > kMaxEntries) {
        setError(error, QStringLiteral("Not a report template: the archive holds %1 entries, more than %2")
                            .arg(count)
                            .arg(kMaxEntries));
        return std::nullopt;
    }
    // The position in this list equals the entry's index in the archive, and `readZip` reads by
    // that index. The names in the stats belong to the open archive, so the list may be used only
    // while `za` is open.
    QVector<zip_stat_t> stats;
    zip_uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
            setError(error, QStringLiteral("Damaged zip archive: %1")
                                .arg(zipReason(zip_get_error(za), "an entry cannot be read")));
            return std::nullopt;
        }
        if (const std::optional<QString> why = implausibleSizes(st, archiveBytes)) {
            const QString name = QString::fromUtf8((st.valid & ZIP_STAT_NAME) ? st.name : "");
            setError(error, QStringLiteral("Damaged zip archive: entry %1 %2").arg(name, *why));
            return std::nullopt;
        }
        total += st.size; // each at most kMaxEntryBytes: no overflow
        // Tested after each addition, so the sum stops at no more than the total limit plus one
        // entry, 160 MiB.
        if (total > kMaxTotalBytes) {
            setError(error, QStringLiteral("Damaged zip archive: its entries declare more than %1 bytes")
                                .arg(kMaxTotalBytes));
            return std::nullopt;
        }
        stats.append(st);
    }
    return stats;
}

// Gives the files in archive order or nothing at all: the first bad entry discards what has been
// read so far. Every entry is checked before the first one is unpacked.
std::optional<QVector<ZipEntry>> readZip(const QByteArray& bytes, QString* error) {
    ZipReader reader;
    if (!openZip(reader, bytes, error)) {
        return std::nullopt;
    }
    const std::optional<QVector<zip_stat_t>> stats =
        plausibleEntries(reader.za, static_cast<zip_uint64_t>(bytes.size()), error);
    if (!stats) {
        return std::nullopt;
    }
    QVector<ZipEntry> entries;
    for (int i = 0; i < stats->size(); ++i) {
        const zip_stat_t& st = stats->at(i);
        const QString name = QString::fromUtf8(st.name);
        if (name.endsWith(QLatin1Char('/'))) {
            continue; // directory entry
        }
        // The bytes need no initial value because `readEntry` either fills them all or fails, and
        // on failure the array is dropped. The size was bounded by `implausibleSizes`.
        QByteArray data(static_cast<qsizetype>(st.size), Qt::Uninitialized);
        if (const std::optional<QString> why = readEntry(reader.za, static_cast<zip_uint64_t>(i), data)) {
            setError(error, QStringLiteral("Damaged zip archive: entry %1: %2").arg(name, *why));
            return std::nullopt;
        }
        entries.append({name, data});
    }
    return entries;
}

} // namespace

// Rounds to the nearest whole unit, halves away from zero; a plain cast would cut the fraction
// off.
qint64 mmToEmu(double mm) {
    return std::llround(mm * static_cast<double>(kEmuPerMm));
}

// Drops the characters XML forbids and keeps the rest in order, so "A", U+0001, "B" gives "AB". It
// works on code points and not on UTF-16 units, because a character beyond U+FFFF is stored as two
// surrogates, each of which `isXmlChar` would refuse.
QString xmlSafeText(const QString& text) {
    QString out;
    out.reserve(text.size());
    const QVector<uint> codePoints = text.toUcs4(); // lone surrogates become U+FFFD
    for (const uint c : codePoints) {
        if (isXmlChar(c)) {
            out.append(QString::fromUcs4(&c, 1));
        }
    }
    return out;
}

// The parts are kept in a list to preserve the archive's order and are looked up by name in a
// linear search. Entries are appended or overwritten but not removed, so an index stays valid
// during a render, whereas a reference to an entry may dangle after an append.
struct DocxTemplate::Impl {
    QVector<ZipEntry> parts;

    int indexOf(const QString& name) const {
        for (int i = 0; i < parts.size(); ++i) {
            if (parts[i].name == name) {
                return i;
            }
        }
        return -1;
    }
    // Overwrites the part in its place or adds it at the end, which covers a relationships part
    // that the template may or may not have.
    void put(const QString& name, const QByteArray& data) {
        const int i = indexOf(name);
        if (i >= 0) {
            parts[i].data = data;
        } else {
            parts.append({name, data});
        }
    }

    // Pictures of one render: file -> media part name, shared by every part that shows it.
    QHash<QString, QString> media;
    // Number of the last picture name tried. `addMedia` raises it before use, so the first name
    // tried is "picture1".
    int mediaCount = 0;
    // Next free picture id. `render` raises it above the ids found in the body parts and it never
    // goes down, so a repeated render does not hand out a number again.
    int nextDocPrId = 1;

    // Placeholders replaced so far in this render.
    size_t placeholders = 0;

    struct PartRender;
    bool render(const DocxContext& context, QString* error);
    bool renderPart(const QString& name, const DocxContext& context, QString* error);
    bool renderParagraph(pugi::xml_node paragraph, const DocxContext& context, PartRender& part,
                         QString* error);
    bool resolvePicture(PartRender& part, Segment& segment, QString* error);
    QString addMedia(const QString& file, QString* error);
    bool ensureContentType(const QString& ext, QString* error);
};

namespace {

// A missing or unreadable id counts as 0, and so does a part without pictures, which makes 1 the
// first id given out.
int maxDocPrId(const pugi::xml_node root) {
    int best = 0;
    walkElements(root, [&best](pugi::xml_node child) {
        if (std::string_view(child.name()) == "wp:docPr") {
            best = std::max(best, child.attribute("id").as_int());
        }
        return true;
    });
    return best;
}

// Fills an empty `w:drawing` with an inline picture. The prefixes "a" and "pic" are declared on
// the new elements themselves, but "wp" and "r" are taken from the root of the part, where
// `renderPart` adds them if they are missing. The order of the child elements is set by the
// format.
void appendDrawing(pugi::xml_node drawing, const InlineImage& image, const std::string& relId, int docPrId,
                   const std::string& fileName) {
    const std::string cx = std::to_string(image.widthEmu);
    const std::string cy = std::to_string(image.heightEmu);
    pugi::xml_node inl = drawing.append_child("wp:inline");
    for (const char* a : {"distT", "distB", "distL", "distR"}) {
        inl.append_attribute(a) = "0";
    }
    pugi::xml_node extent = inl.append_child("wp:extent");
    extent.append_attribute("cx") = cx.c_str();
    extent.append_attribute("cy") = cy.c_str();
    pugi::xml_node effect = inl.append_child("wp:effectExtent");
    for (const char* a : {"l", "t", "r", "b"}) {
        effect.append_attribute(a) = "0";
    }
    pugi::xml_node docPr = inl.append_child("wp:docPr");
    docPr.append_attribute("id") = docPrId;
    docPr.append_attribute("name") = ("Picture " + std::to_string(docPrId)).c_str();
    pugi::xml_node frame = inl.append_child("wp:cNvGraphicFramePr").append_child("a:graphicFrameLocks");
    frame.append_attribute("xmlns:a") = kNsA;
    frame.append_attribute("noChangeAspect") = "1";
    pugi::xml_node graphic = inl.append_child("a:graphic");
    graphic.append_attribute("xmlns:a") = kNsA;
    pugi::xml_node data = graphic.append_child("a:graphicData");
    data.append_attribute("uri") = kNsPic;
    pugi::xml_node pic = data.append_child("pic:pic");
    pic.append_attribute("xmlns:pic") = kNsPic;
    pugi::xml_node nv = pic.append_child("pic:nvPicPr");
    pugi::xml_node cNvPr = nv.append_child("pic:cNvPr");
    cNvPr.append_attribute("id") = "0";
    cNvPr.append_attribute("name") = fileName.c_str();
    nv.append_child("pic:cNvPicPr");
    pugi::xml_node fill = pic.append_child("pic:blipFill");
    fill.append_child("a:blip").append_attribute("r:embed") = relId.c_str();
    fill.append_child("a:stretch").append_child("a:fillRect");
    pugi::xml_node sp = pic.append_child("pic:spPr");
    pugi::xml_node xfrm = sp.append_child("a:xfrm");
    pugi::xml_node off = xfrm.append_child("a:off");
    off.append_attribute("x") = "0";
    off.append_attribute("y") = "0";
    pugi::xml_node ext = xfrm.append_child("a:ext");
    // The size is given twice, here for the picture and in `wp:extent` for the space it takes in
    // the line; both must agree or the picture is scaled within its frame.
    ext.append_attribute("cx") = cx.c_str();
    ext.append_attribute("cy") = cy.c_str();
    pugi::xml_node geom = sp.append_child("a:prstGeom");
    geom.append_attribute("prst") = "rect";
    geom.append_child("a:avLst");
}

// The relationships part of one body part, loaded or made empty.
struct Rels {
    pugi::xml_document doc;
    // Ids of relationships of every type, since an id must be unique in the part whatever it
    // refers to; the map below holds the image targets alone.
    QSet<QString> ids;
    QHash<QString, std::string> byTarget; // image target -> id
    // Set when a relationship is added, so that a part whose relationships were merely read is not
    // written again.
    bool changed = false;
};

// Empty bytes stand for a part without relationships and give an empty document with its own
// declaration, as saving adds none. Content that cannot be parsed is an error and is not replaced
// by an empty document, which would lose the existing links.
bool loadRels(Rels& rels, const QByteArray& bytes, QString* error) {
    if (bytes.isEmpty()) {
        pugi::xml_node decl = rels.doc.append_child(pugi::node_declaration);
        decl.append_attribute("version") = "1.0";
        decl.append_attribute("encoding") = "UTF-8";
        decl.append_attribute("standalone") = "yes";
        rels.doc.append_child("Relationships").append_attribute("xmlns") = kNsPkgRels;
        return true;
    }
    if (!parseXml(rels.doc, bytes)) {
        return setError(error, QStringLiteral("Unreadable relationships part"));
    }
    for (pugi::xml_node r : rels.doc.document_element().children("Relationship")) {
        rels.ids.insert(QString::fromUtf8(r.attribute("Id").value()));
        if (std::string_view(r.attribute("Type").value()) == kImageRelType) {
            rels.byTarget.insert(QString::fromUtf8(r.attribute("Target").value()), r.attribute("Id").value());
        }
    }
    return true;
}

// Returns the id of an image target and reuses the one it has, so a picture shown several times in
// a part gets a single relationship. Otherwise it takes the first free number: with "rIdImg1" in
// use, the new id is "rIdImg2".
std::string addImageRel(Rels& rels, const QString& target) {
    if (const auto it = rels.byTarget.constFind(target); it != rels.byTarget.constEnd()) {
        return *it;
    }
    int n = 1;
    QString id;
    do {
        id = QStringLiteral("rIdImg%1").arg(n++);
    } while (rels.ids.contains(id));
    rels.ids.insert(id);
    std::string idUtf8 = toUtf8(id);
    pugi::xml_node r = rels.doc.document_element().append_child("Relationship");
    r.append_attribute("Id") = idUtf8.c_str();
    r.append_attribute("Type") = kImageRelType;
    r.append_attribute("Target") = toUtf8(target).c_str();
    rels.byTarget.insert(target, idUtf8);
    rels.changed = true;
    return idUtf8;
}

} // namespace

// The package must name a type for each file extension in it. An extension already listed, in
// either case, is left with its type; otherwise an entry is added and the part written back at
// once, so that the next call sees it.
bool DocxTemplate::Impl::ensureContentType(const QString& ext, QString* error) {
    const int i = indexOf(kContentTypes);
    pugi::xml_document doc;
    if (i < 0 || !parseXml(doc, parts[i].data)) {
        return setError(error, QStringLiteral("Unreadable content types"));
    }
    pugi::xml_node types = doc.document_element();
    for (pugi::xml_node d : types.children("Default")) {
        if (QString::fromUtf8(d.attribute("Extension").value()).compare(ext, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    pugi::xml_node d = types.prepend_child("Default");
    d.append_attribute("Extension") = toUtf8(ext).c_str();
    d.append_attribute("ContentType") = toUtf8(contentTypeFor(ext)).c_str();
    parts[i].data = serialize(doc);
    return true;
}

// Returns the part name of the picture, or an empty string on failure. The path as given is the
// key: the same path is read and stored once, however many placeholders or parts show it.
QString DocxTemplate::Impl::addMedia(const QString& file, QString* error) {
    if (const auto it = media.constFind(file); it != media.constEnd()) {
        return *it;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("Cannot read picture %1: %2").arg(file, f.errorString()));
        return {};
    }
    const QByteArray bytes = f.readAll();
    QString ext = QFileInfo(file).suffix().toLower();
    if (ext.isEmpty()) {
        ext = QStringLiteral("bin");
    }
    // Done before the picture is stored, so that a failure leaves no media part whose type is
    // undeclared.
    if (!ensureContentType(ext, error)) {
        return {};
    }
    QString name;
    do {
        // The loop passes over names the template uses already: if it holds
        // "word/media/picture1.jpg", the first JPEG added becomes "word/media/picture2.jpg". The
        // number is shared by all extensions.
        name = QStringLiteral("word/media/picture%1.%2").arg(++mediaCount).arg(ext);
    } while (indexOf(name) >= 0);
    parts.append({name, bytes});
    media.insert(file, name);
    return name;
}

namespace {

// The paragraph's runs read as one text; `starts` holds where each run begins in it.
struct JoinedRuns {
    std::vector<pugi::xml_node> texts;
    std::vector<size_t> starts;
    std::string joined;
};

// Word often splits a placeholder over several runs, so the search needs the joined text. Runs
// "Hello {{na" and "me}}!" give "Hello {{name}}!" with starts 0 and 10. An empty run shares its
// start with the run that follows it.
JoinedRuns joinRuns(pugi::xml_node paragraph) {
    JoinedRuns runs;
    runs.texts = collectTexts(paragraph);
    runs.starts.reserve(runs.texts.size());
    for (const pugi::xml_node t : runs.texts) {
        runs.starts.push_back(runs.joined.size());
        runs.joined += t.text().get();
    }
    return runs;
}

// Builds the new content of the runs a placeholder touches in one pass over the paragraph's
// text (each byte copied once): a placeholder's value goes into the run where it begins, the
// rest of the placeholder is removed from the runs it spans. Untouched runs stay as they are.
class RunRewriter {
public:
    // Keeps a reference to `runs`, which must outlive the rewriter. The outer vector has its final
    // size from the start, so references to its elements stay valid while segments are added.
    explicit RunRewriter(const JoinedRuns& runs)
        : m_runs(runs), m_out(runs.texts.size()), m_touched(runs.texts.size(), false) {}

    // Must be called in ascending order of position, because the copy and the run search only move
    // forward. A null value stands for an unknown key: the placeholder is cut out and nothing
    // takes its place. With "Ann" for "name", the runs "Hello {{na" and "me}}!" become "Hello Ann"
    // and "!".
    void replace(const Placeholder& ph, const DocxValue* value) {
        copyUpTo(ph.begin);
        const size_t first = runAt(ph.begin);
        // `end` is exclusive, so the last byte of the placeholder is at `end - 1`; `end` itself
        // may already lie in the next run, which would then be rewritten without need.
        const size_t last = runAt(ph.end - 1);
        for (size_t k = first; k <= last; ++k) {
            touch(k);
        }
        RunSegments& segments = m_out[first];
        const InlineImage* image = value ? std::get_if<InlineImage>(value) : nullptr;
        if (image) {
            segments.back().image = image;
            // Opens an empty segment to take the text after the picture. It also keeps the rule
            // that every picture has a segment following it, on which `writeRun` relies.
            segments.emplace_back();
        } else if (value) {
            // The value is filtered here, while markup characters such as "&" and "<" are escaped
            // by pugixml on saving. A "{{" inside a value is not expanded in this pass, as the
            // positions were found in the old text.
            segments.back().text += toUtf8(xmlSafeText(std::get<QString>(*value)));
        }
        m_pos = ph.end;
    }

    // The touched runs' new content, once every placeholder is replaced.
    std::vector<RunSegments>& finish() {
        // Copies the text after the last placeholder; without this call the end of the paragraph's
        // touched runs would be lost.
        copyUpTo(m_runs.joined.size());
        return m_out;
    }
    [[nodiscard]] bool touched(size_t run) const { return m_touched[run]; }

private:
    // The run holding the byte at `offset`; offsets only grow, so the search goes on from the last.
    size_t runAt(size_t offset) {
        // Steps to the last run that starts at or before the offset. With starts 0, 5, 5, offset 5
        // belongs to the third run, so the empty second one is passed over.
        while (m_run + 1 < m_runs.starts.size() && m_runs.starts[m_run + 1] <= offset) {
            ++m_run;
        }
        return m_run;
    }
    void touch(size_t run) {
        m_touched[run] = true;
        // A run that lies wholly inside a placeholder has no text left, but it still needs one
        // empty segment, because `writeRun` reads the first segment to empty the run's node.
        if (m_out[run].empty()) {
            m_out[run].emplace_back();
        }
    }
    void copyUpTo(size_t end) {
        while (m_pos < end) {
            const size_t run = runAt(m_pos);
            const size_t runEnd =
                run + 1 < m_runs.starts.size() ? m_runs.starts[run + 1] : m_runs.joined.size();
            // Copies at most to the end of the current run, so that each byte goes back to the run
            // it came from and keeps that run's formatting.
            const size_t upTo = std::min(end, runEnd);
            if (m_out[run].empty()) {
                m_out[run].emplace_back();
            }
            m_out[run].back().text.append(m_runs.joined, m_pos, upTo - m_pos);
            m_pos = upTo;
        }
    }

    const JoinedRuns& m_runs;
    std::vector<RunSegments> m_out;
    std::vector<bool> m_touched;
    size_t m_pos = 0;
    size_t m_run = 0;
};

// Writes a run's segments: its own text node holds the first, each picture follows in the run
// with the next text in a text node of its own.
void writeRun(pugi::xml_node t, const RunSegments& segments) {
    // The existing node is reused, so the run's properties and its other children stay. For
    // "a{{p}}b" with a picture, the segments are "a" with the picture and "b", and the run ends up
    // as text "a", drawing, text "b".
    setText(t, segments.front().text);
    pugi::xml_node run = t.parent();
    pugi::xml_node after = t;
    // Stops one short of the end, since the last segment holds no picture and its text is written
    // together with the picture before it.
    for (size_t s = 0; s + 1 < segments.size(); ++s) {
        const Segment& segment = segments[s];
        pugi::xml_node drawing = run.insert_child_after("w:drawing", after);
        appendDrawing(drawing, *segment.image, segment.relId, segment.docPrId,
                      toUtf8(QFileInfo(segment.image->file).fileName()));
        after = drawing;
        // No node is made for an empty text; `after` then stays at the drawing, so two adjacent
        // pictures follow each other directly and in order.
        if (!segments[s + 1].text.empty()) {
            after = run.insert_child_after("w:t", drawing);
            setText(after, segments[s + 1].text);
        }
    }
}

// Elements nested deeper than this are refused: no real document comes near, and the office
// and the readers of the saved report must not meet such a tree either.
constexpr int kMaxDepth = 256;

// Walks with parent links and a counter instead of recursion, which a deep tree would exhaust.
// Children of `root` are at depth 0 and text nodes count as a level too. It stops at the first
// node that is too deep.
bool nestsDeeperThan(pugi::xml_node root, int limit) {
    int depth = 0;
    pugi::xml_node node = root.first_child();
    while (node) {
        if (node.first_child()) {
            node = node.first_child();
            if (++depth > limit) {
                return true;
            }
            continue;
        }
        while (node != root && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        node = node == root ? pugi::xml_node() : node.next_sibling();
    }
    return false;
}

} // namespace

// The state of one part while it is rendered.
struct DocxTemplate::Impl::PartRender {
    QString name;
    QString relsName;
    Rels rels;
    bool relsLoaded = false;
    bool changed = false;
};

// Stores the picture, links it from the part and numbers it. Pictures may share a media part and a
// relationship, but each place where one is shown gets an id of its own.
bool DocxTemplate::Impl::resolvePicture(PartRender& part, Segment& segment, QString* error) {
    const QString mediaName = addMedia(segment.image->file, error);
    if (mediaName.isEmpty()) {
        return false;
    }
    // Loaded at the first picture and then kept for the whole part, so that ids added earlier are
    // known; a part without pictures never needs its relationships read.
    if (!part.relsLoaded) {
        const int r = indexOf(part.relsName);
        if (!loadRels(part.rels, r >= 0 ? parts[r].data : QByteArray(), error)) {
            return false;
        }
        part.relsLoaded = true;
    }
    // Targets are relative to the part's folder ("word/").
    const QString target = mediaName.mid(part.name.lastIndexOf(QLatin1Char('/')) + 1);
    segment.relId = addImageRel(part.rels, target);
    segment.docPrId = nextDocPrId++;
    return true;
}

bool DocxTemplate::Impl::renderParagraph(pugi::xml_node paragraph, const DocxContext& context,
                                         PartRender& part, QString* error) {
    const JoinedRuns runs = joinRuns(paragraph);
    // A cheap test that spares most of the work for a paragraph without braces.
    if (runs.joined.find("{{") == std::string::npos) {
        return true;
    }
    const std::vector<Placeholder> found = findPlaceholders(runs.joined);
    if (found.empty()) {
        return true;
    }
    // Counted over all parts of one render and tested before anything in this paragraph is
    // rewritten.
    placeholders += found.size();
    if (placeholders > kMaxPlaceholders) {
        return setError(error,
                        QStringLiteral("The template holds more than %1 placeholders").arg(kMaxPlaceholders));
    }
    RunRewriter rewriter(runs);
    for (const Placeholder& ph : found) {
        // The key has to match exactly, including case. The pointer passed on refers to the value
        // inside the context, with no copy made.
        const auto value = context.constFind(QString::fromStdString(ph.key));
        rewriter.replace(ph, value == context.constEnd() ? nullptr : &*value);
    }
    std::vector<RunSegments>& out = rewriter.finish();
    // Pictures are numbered last first, as the document has always had them.
    for (size_t k = out.size(); k-- > 0;) {
        // The condition tests `touched` before it counts `s` down, so untouched runs are passed
        // over. If the next id is 5 and a paragraph shows two pictures, the second gets 5 and the
        // first gets 6.
        for (size_t s = out[k].size(); rewriter.touched(k) && s-- > 0;) {
            if (out[k][s].image && !resolvePicture(part, out[k][s], error)) {
                return false;
            }
        }
    }
    // Writing starts after every picture has been resolved, because the drawings need their ids
    // and because a picture that fails then leaves the paragraph as it was.
    for (size_t k = 0; k < out.size(); ++k) {
        if (rewriter.touched(k)) {
            writeRun(runs.texts[k], out[k]);
        }
    }
    part.changed = true;
    return true;
}

// Works on a parsed copy and stores it at the end, so on failure this part keeps its earlier
// bytes, while parts rendered before it stay rendered. `name` has to be an existing part.
bool DocxTemplate::Impl::renderPart(const QString& name, const DocxContext& context, QString* error) {
    const int index = indexOf(name);
    pugi::xml_document doc;
    if (!parseXml(doc, parts[index].data)) {
        return setError(error, QStringLiteral("Unreadable XML in %1").arg(name));
    }
    if (nestsDeeperThan(doc, kMaxDepth)) {
        return setError(error,
                        QStringLiteral("%1 nests elements more than %2 deep").arg(name).arg(kMaxDepth));
    }
    PartRender part;
    part.name = name;
    part.relsName = relsPartFor(name);
    for (const pugi::xml_node p : collectParagraphs(doc)) {
        if (!renderParagraph(p, context, part, error)) {
            return false;
        }
    }
    // A part without placeholders keeps its bytes exactly, with no round trip through the parser.
    if (!part.changed) {
        return true;
    }
    pugi::xml_node root = doc.document_element();
    // The inserted drawings use both prefixes without declaring them; if one were missing at the
    // root, the part would be unreadable to a namespace-aware reader.
    ensureNamespace(root, "xmlns:wp", kNsWp);
    ensureNamespace(root, "xmlns:r", kNsR);
    // The entry is addressed by index because adding media may have moved the list in memory since
    // the part was read.
    parts[index].data = serialize(doc);
    if (part.relsLoaded && part.rels.changed) {
        put(part.relsName, serialize(part.rels.doc));
    }
    return true;
}

bool DocxTemplate::Impl::render(const DocxContext& context, QString* error) {
    // Names are gathered first because rendering appends media and relationships to `parts`, which
    // must not happen while it is being iterated.
    QStringList bodyParts;
    qint64 bodyBytes = 0;
    for (const ZipEntry& e : parts) {
        if (isBodyPart(e.name)) {
            bodyParts.append(e.name);
            bodyBytes += e.data.size();
        }
    }
    // Rendering takes time in proportion to the text; the text is bounded so that it stays short.
    if (bodyBytes > kMaxBodyBytes) {
        return setError(error, QStringLiteral("The template's text parts hold %1 bytes, more than %2")
                                   .arg(bodyBytes)
                                   .arg(kMaxBodyBytes));
    }
    placeholders = 0;
    // Picture ids must be unique across the whole document.
    for (const QString& name : bodyParts) {
        pugi::xml_document doc;
        // All parts are searched before the first is rendered, since an id in a footer also blocks
        // it for the body. With 7 as the highest id, new pictures start at 8. A part that cannot
        // be parsed is passed over here and reported by `renderPart`.
        if (parseXml(doc, parts[indexOf(name)].data)) {
            nextDocPrId = std::max(nextDocPrId, maxDocPrId(doc) + 1);
        }
    }
    for (const QString& name : bodyParts) {
        if (!renderPart(name, context, error)) {
            return false;
        }
    }
    return true;
}

// These members are defined here because destroying or moving the `unique_ptr` needs `Impl` to be
// a complete type, which it is in this file.
DocxTemplate::DocxTemplate(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
DocxTemplate::DocxTemplate(DocxTemplate&&) noexcept = default;
DocxTemplate& DocxTemplate::operator=(DocxTemplate&&) noexcept = default;
DocxTemplate::~DocxTemplate() = default;

std::optional<DocxTemplate> DocxTemplate::load(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("Cannot open template %1: %2").arg(path, f.errorString()));
        return std::nullopt;
    }
    // Read one byte more than allowed: a file that grows or a device file is still bounded.
    const QByteArray bytes = f.read(kMaxArchiveBytes + 1);
    if (bytes.size() > kMaxArchiveBytes) {
        setError(error,
                 QStringLiteral("Template %1 is larger than %2 bytes").arg(path).arg(kMaxArchiveBytes));
        return std::nullopt;
    }
    return fromBytes(bytes, error);
}

std::optional<DocxTemplate> DocxTemplate::fromBytes(const QByteArray& bytes, QString* error) {
    // Running out of memory while unpacking is turned into an ordinary failure with a message, so
    // a caller need not catch it.
    try {
        auto entries = readZip(bytes, error);
        if (!entries) {
            return std::nullopt;
        }
        auto impl = std::make_unique<Impl>();
        impl->parts = std::move(*entries);
        // Later steps depend on both parts: pictures register their type in the first, and the
        // second is the body. A zip archive of another kind is refused here.
        if (impl->indexOf(kContentTypes) < 0 || impl->indexOf(kMainDocument) < 0) {
            setError(error, QStringLiteral("Not a DOCX document"));
            return std::nullopt;
        }
        return DocxTemplate(std::move(impl));
    } catch (const std::bad_alloc&) {
        setError(error, QStringLiteral("Not enough memory to read the template"));
        return std::nullopt;
    }
}

// Computes the size but does not open the file. The picture is read during `render`, so it has to
// exist until then, and a missing one is reported there.
InlineImage DocxTemplate::inlineImage(const QString& file, double widthMm, double heightMm) const {
    return {file, mmToEmu(widthMm), mmToEmu(heightMm)};
}

bool DocxTemplate::render(const DocxContext& context, QString* error) {
    return d->render(context, error);
}

// Builds the archive in memory from the current parts and leaves them unchanged, so it may be
// called repeatedly, also between renders.
std::optional<QByteArray> DocxTemplate::toBytes(QString* error) const {
    zip_error_t zerr;
    zip_error_init(&zerr);
    // A source with no data that grows as the archive is written; `ZIP_TRUNCATE` makes libzip
    // start an empty archive instead of looking for one in it.
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &zerr);
    zip_t* za = src ? zip_open_from_source(src, ZIP_TRUNCATE, &zerr) : nullptr;
    if (!za) {
        setError(error, QString::fromUtf8(zip_error_strerror(&zerr)));
        if (src) {
            zip_source_free(src);
        }
        zip_error_fini(&zerr);
        return std::nullopt;
    }
    zip_error_fini(&zerr);
    // `zip_close` releases the archive's hold on the source; the extra reference keeps the written
    // bytes and is given back by `zip_source_free` on each way out below.
    zip_source_keep(src); // read the archive back after zip_close

    // Readers expect the content types first.
    QVector<const ZipEntry*> order;
    order.reserve(d->parts.size());
    for (const ZipEntry& e : d->parts) {
        if (e.name == kContentTypes) {
            order.prepend(&e);
        } else {
            order.append(&e);
        }
    }
    bool ok = true;
    for (const ZipEntry* e : order) {
        // The bytes are not copied, and libzip reads them when the archive is closed, so the parts
        // must not change before `zip_close` returns.
        zip_source_t* data =
            zip_source_buffer(za, e->data.constData(), static_cast<zip_uint64_t>(e->data.size()), 0);
        const zip_int64_t idx =
            data ? zip_file_add(za, e->name.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE)
                 : -1;
        if (idx < 0) {
            if (data) {
                // A source that was added belongs to the archive; one that could not be added has
                // to be freed here.
                zip_source_free(data);
            }
            ok = false;
            break;
        }
        // Pictures are compressed already; deflating them again only costs time.
        const bool isMedia = e->name.startsWith(QLatin1String("word/media/"));
        zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), isMedia ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 isMedia ? 0 : 6);
    }
    // A failed close leaves the archive open, so both kinds of failure end in the same discard.
    // The message is taken first, because the discard frees the handle that holds it.
    if (!ok || zip_close(za) != 0) {
        setError(error,
                 QStringLiteral("Cannot build the archive: %1").arg(QString::fromUtf8(zip_strerror(za))));
        zip_discard(za);
        zip_source_free(src);
        return std::nullopt;
    }
    QByteArray out;
    zip_stat_t st;
    if (zip_source_open(src) == 0) {
        if (zip_source_stat(src, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
            out.resize(static_cast<int>(st.size));
            if (zip_source_read(src, out.data(), st.size) != static_cast<zip_int64_t>(st.size)) {
                // A short read is turned into an empty result, which the test below reports like a
                // source that could not be opened or measured. A finished archive is never empty.
                out.clear();
            }
        }
        zip_source_close(src);
    }
    zip_source_free(src);
    if (out.isEmpty()) {
        setError(error, QStringLiteral("Cannot read the built archive"));
        return std::nullopt;
    }
    return out;
}

bool DocxTemplate::save(const QString& path, QString* error) const {
    // The archive is complete before the file is opened, so a failure to build it leaves an
    // existing file untouched. From the opening on, the old content is gone even if writing fails.
    const std::optional<QByteArray> bytes = toBytes(error);
    if (!bytes) {
        return false;
    }
    QFile f(path);
    // Written data may still sit in a buffer, so a full disk can show up as late as the flush; the
    // number of bytes is compared to catch a partial write as well.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(*bytes) != bytes->size() ||
        !f.flush()) {
        return setError(error, QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
    }
    f.close();
    if (f.error() != QFileDevice::NoError) {
        return setError(error, QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
    }
    return true;
}

// A part that does not exist and one that is empty both give an empty array; `partNames` tells
// them apart.
QByteArray DocxTemplate::part(const QString& name) const {
    const int i = d->indexOf(name);
    return i >= 0 ? d->parts[i].data : QByteArray();
}

// In list order: the archive's own order, followed by what rendering has added. `toBytes` may
// write another order, as it moves the content types to the front.
QStringList DocxTemplate::partNames() const {
    QStringList names;
    for (const ZipEntry& e : d->parts) {
        names.append(e.name);
    }
    return names;
}

} // namespace tavlin
