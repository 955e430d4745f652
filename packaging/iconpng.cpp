// Turns the program's icon (main.ico) into the PNG files of the desktop icon theme.
// usage: tavlin_icon_png <main.ico> <output.png> <size>

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QTextStream>

namespace {

int fail(const QString& message) {
    QTextStream(stderr) << "tavlin_icon_png: " << message << '\n';
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    const QCoreApplication app(argc, argv); // the ICO reader is a plugin
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4) {
        return fail(QStringLiteral("usage: tavlin_icon_png <main.ico> <output.png> <size>"));
    }
    bool ok = false;
    const int size = args.at(3).toInt(&ok);
    if (!ok || size <= 0) {
        return fail(QStringLiteral("bad size %1").arg(args.at(3)));
    }

    // An ICO file may hold several pictures; the largest one scales down best.
    QImageReader reader(args.at(1));
    QImage best;
    do {
        const QImage picture = reader.read();
        if (!picture.isNull() && picture.width() > best.width()) {
            best = picture;
        }
    } while (reader.jumpToNextImage());
    if (best.isNull()) {
        return fail(QStringLiteral("cannot read %1: %2").arg(args.at(1), reader.errorString()));
    }

    const QImage scaled = best.size() == QSize(size, size)
                              ? best
                              : best.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!scaled.save(args.at(2), "PNG")) {
        return fail(QStringLiteral("cannot write %1").arg(args.at(2)));
    }
    return 0;
}
