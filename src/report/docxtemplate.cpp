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
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single;
constexpr unsigned kSaveFlags = pugi::format_raw | pugi::format_no_declaration;

const char* const kNsWp = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
const char* const kNsA = "http://schemas.openxmlformats.org/drawingml/2006/main";
const char* const kNsPic = "http://schemas.openxmlformats.org/drawingml/2006/picture";
const char* const kNsR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* const kNsPkgRels = "http://schemas.openxmlformats.org/package/2006/relationships";
const char* const kImageRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

bool setError(QString* error, const QString& message) {
    if (error) {
        *error = message;
    }
    return false;
}

bool isXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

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

bool parseXml(pugi::xml_document& doc, const QByteArray& bytes) {
    return static_cast<bool>(doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()),
                                             kParseFlags, pugi::encoding_utf8));
}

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
        const bool valid = keyEnd > keyBegin && !(text[keyBegin] >= '0' && text[keyBegin] <= '9') &&
                           text.compare(i, 2, "}}") == 0;
        if (valid) {
            found.push_back({pos, i + 2, text.substr(keyBegin, keyEnd - keyBegin)});
            pos = i + 2;
        } else {
            pos += 1;
        }
    }
    return found;
}

// The text runs of one paragraph, without descending into paragraphs nested in it (text boxes).
void collectTexts(pugi::xml_node node, std::vector<pugi::xml_node>& texts) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) {
            continue;
        }
        const std::string_view name = child.name();
        if (name == "w:p") {
            continue;
        }
        if (name == "w:t" && std::string_view(child.parent().name()) == "w:r") {
            texts.push_back(child);
            continue;
        }
        collectTexts(child, texts);
    }
}

void collectParagraphs(pugi::xml_node node, std::vector<pugi::xml_node>& paragraphs) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) {
            continue;
        }
        if (std::string_view(child.name()) == "w:p") {
            paragraphs.push_back(child);
        }
        collectParagraphs(child, paragraphs);
    }
}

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

void ensureNamespace(pugi::xml_node root, const char* attr, const char* uri) {
    if (root && !root.attribute(attr)) {
        root.append_attribute(attr) = uri;
    }
}

// Reads every file of a zip archive held in memory.
struct ZipEntry {
    QString name;
    QByteArray data;
};

// A template is a few hundred kilobytes; a customised one with photographs a few megabytes.
// The sizes an archive declares are checked against these bounds and against the bytes it
// holds before anything is allocated, so that a crafted archive fails as a result.
constexpr zip_uint64_t kMaxEntryBytes = 32u << 20;
constexpr zip_uint64_t kMaxTotalBytes = 128u << 20;
constexpr qint64 kMaxArchiveBytes = 64 << 20;
constexpr zip_uint64_t kMaxDeflateRatio = 1032; // deflate cannot expand more than this

// Why the declared sizes of one entry cannot be true or are too large; nothing when plausible.
std::optional<QString> implausibleSizes(const zip_stat_t& st, zip_uint64_t archiveBytes) {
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
    if (st.comp_method == ZIP_CM_DEFLATE && st.size / kMaxDeflateRatio > st.comp_size) {
        return QStringLiteral("declares %1 bytes from %2 compressed").arg(st.size).arg(st.comp_size);
    }
    return std::nullopt;
}

// An archive opened from memory, discarded when it goes out of scope.
struct ZipReader {
    zip_t* za = nullptr;
    ZipReader() = default;
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;
    ~ZipReader() {
        if (za) {
            zip_discard(za);
        }
    }
};

bool openZip(ZipReader& reader, const QByteArray& bytes, QString* error) {
    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t* src =
        zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &zerr);
    if (src) {
        reader.za = zip_open_from_source(src, ZIP_RDONLY, &zerr);
        if (!reader.za) {
            zip_source_free(src);
        }
    }
    if (!reader.za) {
        setError(error,
                 QStringLiteral("Not a zip archive: %1").arg(QString::fromUtf8(zip_error_strerror(&zerr))));
    }
    zip_error_fini(&zerr);
    return reader.za != nullptr;
}

// Fills `data` with exactly its size; an entry that holds less, or fails its check sum, fails.
bool readEntry(zip_t* za, zip_uint64_t index, QByteArray& data) {
    zip_file_t* f = zip_fopen_index(za, index, 0);
    if (!f) {
        return false;
    }
    const zip_int64_t want = data.size();
    const bool ok = zip_fread(f, data.data(), static_cast<zip_uint64_t>(want)) == want;
    zip_fclose(f);
    return ok;
}

