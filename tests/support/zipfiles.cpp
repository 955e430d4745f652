#include "zipfiles.h"

#include <zip.h>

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

QByteArray entry(const ZipFiles& files, const QString& name) {
    for (const auto& [n, data] : files) {
        if (n == name) {
            return data;
        }
    }
    return {};
}

} // namespace tavlin::test
