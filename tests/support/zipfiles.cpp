#include "zipfiles.h"

#include <QtEndian>

#include <zip.h>

#include <array>

namespace tavlin::test {

std::optional<ZipFiles> readZipFile(const QString& path) {
    int err = 0;
    zip_t* za = zip_open(path.toUtf8().constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!za) {
        return std::nullopt;
    }
    ZipFiles files;
    bool ok = true;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n && ok; ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        QByteArray data(static_cast<int>(st.size), Qt::Uninitialized);
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        ok = f && zip_fread(f, data.data(), st.size) == static_cast<zip_int64_t>(st.size);
        if (f) {
            zip_fclose(f);
        }
        files.append({QString::fromUtf8(st.name), data});
    }
    zip_discard(za);
    if (!ok) {
        return std::nullopt;
    }
    return files;
}

bool writeZipFile(const QString& path, const ZipFiles& files) {
    int err = 0;
    zip_t* za = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) {
        return false;
    }
    for (const auto& [name, data] : files) {
        zip_source_t* src =
            zip_source_buffer(za, data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
        if (!src || zip_file_add(za, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(src);
            zip_discard(za);
            return false;
        }
    }
    return zip_close(za) == 0;
}

namespace {

quint32 crc32(const QByteArray& data) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[i] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : data) {
        crc = table[(crc ^ static_cast<quint8>(ch)) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

template <typename T> void put(QByteArray& out, T value) {
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// Data of at most 65535 bytes as one final stored deflate block.
QByteArray storedDeflateBlock(const QByteArray& data) {
    QByteArray out;
    out.append(char(1)); // BFINAL, BTYPE 00
    put<quint16>(out, static_cast<quint16>(data.size()));
    put<quint16>(out, static_cast<quint16>(~data.size()));
    return out + data;
}

constexpr quint32 kZip64Marker = 0xFFFFFFFFu;

} // namespace

QByteArray craftZip(const QVector<CraftedEntry>& entries, const CraftedDirectory& claims) {
    QByteArray archive;
    QByteArray directory;
    for (const CraftedEntry& e : entries) {
        const QByteArray name = e.name.toUtf8();
        const QByteArray body = e.deflated ? storedDeflateBlock(e.data) : e.data;
        const quint16 method = e.deflated ? 8 : 0;
        const quint32 crc = e.claimedCrc.value_or(crc32(e.data));
        const auto offset = static_cast<quint32>(archive.size());
        // Local header with the real sizes: readers go by the central directory.
        put<quint32>(archive, 0x04034b50);
        put<quint16>(archive, 20);
        put<quint16>(archive, 0);
        put<quint16>(archive, method);
        put<quint16>(archive, 0);
        put<quint16>(archive, 0x21); // 1980-01-01
        put<quint32>(archive, crc);
        put<quint32>(archive, static_cast<quint32>(body.size()));
        put<quint32>(archive, static_cast<quint32>(e.data.size()));
        put<quint16>(archive, static_cast<quint16>(name.size()));
        put<quint16>(archive, 0);
        archive += name + body;

        const quint64 size = e.claimedSize.value_or(static_cast<quint64>(e.data.size()));
        const quint64 compressed = e.claimedCompressedSize.value_or(static_cast<quint64>(body.size()));
        QByteArray zip64;
        if (size >= kZip64Marker) {
            put<quint64>(zip64, size);
        }
        if (compressed >= kZip64Marker) {
            put<quint64>(zip64, compressed);
        }
        QByteArray extra;
        if (!zip64.isEmpty()) {
            put<quint16>(extra, 0x0001);
            put<quint16>(extra, static_cast<quint16>(zip64.size()));
            extra += zip64;
        }
        put<quint32>(directory, 0x02014b50);
        put<quint16>(directory, 45);
        put<quint16>(directory, zip64.isEmpty() ? 20 : 45);
        put<quint16>(directory, 0);
        put<quint16>(directory, method);
        put<quint16>(directory, 0);
        put<quint16>(directory, 0x21);
        put<quint32>(directory, crc);
        put<quint32>(directory, static_cast<quint32>(std::min<quint64>(compressed, kZip64Marker)));
        put<quint32>(directory, static_cast<quint32>(std::min<quint64>(size, kZip64Marker)));
        put<quint16>(directory, static_cast<quint16>(name.size()));
        put<quint16>(directory, static_cast<quint16>(extra.size()));
        put<quint16>(directory, 0); // comment
        put<quint16>(directory, 0); // disk
        put<quint16>(directory, 0); // internal attributes
        put<quint32>(directory, 0); // external attributes
        put<quint32>(directory, offset);
        directory += name + extra;
    }
    const auto directoryOffset = static_cast<quint32>(archive.size());
    archive += directory;
    put<quint32>(archive, 0x06054b50);
    put<quint16>(archive, 0);
    put<quint16>(archive, 0);
    const quint16 count = claims.claimedEntries.value_or(static_cast<quint16>(entries.size()));
    put<quint16>(archive, count);
    put<quint16>(archive, count);
    put<quint32>(archive, claims.claimedSize.value_or(static_cast<quint32>(directory.size())));
    put<quint32>(archive, directoryOffset);
    put<quint16>(archive, 0);
    return archive;
}

QByteArray entry(const ZipFiles& files, const QString& name) {
    for (const auto& [n, data] : files) {
        if (n == name) {
            return data;
        }
    }
    return {};
}

} // namespace tavlin::test