// The declared sizes of every entry, checked before any entry is read.
std::optional<QVector<zip_stat_t>> plausibleEntries(zip_t* za, zip_uint64_t archiveBytes, QString* error) {
    const zip_int64_t count = zip_get_num_entries(za, 0);
    QVector<zip_stat_t> stats;
    zip_uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
            setError(error,
                     QStringLiteral("Damaged zip archive: %1").arg(QString::fromUtf8(zip_strerror(za))));
            return std::nullopt;
        }
        if (const std::optional<QString> why = implausibleSizes(st, archiveBytes)) {
            const QString name = QString::fromUtf8((st.valid & ZIP_STAT_NAME) ? st.name : "");
            setError(error, QStringLiteral("Damaged zip archive: entry %1 %2").arg(name, *why));
            return std::nullopt;
        }
        total += st.size; // each at most kMaxEntryBytes: no overflow
        if (total > kMaxTotalBytes) {
            setError(error, QStringLiteral("Damaged zip archive: its entries declare more than %1 bytes")
                                .arg(kMaxTotalBytes));
            return std::nullopt;
        }
        stats.append(st);
    }
    return stats;
}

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
        QByteArray data(static_cast<qsizetype>(st.size), Qt::Uninitialized);
        if (!readEntry(reader.za, static_cast<zip_uint64_t>(i), data)) {
            setError(error, QStringLiteral("Damaged zip archive: entry %1: %2")
                                .arg(name, QString::fromUtf8(zip_strerror(reader.za))));
            return std::nullopt;
        }
        entries.append({name, data});
    }
    return entries;
}

} // namespace

qint64 mmToEmu(double mm) {
    return std::llround(mm * static_cast<double>(kEmuPerMm));
}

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
    int mediaCount = 0;
    int nextDocPrId = 1;

    bool render(const DocxContext& context, QString* error);
    bool renderPart(const QString& name, const DocxContext& context, QString* error);
    QString addMedia(const QString& file, QString* error);
    bool ensureContentType(const QString& ext, QString* error);
};

namespace {

int maxDocPrId(const pugi::xml_node node) {
    int best = 0;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) {
            continue;
        }
        if (std::string_view(child.name()) == "wp:docPr") {
            best = std::max(best, child.attribute("id").as_int());
        }
        best = std::max(best, maxDocPrId(child));
    }
    return best;
}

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
    ext.append_attribute("cx") = cx.c_str();
    ext.append_attribute("cy") = cy.c_str();
    pugi::xml_node geom = sp.append_child("a:prstGeom");
    geom.append_attribute("prst") = "rect";
    geom.append_child("a:avLst");
}

// The relationships part of one body part, loaded or made empty.
struct Rels {
    pugi::xml_document doc;
    QSet<QString> ids;
    QHash<QString, std::string> byTarget; // image target -> id
    bool changed = false;
};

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
    if (!ensureContentType(ext, error)) {
        return {};
    }
    QString name;
    do {
        name = QStringLiteral("word/media/picture%1.%2").arg(++mediaCount).arg(ext);
    } while (indexOf(name) >= 0);
    parts.append({name, bytes});
    media.insert(file, name);
    return name;
}

