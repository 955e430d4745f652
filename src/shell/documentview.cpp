/*
 * Has a report document converted to PDF and shows the pages as labels on one scrolled sheet, with
 * a status panel in their place while that is under way or has failed. openDocument asks the
 * converter; its ready signal leads to showPdf and its failed signal to failOpen, and both compare
 * the answer's path with m_path. showPdf sizes all pages, draws the first and leaves the others to
 * zero timers. clearDocument and a zoom change raise m_generation, which ends the drawing steps
 * still queued under an older number.
 */
#include "shell/documentview.h"

#include "base/i18n.h"
#include "base/log.h"
#include "base/text.h"
#include "report/pdfconvert.h"

#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "shell/popplerqt.h"

#include <algorithm>
#include <cmath>

namespace tavlin {
namespace {

constexpr double kPointsPerInch = 72.0;
constexpr double kZoomStep = 1.15; // per notch of the wheel
constexpr int kPageGap = 12;
constexpr int kBusyBarWidth = 240;

} // namespace

PdfDocumentView::PdfDocumentView(PdfConverter& converter, QWidget* parent)
    : DocumentView(parent), m_converter(converter) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);

    // In place of the pages: what is being done (with a busy bar), or why nothing is shown.
    m_statusPanel = new QWidget(m_stack);
    m_statusPanel->setBackgroundRole(QPalette::Dark);
    m_statusPanel->setAutoFillBackground(true);
    auto* panel = new QVBoxLayout(m_statusPanel);
    m_status = new QLabel(m_statusPanel);
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    m_busy = new QProgressBar(m_statusPanel);
    m_busy->setRange(0, 0); // no end known: the bar only moves
    m_busy->setTextVisible(false);
    m_busy->setFixedWidth(kBusyBarWidth);
    panel->addStretch(1);
    panel->addWidget(m_status);
    panel->addWidget(m_busy, 0, Qt::AlignHCenter);
    panel->addStretch(1);
    m_stack->addWidget(m_statusPanel);

    m_scroll = new QScrollArea(m_stack);
    m_scroll->setAlignment(Qt::AlignHCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_sheet = new QWidget(m_scroll);
    // The pages are placed by hand (layOutPages): the sheet is exactly as large as the pages,
    // so the scroll bars always match the document and the zoom.
    m_scroll->setWidget(m_sheet);
    m_scroll->setWidgetResizable(false);
    // The viewport receives the wheel events, so the filter sits there to take Ctrl and wheel
    // before the area scrolls.
    m_scroll->viewport()->installEventFilter(this);
    m_stack->addWidget(m_scroll);
    setFocusPolicy(Qt::WheelFocus);
    setState(State::Empty);

    connect(&m_converter, &PdfConverter::ready, this, &PdfDocumentView::showPdf);
    connect(&m_converter, &PdfConverter::failed, this, &PdfDocumentView::failOpen);
    // Once the office is up, the text about starting it no longer fits. The state check keeps a
    // late signal from putting the loading panel over a shown document.
    connect(&m_converter, &PdfConverter::officeReady, this, [this] {
        if (m_state == State::MakingPdf) {
            setState(State::MakingPdf, makingPdfText());
        }
    });
}

// Seconds longer while LibreOffice itself is still starting: the operator is told why.
QString PdfDocumentView::makingPdfText() const {
    return m_converter.warm() ? _("正在生成PDF…") : _("正在启动LibreOffice并生成PDF…");
}

// Defined here, where Poppler::Document is a complete type: the header only declares it, and
// unique_ptr needs the full type to delete it.
PdfDocumentView::~PdfDocumentView() = default;

// The one place that changes m_state, so that label, busy bar and visible panel agree with it. A
// call without a text clears the label.
void PdfDocumentView::setState(State state, const QString& text) {
    m_state = state;
    const bool busy = state == State::MakingPdf || state == State::DrawingPages;
    m_status->setText(text);
    m_busy->setVisible(busy);
    m_stack->setCurrentWidget(state == State::Shown ? static_cast<QWidget*>(m_scroll) : m_statusPanel);
    if (busy) {
        m_statusPanel->repaint(); // the page drawing that follows holds the event loop briefly
    }
}

QString PdfDocumentView::statusText() const {
    return m_state == State::Shown ? QString() : m_status->text();
}

// The status panel covers the sheet before its labels are deleted, and the list is cleared because
// qDeleteAll leaves the dangling pointers in it. Resetting m_document matters for the next
// document too: showPdf ignores a PDF while one is held.
void PdfDocumentView::clearDocument() {
    ++m_generation;
    m_path.clear();
    setState(State::Empty);
    qDeleteAll(m_pages);
    m_pages.clear();
    m_sheet->resize(0, 0);
    m_drawn.clear();
    m_document.reset();
}

