// The preview's document view offscreen, with the real converter and LibreOffice: what it says
// while a report is converted and drawn, a missing or unconvertible document, and the zoom hint
// that comes once, after the first page and never over the loading view.

#include "base/i18n.h"
#include "base/text.h"
#include "logcapture.h"
#include "report/pdfconvert.h"
#include "shell/documentview.h"
#include "workingdir.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QScrollArea>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace tavlin;
using namespace tavlin::test;

namespace {

constexpr int kConversionMs = 120000;
const QString kTemplate = QStringLiteral(TAVLIN_APP_DIR "/TAVLINTemplate.docx");

// Zoom hints on the screen now.
QList<QMessageBox*> hintsShown() {
    QList<QMessageBox*> hints;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box != nullptr && box->isVisible() &&
            box->text() == _("如预览报告过小可按住ctrl并使用鼠标滚轮放大")) {
            hints << box;
        }
    }
    return hints;
}

bool busyBarShown(const PdfDocumentView& view) {
    const auto* bar = view.findChild<QProgressBar*>();
    return bar != nullptr && bar->isVisible();
}

} // namespace

class DocumentViewTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<PdfConverter> m_converter;
    PdfDocumentView* m_view = nullptr;

    QString reportDocument(const QString& name) {
        const QString path = m_dir.filePath(QStringLiteral("reports/") + name);
        QDir().mkpath(QFileInfo(path).path());
        return QFile::copy(kTemplate, path) ? path : QString();
    }

    void makeView(const QString& program = defaultOfficeProgram()) {
        m_window = std::make_unique<QWidget>();
        m_converter = std::make_unique<PdfConverter>(program);
        m_view = new PdfDocumentView(*m_converter, m_window.get());
        auto* layout = new QVBoxLayout(m_window.get());
        layout->addWidget(m_view);
        m_window->resize(900, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    static void closeHints() {
        for (QMessageBox* box : hintsShown()) {
            box->done(QMessageBox::Ok);
        }
    }

private slots:
    void initTestCase() {
        useProgramCatalogs();
        QVERIFY2(QFileInfo::exists(kTemplate), "the template is zipped by the build");
        if (defaultOfficeProgram().isEmpty()) {
            QSKIP("LibreOffice is not installed");
        }
    }

    void cleanup() {
        closeHints();
        m_window.reset();
        m_converter.reset();
    }

    // While the PDF is made the view says so over a moving bar (and that LibreOffice is still
    // starting, before it answers), with no hint over it; then the first page replaces it, and
    // the hint follows once. A report converted by the warm office, and one whose PDF is cached,
    // show without another hint.
    void loadingThenPagesThenOneHint() {
        makeView();
        const QString docx = reportDocument(QStringLiteral("20240101120000-Alice Li.docx"));
        QSignalSpy shown(m_view, &DocumentView::documentShown);
        m_view->openDocument(docx);
        QCOMPARE(m_view->state(), PdfDocumentView::State::MakingPdf);
        QVERIFY(m_view->loading());
        QCOMPARE(m_view->statusText(), _("正在启动LibreOffice并生成PDF…"));
        QVERIFY(m_view->findChild<QLabel*>()->isVisible());
        QVERIFY(busyBarShown(*m_view));
        QVERIFY(!m_view->scrollArea()->isVisible());
        QTest::qWait(300); // the window answers meanwhile, and no hint covers the loading view
        QCOMPARE(m_view->state(), PdfDocumentView::State::MakingPdf);
        QVERIFY(hintsShown().isEmpty());

        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, kConversionMs);
        QCOMPARE(m_view->state(), PdfDocumentView::State::Shown);
        QVERIFY(!m_view->loading());
        QVERIFY(m_view->scrollArea()->isVisible());
        QVERIFY(!busyBarShown(*m_view));
        QVERIFY(m_view->pagesDrawn() >= 1);
        QTRY_COMPARE(hintsShown().size(), 1);
        closeHints();

        const QString other = reportDocument(QStringLiteral("20240102130000-Bea.docx"));
        m_view->clearDocument();
        m_view->openDocument(other);
        QCOMPARE(m_view->state(), PdfDocumentView::State::MakingPdf);
        QCOMPARE(m_view->statusText(), _("正在生成PDF…"));
        QVERIFY(busyBarShown(*m_view));
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, kConversionMs);

        m_view->clearDocument();
        m_view->openDocument(docx);
        QCOMPARE(m_view->state(), PdfDocumentView::State::DrawingPages);
        QCOMPARE(m_view->statusText(), _("正在绘制页面…"));
        QTRY_COMPARE(shown.size(), 3);
        QTest::qWait(100);
        QVERIFY(hintsShown().isEmpty());
    }

    // A document that is not there says so at once, with its file name, and stops loading.
    void missingDocumentSaysSo() {
        makeView();
        QSignalSpy failed(m_view, &DocumentView::documentFailed);
        const QString docx = m_dir.filePath(QStringLiteral("reports/20240105101010-Gone.docx"));
        m_view->openDocument(docx);
        QCOMPARE(m_view->state(), PdfDocumentView::State::Missing);
        QCOMPARE(m_view->statusText(),
                 fmt(_("找不到报告文件：{0}"), QStringLiteral("20240105101010-Gone.docx")));
        QVERIFY(m_view->findChild<QLabel*>()->isVisible());
        QVERIFY(!busyBarShown(*m_view));
        QVERIFY(!m_view->loading());
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), docx);
        QVERIFY(hintsShown().isEmpty());
    }

    // An office that cannot start here leaves, in place of the pages, a message saying what the
    // operator can do, not a grey area; the log has the cause.
    void failedOfficeSaysWhatToDo() {
        LogCapture log;
        makeView(QStringLiteral("/bin/false"));
        QSignalSpy failed(m_view, &DocumentView::documentFailed);
        m_view->openDocument(reportDocument(QStringLiteral("20240106111111-Bea.docx")));
        QVERIFY(m_view->loading());
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, kConversionMs);
        QCOMPARE(m_view->state(), PdfDocumentView::State::Failed);
        QCOMPARE(m_view->statusText(),
                 _("LibreOffice无法在这台电脑上启动，因此无法预览或打印报告。请关闭本程序后重新打开；"
                   "如果仍然出现此提示，请联系技术人员并提供当天的日志文件（log文件夹）。"));
        QVERIFY2(!log.lines().filter(QStringLiteral("office ended at start (exit 1)")).isEmpty(),
                 qPrintable(log.lines().join(QLatin1Char('\n'))));
        QVERIFY2(
            !log.lines().filter(QStringLiteral("20240106111111: conversion to PDF failed: exit 1")).isEmpty(),
            qPrintable(log.lines().join(QLatin1Char('\n'))));
        QVERIFY(!busyBarShown(*m_view));
        QCOMPARE(m_view->pageCount(), 0);
        QVERIFY(hintsShown().isEmpty());
    }
};

QTEST_MAIN(DocumentViewTest)
#include "test_documentview.moc"
