// Draws the program's own images into a directory: the splash "start.png", the report
// description in English "description.png" and in Chinese "description_zh.png" (the catalogs
// choose), and the icon "main.ico".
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

// The texts of the description image in one language.
struct DescriptionTexts {
    QString title;
    QString intro;
    QString sections[4];
    QString phaseHeading;
    QString valuesHeading;
    QString scoreHeading;
    QString phases[5];
    QString total;
    QString letters;
    QString scores;
    QString charts;
    QString recommendation;
};

DescriptionTexts englishTexts() {
    return {
        QStringLiteral("How to read the printed report"),
        QStringLiteral("The report is one A4 page with four parts, as numbered on the page:"),
        {QStringLiteral("1. Patient information"), QStringLiteral("2. Assessment results"),
         QStringLiteral("3. EMG traces"), QStringLiteral("4. Recommendation")},
        QStringLiteral("Phase"),
        QStringLiteral("Items (code and value)"),
        QStringLiteral("Score"),
        {QStringLiteral("Pre-rest"), QStringLiteral("Fast twitch"), QStringLiteral("Slow twitch"),
         QStringLiteral("Endurance"), QStringLiteral("Post-rest")},
        QStringLiteral("Total score"),
        QStringLiteral("Each value stands beside its code; the first letter of the code names the phase: "
                       "P pre-rest, F fast twitch, S slow twitch, E endurance, A post-rest."),
        QStringLiteral("The last column is the phase's score (PS, FS, SS, ES, AS); the total score TS is the "
                       "result of the assessment, also shown in the report list."),
        QStringLiteral("Part 3 shows the EMG of the whole assessment: pelvic floor above, abdominal below, "
                       "with the five phases marked along the time axis."),
        QStringLiteral(
            "Part 4 gives the recommendation; the examining and the reviewing doctor sign below it.")};
}

DescriptionTexts chineseTexts() {
    return {
        QStringLiteral("如何阅读打印的报告"),
        QStringLiteral("报告为一页 A4 纸，分为四部分，编号与报告上相同："),
        {QStringLiteral("一、基本信息"), QStringLiteral("二、评估结果"), QStringLiteral("三、肌电曲线"),
         QStringLiteral("四、评估建议")},
        QStringLiteral("评估阶段"),
        QStringLiteral("指标（代码与数值）"),
        QStringLiteral("得分"),
        {QStringLiteral("前静息"), QStringLiteral("快肌"), QStringLiteral("慢肌"), QStringLiteral("耐力"),
         QStringLiteral("后静息")},
        QStringLiteral("总分"),
        QStringLiteral(
            "每个数值写在它的代码旁边；代码的第一个字母表示阶段：P 前静息，F 快肌，S 慢肌，E 耐力，A "
            "后静息。"),
        QStringLiteral(
            "最后一列是该阶段的得分（PS、FS、SS、ES、AS）；总分 TS 是本次评估的结果，也显示在报告列表中。"),
        QStringLiteral("第三部分是整个评估的肌电曲线：上为盆底肌，下为腹肌，时间轴下标出五个阶段。"),
        QStringLiteral("第四部分是评估建议，下方由检查医生和审核医生签字。")};
}

QFont textFont(bool chinese, int pixelSize, bool bold = false) {
    QFont font = sans(pixelSize, bold);
    if (chinese) {
        font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei"),
                          QStringLiteral("DejaVu Sans")});
    }
    return font;
}

