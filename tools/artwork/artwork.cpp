// Draws the program's own images into a directory: the splash "start.png", the report
// description "description.png" and the icon "main.ico".
// Usage: tavlin_artwork <output dir>   (run with QT_QPA_PLATFORM=offscreen)

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>

namespace {

const QColor kDeepBlue(0x1c, 0x35, 0x50);
const QColor kBlue(0x3a, 0x78, 0xb5);
const QColor kLightBlue(0xd6, 0xe5, 0xf5);
const QColor kPale(0xee, 0xf4, 0xfb);

QFont sans(int pixelSize, bool bold = false) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// A stylised EMG trace: quiet, bursts, quiet, across `area`.
QPainterPath emgTrace(const QRectF& area, int bursts, double seed) {
    QPainterPath path;
    const int steps = static_cast<int>(area.width() / 2);
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        double envelope = 0.08;
        for (int b = 0; b < bursts; ++b) {
            const double centre = (b + 0.5) / bursts;
            envelope += 0.9 * std::exp(-std::pow((t - centre) * bursts * 3.2, 2.0));
        }
        const double wiggle = std::sin(i * 1.7 + seed) * 0.6 + std::sin(i * 0.53 + seed * 2) * 0.4;
        const QPointF p(area.left() + t * area.width(),
                        area.center().y() - wiggle * envelope * area.height() / 2);
        if (i == 0) {
            path.moveTo(p);
        } else {
            path.lineTo(p);
        }
    }
    return path;
}

