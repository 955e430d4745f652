#include "shell/documentview.h"

#include "base/i18n.h"
#include "base/log.h"
#include "base/text.h"
#include "report/pdfconvert.h"

#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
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

} // namespace

PdfDocumentView::PdfDocumentView(PdfConverter& converter, QWidget* parent)
    : DocumentView(parent), m_converter(converter) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_status = new QLabel(_("正在生成预览，请稍候…"), this);
    m_status->setAlignment(Qt::AlignCenter);
    m_status->hide();
    layout->addWidget(m_status);

    m_scroll = new QScrollArea(this);
    m_scroll->setAlignment(Qt::AlignHCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_sheet = new QWidget(m_scroll);
    // The pages are placed by hand (layOutPages): the sheet is exactly as large as the pages,
    // so the scroll bars always match the document and the zoom.
    m_scroll->setWidget(m_sheet);
    m_scroll->setWidgetResizable(false);
    m_scroll->viewport()->installEventFilter(this);
    layout->addWidget(m_scroll, 1);
    setFocusPolicy(Qt::WheelFocus);

    connect(&m_converter, &PdfConverter::ready, this, &PdfDocumentView::showPdf);
    connect(&m_converter, &PdfConverter::failed, this, &PdfDocumentView::failOpen);
}

PdfDocumentView::~PdfDocumentView() = default;

void PdfDocumentView::clearDocument() {
    ++m_generation;
    m_path.clear();
    m_status->hide();
    qDeleteAll(m_pages);
    m_pages.clear();
    m_sheet->resize(0, 0);
    m_drawn.clear();
    m_document.reset();
}

void PdfDocumentView::openDocument(const QString& path) {
    clearDocument();
    m_path = QFileInfo(path).absoluteFilePath();
    m_status->show();
    m_converter.request(m_path);
}

bool PdfDocumentView::loading() const {
    return m_status->isVisibleTo(this);
}

int PdfDocumentView::pagesDrawn() const {
    return static_cast<int>(std::count(m_drawn.cbegin(), m_drawn.cend(), true));
}

void PdfDocumentView::failOpen(const QString& docx, const QString& error) {
    if (docx != m_path) {
        return; // an answer for another document (an earlier preview, or a print)
    }
    m_status->hide();
    TLOG_ERROR(fmt("Preview of {0} failed", docx));
    emit documentFailed(docx, error);
}

void PdfDocumentView::showPdf(const QString& docx, const QString& pdf) {
    if (docx != m_path || m_document) {
        return;
    }
    std::unique_ptr<Poppler::Document> document(Poppler::Document::load(pdf));
    if (!document || document->isLocked() || document->numPages() <= 0) {
        failOpen(docx, fmt("PDF {0} cannot be read", pdf));
        return;
    }
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    m_document = std::move(document);
    m_status->hide();
    for (int k = 0; k < m_document->numPages(); ++k) {
        auto* page = new QLabel(m_sheet);
        page->setAlignment(Qt::AlignCenter);
        page->setAutoFillBackground(true);
        page->setBackgroundRole(QPalette::Base);
        page->show();
        m_pages << page;
    }
    m_drawn.fill(false, static_cast<int>(m_pages.size()));
    layOutPages();
    drawPage(0);
    emit documentShown(docx);
    // The other pages one per turn of the event loop: the window answers in between.
    drawRemainingPages(1, m_generation);
}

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
        m_pages[k]->setGeometry(QRect(QPoint(kPageGap + (width - sizes[k].width()) / 2, top), sizes[k]));
        top += sizes[k].height() + kPageGap;
    }
    m_sheet->resize(width + 2 * kPageGap, top);
}

void PdfDocumentView::drawPage(int index) {
    const std::unique_ptr<Poppler::Page> page(m_document->page(index));
    if (!page) {
        return;
    }
    const double ratio = devicePixelRatioF();
    const double dpi = pixelsPerPoint() * kPointsPerInch * ratio;
    QImage image = page->renderToImage(dpi, dpi);
    if (image.isNull()) {
        TLOG_ERROR(fmt("Page {0} of {1} cannot be drawn", QString::number(index + 1), m_path));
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
        if (generation != m_generation || !m_document) {
            return;
        }
        if (!m_drawn[from]) {
            drawPage(from);
        }
        drawRemainingPages(from + 1, generation);
    });
}

void PdfDocumentView::setZoom(double zoom) {
    const double clamped = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (clamped == m_zoom) {
        return;
    }
    m_zoom = clamped;
    ++m_generation;
    if (!m_document) {
        return;
    }
    m_drawn.fill(false);
    layOutPages();
    // The page in sight first, then the rest.
    drawPage(pageInSight());
    drawRemainingPages(0, m_generation);
}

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
            const double notches = wheel->angleDelta().y() / 120.0;
            if (notches != 0.0) {
                setZoom(m_zoom * std::pow(kZoomStep, notches));
            }
            return true;
        }
    }
    return DocumentView::eventFilter(watched, event);
}

} // namespace tavlin