void PdfDocumentView::openDocument(const QString& path) {
    clearDocument();
    // The converter is asked with this absolute form, and its answers are compared with it as
    // plain strings.
    m_path = QFileInfo(path).absoluteFilePath();
    if (!QFileInfo(m_path).isFile()) {
        setState(State::Missing, fmt(_("找不到报告文件：{0}"), QFileInfo(m_path).fileName()));
        TLOG_WARNING(fmt("Report {0}: document to preview is missing", reportNumberOf(m_path)));
        // The failure is told from the event loop, after openDocument has returned to its caller.
        // If another document was asked for by then, the number differs and the old failure stays
        // untold.
        const quint64 generation = m_generation;
        const QString missing = m_path;
        QTimer::singleShot(0, this, [this, generation, missing] {
            if (generation == m_generation) {
                emit documentFailed(missing, QStringLiteral("document missing"));
            }
        });
        return;
    }
    // The request is made in both cases; a current PDF changes only what the operator reads. The
    // state comes before the request because failOpen drops an answer when nothing is loading.
    if (hasCurrentPdf(m_path)) {
        setState(State::DrawingPages, _("正在绘制页面…"));
    } else {
        setState(State::MakingPdf, makingPdfText());
    }
    m_converter.request(m_path);
}

bool PdfDocumentView::loading() const {
    return m_state == State::MakingPdf || m_state == State::DrawingPages;
}

int PdfDocumentView::pagesDrawn() const {
    return static_cast<int>(std::count(m_drawn.cbegin(), m_drawn.cend(), true));
}

void PdfDocumentView::failOpen(const QString& docx, const QString& error) {
    if (docx != m_path || !loading()) {
        return; // an answer for another document (an earlier preview, or a print)
    }
    // An office that cannot run here fails every report alike: say what the operator can do.
    // clang-format off
    setState(State::Failed, m_converter.officeFails()
        ? _("LibreOffice无法在这台电脑上启动，因此无法预览或打印报告。请关闭本程序后重新打开；如果仍然出现此提示，请联系技术人员并提供当天的日志文件（log文件夹）。")
        : _("无法显示此报告的预览，详情见日志。"));
    // clang-format on
    TLOG_ERROR(fmt("Report {0}: preview failed", reportNumberOf(docx)));
    emit documentFailed(docx, error);
}

void PdfDocumentView::showPdf(const QString& docx, const QString& pdf) {
    // A held document means that the pages are already up, so a repeated answer for the same path
    // does not build them twice.
    if (docx != m_path || m_document) {
        return;
    }
    setState(State::DrawingPages, _("正在绘制页面…"));
    std::unique_ptr<Poppler::Document> document(Poppler::Document::load(pdf));
    // Checked before m_document is set, so a failure leaves no half-open document. The state is
    // DrawingPages by now, as failOpen requires.
    if (!document || document->isLocked() || document->numPages() <= 0) {
        failOpen(docx, QStringLiteral("PDF cannot be read"));
        return;
    }
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    m_document = std::move(document);
    for (int k = 0; k < m_document->numPages(); ++k) {
        auto* page = new QLabel(m_sheet);
        page->setAlignment(Qt::AlignCenter);
        page->setAutoFillBackground(true);
        page->setBackgroundRole(QPalette::Base);
        // A child made after its parent was first shown stays hidden until it is shown itself.
        page->show();
        m_pages << page;
    }
    // Sets the number of flags to the page count as well as clearing them; drawPage writes by page
    // index.
    m_drawn.fill(false, static_cast<int>(m_pages.size()));
    layOutPages();
    drawPage(0);
    setState(State::Shown);
    emit documentShown(docx);
    showZoomHintOnce();
    // The other pages one per turn of the event loop: the window answers in between.
    drawRemainingPages(1, m_generation);
}

// After the first page is on the screen, never over the loading view.
void PdfDocumentView::showZoomHintOnce() {
    if (m_zoomHintShown) {
        return;
    }
    m_zoomHintShown = true;
    auto* hint = new QMessageBox(QMessageBox::Warning, _("提示"),
                                 _("如预览报告过小可按住ctrl并使用鼠标滚轮放大"), QMessageBox::Ok, window());
    hint->setAttribute(Qt::WA_DeleteOnClose);
    hint->setWindowModality(Qt::ApplicationModal);
    hint->show(); // modal as every box, without holding the caller in a nested event loop
}

// At 96 dpi and zoom 1.0 a point is 96 / 72 = 1.33 pixels, so a page 595 points wide becomes 793
// pixels.
double PdfDocumentView::pixelsPerPoint() const {
    return m_zoom * logicalDpiX() / kPointsPerInch;
}