QImage splash() {
    QImage image(640, 360, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, 0, image.height());
    background.setColorAt(0, QColor(0x2c, 0x5f, 0x92));
    background.setColorAt(1, kDeepBlue);
    p.fillRect(image.rect(), background);

    p.setPen(QPen(QColor(255, 255, 255, 70), 2));
    p.drawPath(emgTrace(QRectF(30, 215, 580, 80), 5, 1.0));

    p.setPen(Qt::white);
    p.setFont(sans(64, true));
    p.drawText(QRect(0, 60, image.width(), 80), Qt::AlignCenter, QStringLiteral("TAVLIN"));
    p.setFont(sans(24));
    p.drawText(QRect(0, 140, image.width(), 40), Qt::AlignCenter, QStringLiteral("Data Management System"));
    p.setFont(sans(16));
    p.setPen(QColor(255, 255, 255, 200));
    p.drawText(QRect(0, 180, image.width(), 30), Qt::AlignCenter,
               QStringLiteral("Surface EMG pelvic-floor assessment"));
    p.setFont(sans(14));
    p.drawText(QRect(0, 315, image.width() - 24, 30), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("V2.0"));
    p.drawText(QRect(24, 315, 300, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Starting ..."));
    return image;
}

struct Phase {
    const char* name;
    const char* codes;
    const char* scoreCode;
    const char* standard;
    const char* fast;
    int bursts;
};

QImage description() {
    const Phase phases[] = {
        {"Rest before", "PA  PD", "PS", "60 s", "30 s", 0},
        {"Fast twitch", "FM  FU  FR", "FS", "30 s", "20 s", 5},
        {"Slow twitch", "SA  SD", "SS", "90 s", "40 s", 3},
        {"Endurance", "EA  ED", "ES", "60 s", "20 s", 1},
        {"Rest after", "AA  AD", "AS", "60 s", "30 s", 0},
    };
    QImage image(1200, 900, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    p.fillRect(QRect(0, 0, image.width(), 110), kBlue);
    p.setPen(Qt::white);
    p.setFont(sans(40, true));
    p.drawText(QRect(0, 0, image.width(), 110), Qt::AlignCenter,
               QStringLiteral("How to read the assessment report"));

    p.setPen(kDeepBlue);
    p.setFont(sans(22));
    p.drawText(
        QRect(60, 130, 1080, 70), Qt::AlignLeft | Qt::TextWordWrap,
        QStringLiteral(
            "One assessment runs through five phases. Each chart of the report shows the EMG "
            "trace of one channel (pelvic floor, abdomen) with the phases marked under the time axis."));

    const int left = 60;
    const int width = 1080;
    const int boxWidth = width / 5;
    const int top = 230;
    for (int i = 0; i < 5; ++i) {
        const Phase& phase = phases[i];
        const QRect box(left + i * boxWidth + 6, top, boxWidth - 12, 520);
        p.setPen(QPen(kBlue, 2));
        p.setBrush(kPale);
        p.drawRoundedRect(box, 10, 10);

        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawRoundedRect(QRect(box.left(), box.top(), box.width(), 56), 10, 10);
        p.drawRect(QRect(box.left(), box.top() + 30, box.width(), 26));
        p.setPen(Qt::white);
        p.setFont(sans(22, true));
        p.drawText(QRect(box.left(), box.top(), box.width(), 56), Qt::AlignCenter,
                   QStringLiteral("%1. %2").arg(i + 1).arg(QLatin1String(phase.name)));

        p.setPen(QPen(kDeepBlue, 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(
            emgTrace(QRectF(box.left() + 14, box.top() + 80, box.width() - 28, 110), phase.bursts, i * 1.3));

        p.setPen(kDeepBlue);
        p.setFont(sans(18));
        p.drawText(QRect(box.left(), box.top() + 210, box.width(), 30), Qt::AlignCenter,
                   QStringLiteral("Standard"));
        p.setFont(sans(24, true));
        p.drawText(QRect(box.left(), box.top() + 240, box.width(), 34), Qt::AlignCenter,
                   QLatin1String(phase.standard));
        p.setFont(sans(18));
        p.drawText(QRect(box.left(), box.top() + 285, box.width(), 30), Qt::AlignCenter,
                   QStringLiteral("Fast"));
        p.setFont(sans(24, true));
        p.drawText(QRect(box.left(), box.top() + 315, box.width(), 34), Qt::AlignCenter,
                   QLatin1String(phase.fast));

        p.setFont(sans(18));
        p.drawText(QRect(box.left(), box.top() + 375, box.width(), 30), Qt::AlignCenter,
                   QStringLiteral("Values"));
        p.setFont(sans(22, true));
        p.drawText(QRect(box.left(), box.top() + 405, box.width(), 34), Qt::AlignCenter,
                   QLatin1String(phase.codes));
        p.setFont(sans(18));
        p.drawText(QRect(box.left(), box.top() + 450, box.width(), 30), Qt::AlignCenter,
                   QStringLiteral("Score"));
        p.setFont(sans(26, true));
        p.setPen(kBlue);
        p.drawText(QRect(box.left(), box.top() + 478, box.width(), 36), Qt::AlignCenter,
                   QLatin1String(phase.scoreCode));
    }

    // Arrow of time under the boxes.
    p.setPen(QPen(kDeepBlue, 3));
    const int arrowY = top + 545;
    p.drawLine(left, arrowY, left + width - 10, arrowY);
    p.setBrush(kDeepBlue);
    p.drawPolygon(QPolygon({QPoint(left + width, arrowY), QPoint(left + width - 18, arrowY - 9),
                            QPoint(left + width - 18, arrowY + 9)}));
    p.setFont(sans(18));
    p.drawText(QRect(left, arrowY + 8, width, 30), Qt::AlignRight, QStringLiteral("time"));

    p.setPen(Qt::NoPen);
    p.setBrush(kLightBlue);
    p.drawRoundedRect(QRect(left, 815, width, 60), 10, 10);
    p.setPen(kDeepBlue);
    p.setFont(sans(24, true));
    p.drawText(QRect(left, 815, width, 60), Qt::AlignCenter,
               QStringLiteral("Total score TS: the assessment's result, also shown in the report list"));
    return image;
}

QImage icon(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(1, 1, size - 2, size - 2), size / 6.0, size / 6.0);
    p.setPen(QPen(Qt::white, std::max(1.5, size / 16.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(emgTrace(QRectF(size * 0.12, size * 0.2, size * 0.76, size * 0.6), 2, 0.4));
    return image;
}

bool save(const QImage& image, const QString& path, const char* format) {
    QImageWriter writer(path, format);
    if (!writer.write(image)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavlin_artwork <output dir>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) {
        return 1;
    }
    const bool ok = save(splash(), out.filePath(QStringLiteral("start.png")), "png") &&
                    save(description(), out.filePath(QStringLiteral("description.png")), "png") &&
                    save(icon(64), out.filePath(QStringLiteral("main.ico")), "ico");
    return ok ? 0 : 1;
}