// The report page in small on the left, its parts numbered; the score table as printed on the
// right, with the codes the report shows beside the phase names.
QImage description(bool chinese) {
    const DescriptionTexts t = chinese ? chineseTexts() : englishTexts();
    const char* codes[5][3] = {{"PA", "PD", nullptr},
                               {"FM", "FU", "FR"},
                               {"SA", "SD", nullptr},
                               {"EA", "ED", nullptr},
                               {"AA", "AD", nullptr}};
    const char* scoreCodes[5] = {"PS", "FS", "SS", "ES", "AS"};
    QImage image(1200, 1000, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    p.fillRect(QRect(0, 0, image.width(), 90), kBlue);
    p.setPen(Qt::white);
    p.setFont(textFont(chinese, 38, true));
    p.drawText(QRect(0, 0, image.width(), 90), Qt::AlignCenter, t.title);
    p.setPen(kDeepBlue);
    p.setFont(textFont(chinese, 21));
    p.drawText(QRect(40, 100, 1120, 40), Qt::AlignLeft | Qt::AlignVCenter, t.intro);

    // The page in small: four numbered parts.
    const QRect sheet(40, 150, 300, 424);
    p.setPen(QPen(kDeepBlue, 2));
    p.setBrush(Qt::white);
    p.drawRect(sheet);
    const int partTops[4] = {175, 255, 375, 500};
    const int partHeights[4] = {60, 100, 105, 50};
    for (int i = 0; i < 4; ++i) {
        const QRect part(sheet.left() + 14, partTops[i], sheet.width() - 28, partHeights[i]);
        p.setPen(Qt::NoPen);
        p.setBrush(kPale);
        p.drawRect(part);
        p.setPen(kDeepBlue);
        p.setFont(textFont(chinese, 16, true));
        p.drawText(part.adjusted(8, 4, -8, -4), Qt::AlignLeft | Qt::AlignTop, t.sections[i]);
        if (i == 1) {
            p.setPen(QPen(kBlue, 1));
            for (int row = 0; row < 4; ++row) {
                p.drawLine(part.left() + 8, part.top() + 36 + row * 15, part.right() - 8,
                           part.top() + 36 + row * 15);
            }
        } else if (i == 2) {
            p.setPen(QPen(kDeepBlue, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawPath(emgTrace(QRectF(part.left() + 8, part.top() + 30, part.width() - 16, 34), 6, 0.7));
            p.drawPath(emgTrace(QRectF(part.left() + 8, part.top() + 66, part.width() - 16, 30), 6, 2.1));
        }
    }

    // The score table as printed.
    const int left = 380;
    const int top = 150;
    const int widths[6] = {180, 150, 150, 150, 110, 0};
    const int rowHeight = 46;
    p.setFont(textFont(chinese, 19, true));
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRect(QRect(left, top, 740, rowHeight));
    p.setPen(Qt::white);
    p.drawText(QRect(left, top, widths[0], rowHeight), Qt::AlignCenter, t.phaseHeading);
    p.drawText(QRect(left + widths[0], top, 450, rowHeight), Qt::AlignCenter, t.valuesHeading);
    p.drawText(QRect(left + widths[0] + 450, top, widths[4], rowHeight), Qt::AlignCenter, t.scoreHeading);
    for (int r = 0; r < 5; ++r) {
        const int y = top + (r + 1) * rowHeight;
        p.setPen(QPen(kLightBlue, 1));
        p.setBrush(r % 2 == 0 ? kPale : QColor(Qt::white));
        p.drawRect(QRect(left, y, 740, rowHeight));
        p.setPen(kDeepBlue);
        p.setFont(textFont(chinese, 20, true));
        p.drawText(QRect(left, y, widths[0], rowHeight), Qt::AlignCenter, t.phases[r]);
        p.setFont(textFont(chinese, 20));
        int x = left + widths[0];
        for (int c = 0; c < 3; ++c) {
            const QString code = codes[r][c] != nullptr ? QLatin1String(codes[r][c]) : QStringLiteral("—");
            const QString shown = codes[r][c] != nullptr ? code + QStringLiteral("  12.3") : code;
            p.drawText(QRect(x, y, 150, rowHeight), Qt::AlignCenter, shown);
            x += 150;
        }
        p.setFont(textFont(chinese, 22, true));
        p.setPen(kBlue);
        p.drawText(QRect(x, y, widths[4], rowHeight), Qt::AlignCenter,
                   QLatin1String(scoreCodes[r]) + QStringLiteral(" 20"));
    }
    const int totalY = top + 6 * rowHeight;
    p.setPen(Qt::NoPen);
    p.setBrush(kLightBlue);
    p.drawRect(QRect(left, totalY, 740, rowHeight));
    p.setPen(kDeepBlue);
    p.setFont(textFont(chinese, 22, true));
    p.drawText(QRect(left, totalY, widths[0], rowHeight), Qt::AlignCenter, t.total);
    p.drawText(QRect(left + widths[0], totalY, 560, rowHeight), Qt::AlignCenter, QStringLiteral("TS  84.5"));

    // What the codes and the parts mean.
    p.setPen(kDeepBlue);
    p.setFont(textFont(chinese, 22));
    const int noteTop = totalY + rowHeight + 18;
    p.drawText(QRect(left, noteTop, 780, 95), Qt::AlignLeft | Qt::TextWordWrap, t.letters);
    p.drawText(QRect(left, noteTop + 100, 780, 95), Qt::AlignLeft | Qt::TextWordWrap, t.scores);
    p.drawText(QRect(40, 700, 1120, 62), Qt::AlignLeft | Qt::TextWordWrap, t.charts);
    p.setPen(QPen(kDeepBlue, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(emgTrace(QRectF(40, 768, 1120, 70), 9, 1.0));
    p.setPen(QPen(kDeepBlue, 3));
    p.drawLine(40, 848, 1150, 848);
    p.setFont(textFont(chinese, 20, true));
    for (int i = 0; i < 5; ++i) {
        p.drawText(QRect(40 + i * 224, 853, 224, 32), Qt::AlignCenter, t.phases[i]);
    }
    p.setFont(textFont(chinese, 22));
    p.drawText(QRect(40, 905, 1120, 62), Qt::AlignLeft | Qt::TextWordWrap, t.recommendation);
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

// The desktop icon theme's sizes, each drawn at its own size rather than scaled from another.
bool saveThemeIcons(const QDir& out, const QStringList& sizes) {
    for (const QString& text : sizes) {
        bool ok = false;
        const int size = text.toInt(&ok);
        const QString dir = QStringLiteral("%1x%1/apps").arg(size);
        if (!ok || size <= 0 || !out.mkpath(dir)) {
            std::fprintf(stderr, "bad icon size or folder: %s\n", qPrintable(text));
            return false;
        }
        if (!save(icon(size), out.filePath(dir + QStringLiteral("/tavlin.png")), "png")) {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() >= 3 && args.at(1) == QLatin1String("--icons")) {
        return saveThemeIcons(QDir(args.at(2)), args.mid(3)) ? 0 : 1;
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: tavlin_artwork <output dir>\n"
                             "       tavlin_artwork --icons <theme dir> <size>...\n");
        return 2;
    }
    const QDir out(args.at(1));
    if (!QDir().mkpath(out.path())) {
        return 1;
    }
    const bool ok = save(splash(), out.filePath(QStringLiteral("start.png")), "png") &&
                    save(description(false), out.filePath(QStringLiteral("description.png")), "png") &&
                    save(description(true), out.filePath(QStringLiteral("description_zh.png")), "png") &&
                    save(icon(64), out.filePath(QStringLiteral("main.ico")), "ico");
    return ok ? 0 : 1;
}