bool DocxTemplate::Impl::renderPart(const QString& name, const DocxContext& context, QString* error) {
    const int index = indexOf(name);
    pugi::xml_document doc;
    if (!parseXml(doc, parts[index].data)) {
        return setError(error, QStringLiteral("Unreadable XML in %1").arg(name));
    }
    std::vector<pugi::xml_node> paragraphs;
    collectParagraphs(doc, paragraphs);

    const QString relsName = relsPartFor(name);
    Rels rels;
    bool relsLoaded = false;
    bool changed = false;

    for (const pugi::xml_node p : paragraphs) {
        std::vector<pugi::xml_node> texts;
        collectTexts(p, texts);
        std::string joined;
        std::vector<size_t> starts;
        starts.reserve(texts.size());
        for (const pugi::xml_node t : texts) {
            starts.push_back(joined.size());
            joined += t.text().get();
        }
        if (joined.find("{{") == std::string::npos) {
            continue;
        }
        const std::vector<Placeholder> found = findPlaceholders(joined);
        const auto nodeAt = [&](size_t offset) {
            size_t k = texts.size() - 1;
            while (k > 0 && starts[k] > offset) {
                --k;
            }
            return k;
        };
        // Last first: edits only touch text at or after a placeholder's start.
        // (Reverse iterators, not a reversed view: clang 14 cannot compile libstdc++ 12's views.)
        for (auto rit = found.rbegin(); rit != found.rend(); ++rit) { // NOLINT(modernize-loop-convert)
            const Placeholder* it = &*rit;
            const size_t i = nodeAt(it->begin);
            const size_t j = nodeAt(it->end - 1);
            const size_t headLen = it->begin - starts[i];
            const size_t tailFrom = it->end - starts[j];
            const std::string first = texts[i].text().get();
            const std::string head = first.substr(0, headLen);
            const std::string tailOfFirst = i == j ? first.substr(tailFrom) : std::string();
            for (size_t k = i + 1; k < j; ++k) {
                setText(texts[k], {});
            }
            if (j > i) {
                setText(texts[j], std::string(texts[j].text().get()).substr(tailFrom));
            }
            changed = true;

            const auto value = context.constFind(QString::fromStdString(it->key));
            const InlineImage* image =
                value == context.constEnd() ? nullptr : std::get_if<InlineImage>(&*value);
            if (!image) {
                const QString text = value == context.constEnd() ? QString() : std::get<QString>(*value);
                std::string replaced = head;
                replaced += toUtf8(xmlSafeText(text));
                replaced += tailOfFirst;
                setText(texts[i], replaced);
                continue;
            }
            const QString mediaName = addMedia(image->file, error);
            if (mediaName.isEmpty()) {
                return false;
            }
            if (!relsLoaded) {
                const int r = indexOf(relsName);
                if (!loadRels(rels, r >= 0 ? parts[r].data : QByteArray(), error)) {
                    return false;
                }
                relsLoaded = true;
            }
            // Targets are relative to the part's folder ("word/").
            const QString target = mediaName.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
            const std::string relId = addImageRel(rels, target);
            setText(texts[i], head);
            pugi::xml_node run = texts[i].parent();
            pugi::xml_node drawing = run.insert_child_after("w:drawing", texts[i]);
            appendDrawing(drawing, *image, relId, nextDocPrId++, toUtf8(QFileInfo(image->file).fileName()));
            if (!tailOfFirst.empty()) {
                setText(run.insert_child_after("w:t", drawing), tailOfFirst);
            }
        }
    }
    if (!changed) {
        return true;
    }
    pugi::xml_node root = doc.document_element();
    ensureNamespace(root, "xmlns:wp", kNsWp);
    ensureNamespace(root, "xmlns:r", kNsR);
    parts[index].data = serialize(doc);
    if (relsLoaded && rels.changed) {
        put(relsName, serialize(rels.doc));
    }
    return true;
}

bool DocxTemplate::Impl::render(const DocxContext& context, QString* error) {
    QStringList bodyParts;
    for (const ZipEntry& e : parts) {
        if (isBodyPart(e.name)) {
            bodyParts.append(e.name);
        }
    }
    // Picture ids must be unique across the whole document.
    for (const QString& name : bodyParts) {
        pugi::xml_document doc;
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
    try {
        auto entries = readZip(bytes, error);
        if (!entries) {
            return std::nullopt;
        }
        auto impl = std::make_unique<Impl>();
        impl->parts = std::move(*entries);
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

InlineImage DocxTemplate::inlineImage(const QString& file, double widthMm, double heightMm) const {
    return {file, mmToEmu(widthMm), mmToEmu(heightMm)};
}

bool DocxTemplate::render(const DocxContext& context, QString* error) {
    return d->render(context, error);
}

std::optional<QByteArray> DocxTemplate::toBytes(QString* error) const {
    zip_error_t zerr;
    zip_error_init(&zerr);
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
        zip_source_t* data =
            zip_source_buffer(za, e->data.constData(), static_cast<zip_uint64_t>(e->data.size()), 0);
        const zip_int64_t idx =
            data ? zip_file_add(za, e->name.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE)
                 : -1;
        if (idx < 0) {
            if (data) {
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
    const std::optional<QByteArray> bytes = toBytes(error);
    if (!bytes) {
        return false;
    }
    QFile f(path);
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

QByteArray DocxTemplate::part(const QString& name) const {
    const int i = d->indexOf(name);
    return i >= 0 ? d->parts[i].data : QByteArray();
}

QStringList DocxTemplate::partNames() const {
    QStringList names;
    for (const ZipEntry& e : d->parts) {
        names.append(e.name);
    }
    return names;
}

} // namespace tavlin
