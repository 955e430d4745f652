#pragma once
// The document view of the preview page: shows a report document given by its path inside the
// page, replaces it with the next one, and enlarges it with Ctrl and the mouse wheel.
// On Windows the same interface is meant to host Word's document control; here the document
// becomes a PDF (LibreOffice, cached beside it) whose pages poppler draws. While a document is
// prepared the view says what it is doing; a missing or failed document says so in its place;
// once the first document of the view is on the screen, the zoom hint is shown (once).

#include <QPointer>
#include <QString>
#include <QVector>
#include <QWidget>

#include <memory>

class QLabel;
class QProgressBar;
class QScrollArea;
class QStackedWidget;

namespace Poppler {
class Document;
}

namespace tavlin {

class PdfConverter;

class DocumentView : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    // Drops the document shown; the view is empty afterwards.
    virtual void clearDocument() = 0;
    // Shows the document at `path` in place of the one shown. May finish later: the window
    // keeps answering meanwhile, and `documentShown` or `documentFailed` follows.
    virtual void openDocument(const QString& path) = 0;
    // The path last asked for; empty after clearDocument.
    [[nodiscard]] virtual QString documentPath() const = 0;

signals:
    // The first page of `path` is on the screen.
    void documentShown(const QString& path);
    void documentFailed(const QString& path, const QString& error);
};

class PdfDocumentView final : public DocumentView {
    Q_OBJECT

public:
    // What the view shows: nothing, a document being prepared, the document, or why not.
    enum class State { Empty, MakingPdf, DrawingPages, Shown, Missing, Failed };

    static constexpr double kMinZoom = 0.25;
    static constexpr double kMaxZoom = 4.0;

    explicit PdfDocumentView(PdfConverter& converter, QWidget* parent = nullptr);
    ~PdfDocumentView() override;
    PdfDocumentView(const PdfDocumentView&) = delete;
    PdfDocumentView& operator=(const PdfDocumentView&) = delete;

    void clearDocument() override;
    void openDocument(const QString& path) override;
    [[nodiscard]] QString documentPath() const override { return m_path; }

    // 1.0 draws a page at its printed size on the screen.
    [[nodiscard]] double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    // Pages of the document shown, and how many of them are drawn so far.
    [[nodiscard]] int pageCount() const { return static_cast<int>(m_pages.size()); }
    [[nodiscard]] int pagesDrawn() const;
    // Whether a document is being prepared (the busy indicator is shown).
    [[nodiscard]] bool loading() const;
    [[nodiscard]] State state() const { return m_state; }
    // The text shown in place of the pages (what is being done, or why nothing is shown).
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QScrollArea* scrollArea() const { return m_scroll; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setState(State state, const QString& text = QString());
    [[nodiscard]] QString makingPdfText() const;
    void showZoomHintOnce();
    void showPdf(const QString& docx, const QString& pdf);
    void failOpen(const QString& docx, const QString& error);
    void layOutPages();
    void drawPage(int index);
    void drawRemainingPages(int from, quint64 generation);
    [[nodiscard]] double pixelsPerPoint() const;
    [[nodiscard]] int pageInSight() const;

    PdfConverter& m_converter;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_statusPanel = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_busy = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_sheet = nullptr;
    std::unique_ptr<Poppler::Document> m_document;
    QVector<QLabel*> m_pages;
    QVector<bool> m_drawn;
    QString m_path;
    double m_zoom = 1.0;
    State m_state = State::Empty;
    bool m_zoomHintShown = false; // the view lives as long as the program: once per run
    // Counts documents and zoom steps, so that page drawing left over from an earlier one stops.
    quint64 m_generation = 0;
};

} // namespace tavlin