// Every page gets its final size at once, so that the scroll range does not jump while the
// pages are drawn.
void PdfDocumentView::layOutPages() {
    const double scale = pixelsPerPoint();
    QVector<QSize> sizes;
    int width = 0;
    for (int k = 0; k < m_pages.size(); ++k) {
        const std::unique_ptr<Poppler::Page> page(m_document->page(k));
        const QSizeF points = page ? page->pageSizeF() : QSizeF();
        sizes << QSize(static_cast<int>(std::lround(points.width() * scale)),
                       static_cast<int>(std::lround(points.height() * scale)));
        width = std::max(width, sizes.last().width());
    }
    int top = kPageGap;
    for (int k = 0; k < m_pages.size(); ++k) {
        // Narrower pages are centred on the widest: with a width of 800, a page of 600 starts at
        // 12 + 100 = 112.
        m_pages[k]->setGeometry(QRect(QPoint(kPageGap + (width - sizes[k].width()) / 2, top), sizes[k]));
        top += sizes[k].height() + kPageGap;
    }
    // `top` already holds the gap below the last page. Two pages 1000 high start at 12 and 1024,
    // and the sheet is 2036 high.
    m_sheet->resize(width + 2 * kPageGap, top);
}

void PdfDocumentView::drawPage(int index) {
    const std::unique_ptr<Poppler::Page> page(m_document->page(index));
    if (!page) {
        return;
    }
    // On a screen with ratio 2 the page is rendered at twice the resolution, 192 dpi instead of
    // 96. Setting the ratio on the image below makes it fill the label's size rather than double
    // it.
    const double ratio = devicePixelRatioF();
    const double dpi = pixelsPerPoint() * kPointsPerInch * ratio;
    QImage image = page->renderToImage(dpi, dpi);
    if (image.isNull()) {
        TLOG_ERROR(
            fmt("Report {0}: page {1} cannot be drawn", reportNumberOf(m_path), QString::number(index + 1)));
        return;
    }
    image.setDevicePixelRatio(ratio);
    m_pages[index]->setPixmap(QPixmap::fromImage(std::move(image)));
    m_drawn[index] = true;
}

void PdfDocumentView::drawRemainingPages(int from, quint64 generation) {
    if (generation != m_generation || !m_document || from >= m_pages.size()) {
        return;
    }
    QTimer::singleShot(0, this, [this, from, generation] {
        // Checked again because the document or the zoom may have changed between queuing this
        // step and running it.
        if (generation != m_generation || !m_document) {
            return;
        }
        // After a zoom the page in sight is already drawn when the round from page 0 reaches it.
        if (!m_drawn[from]) {
            drawPage(from);
        }
        drawRemainingPages(from + 1, generation);
    });
}

void PdfDocumentView::setZoom(double zoom) {
    const double clamped = std::clamp(zoom, kMinZoom, kMaxZoom);
    // At a limit a further notch clamps to the same value, so nothing is laid out or drawn again.
    if (clamped == m_zoom) {
        return;
    }
    // clearDocument leaves the zoom alone, so the next document opens at it.
    m_zoom = clamped;
    ++m_generation;
    if (!m_document) {
        return;
    }
    // The old pixmaps have the wrong size now, so each page counts as not drawn and gets its new
    // geometry before any drawing.
    m_drawn.fill(false);
    layOutPages();
    // The page in sight first, then the rest.
    drawPage(pageInSight());
    drawRemainingPages(0, m_generation);
}

// The first page whose lower edge is not above the visible top. With pages 1000 high, the first
// ends at 1011: a scroll value of 1011 gives index 0, and 1012 gives index 1.
int PdfDocumentView::pageInSight() const {
    const int top = m_scroll->verticalScrollBar()->value();
    for (int k = 0; k < m_pages.size(); ++k) {
        if (m_pages[k]->geometry().bottom() >= top) {
            return k;
        }
    }
    return 0;
}

bool PdfDocumentView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers().testFlag(Qt::ControlModifier)) {
            // Qt reports 120 per usual wheel notch: 240 is two notches and multiplies the zoom by
            // 1.15² = 1.3225, while -120 divides it by 1.15. Finer devices give fractions of a
            // notch.
            const double notches = wheel->angleDelta().y() / 120.0;
            if (notches != 0.0) {
                setZoom(m_zoom * std::pow(kZoomStep, notches));
            }
            // Taken even without vertical movement, so that the sheet does not scroll while Ctrl
            // is held.
            return true;
        }
    }
    return DocumentView::eventFilter(watched, event);
}

} // namespace tavlin
