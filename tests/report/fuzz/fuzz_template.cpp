// libFuzzer target: any bytes as a report template, loaded, rendered with text and pictures,
// written out and read back. Nothing may crash or allocate what the archive does not hold; a
// template that loads and renders must give an archive that loads again with the same parts.

#include "report/docxtemplate.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::unique_ptr<QTemporaryDir> g_dir;
QString g_picture;

tavlin::DocxContext context(const tavlin::DocxTemplate& t) {
    tavlin::DocxContext ctx;
    ctx.insert(QStringLiteral("customerName"), QStringLiteral("A&B <x> \"q\" {{ PA }} ]]>"));
    ctx.insert(QStringLiteral("PA"), QStringLiteral("4.7"));
    ctx.insert(QStringLiteral("reportSN"), QString::fromUtf8("\x01\xef\xbf\xbe 王"));
    ctx.insert(QStringLiteral("pdj_photo"), t.inlineImage(g_picture, 179, 38));
    ctx.insert(QStringLiteral("fj_photo"), t.inlineImage(g_picture, 179, 24));
    return ctx;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_dir = std::make_unique<QTemporaryDir>();
    g_picture = QDir(g_dir->path()).filePath(QStringLiteral("chart.jpg"));
    QFile f(g_picture);
    require(f.open(QIODevice::WriteOnly));
    f.write("\xff\xd8\xff\xe0 picture bytes \xff\xd9"); // the renderer embeds, never decodes
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QString error;
    std::optional<tavlin::DocxTemplate> t = tavlin::DocxTemplate::fromBytes(bytes, &error);
    if (!t) {
        require(!error.isEmpty());
        return 0;
    }
    if (!t->render(context(*t), &error)) {
        require(!error.isEmpty());
        return 0;
    }
    const std::optional<QByteArray> written = t->toBytes(&error);
    if (!written) {
        require(!error.isEmpty());
        return 0;
    }
    const std::optional<tavlin::DocxTemplate> again = tavlin::DocxTemplate::fromBytes(*written, &error);
    require(again.has_value());
    require(again->partNames() == t->partNames());
    return 0;
}
