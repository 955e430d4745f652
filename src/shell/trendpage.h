#pragma once
// The progress page: the assessments of the patient shown on the report page, as a table and as
// a trend chart; a visit opens its report's preview. With it the report page's "make report
// again", the preview page's "save as PDF", and the score exports (one patient, every patient).

#include "device/rawdata.h"
#include "report/myreport.h"
#include "report/trendchart.h"
#include "store/visits.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class QPrinter;
class QPushButton;
class Ui_MainDialog;
class Ui_TrendForm;

namespace tavlin {

class ReportPage;

// Keeps the visit's details report `sn` was made with (see store/visits.h), so that it can be
// made again as it was. A failure is logged; the report stands.
void keepVisit(const QString& sn, const PatientDetails& details);
// The visit's details as a report puts them in.
VisitDetails visitOf(const PatientDetails& details);

// Every patient's reports as CSV, read from the store row by row. Scores not stored yet are read
// back from the reports' documents (and stored). False when the store or the device failed.
bool writeAllScoresCsv(QIODevice& out);

// The chart of a patient's visits, painted at the widget's size; a press on a visit's marker
// emits its index.
class TrendChartView final : public QWidget {
    Q_OBJECT

public:
    explicit TrendChartView(QWidget* parent = nullptr);
    void setVisits(QVector<TrendVisit> visits);
    [[nodiscard]] const QVector<TrendVisit>& visits() const { return m_visits; }
    // The visit whose marker lies within reach of `point`; nothing elsewhere.
    [[nodiscard]] std::optional<int> visitAt(const QPointF& point) const;
    // Where the marker of `visit` is drawn in the first panel with a point for it.
    [[nodiscard]] std::optional<QPointF> markerOf(int visit) const;

signals:
    void visitPressed(int visit);
    void painted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    [[nodiscard]] TrendLayout layout() const;

    QVector<TrendVisit> m_visits;
};

// One row of the page.
struct TrendRow {
    QString sn;
    QString date; // as stored
    QString project;
    QString filepath;
    std::optional<ScoreSet> scores; // nothing: scores unavailable
    bool recording = false;
};

class TrendPage final : public QObject {
    Q_OBJECT

public:
    // Where a file is saved: the dialog of the program, or a stand-in in tests. An empty answer
    // cancels.
    using FileChooser = std::function<QString(QWidget* parent, const QString& caption,
                                              const QString& suggested, const QString& filter)>;

    TrendPage(Ui_MainDialog& form, QWidget& window, ReportPage& report, QObject* parent = nullptr);
    ~TrendPage() override;
    TrendPage(const TrendPage&) = delete;
    TrendPage& operator=(const TrendPage&) = delete;

    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

    [[nodiscard]] int pageIndex() const { return m_index; }
    [[nodiscard]] Ui_TrendForm& trendForm() const { return *m_trend; }
    [[nodiscard]] TrendChartView& chart() const { return *m_chart; }
    [[nodiscard]] const QVector<TrendRow>& rows() const { return m_rows; }
    [[nodiscard]] QPushButton* trendButton() const { return m_trendButton; }
    [[nodiscard]] QPushButton* remakeButton() const { return m_remakeButton; }
    [[nodiscard]] QPushButton* savePdfButton() const { return m_savePdfButton; }

    // The chart on a printer or PDF writer already set up; false when it could not be written.
    bool printTo(QPrinter& printer) const;

public slots:
    void open();               // the page for the patient shown on the report page
    void openVisit(int visit); // its report's preview
    void remakeChosen();       // the chosen report made again from its recording
    void saveReportPdf();      // the previewed report's PDF copied to a chosen file
    void printChart();         // to a printer chosen in the print dialog
    void saveChartPdf();       // to a chosen PDF file
    void exportPatientCsv();   // the patient's rows
    void exportAllCsv();       // every patient's rows
    void updateRemakeButton(); // enabled while the chosen report has a recording

private:
    void setUpPage();
    void setUpButtons();
    void load(const QString& userid);
    void fillTable();
    QString chooseFile(const QString& caption, const QString& suggested, const QString& filter) const;
    void copyPdf(const QString& pdf, const QString& target, const QString& userid);
    std::optional<PatientDetails> chooseRemakeDetails(const QString& sn, const QString& document);

    Ui_MainDialog& m_form;
    QWidget& m_window;
    ReportPage& m_report;
    std::unique_ptr<Ui_TrendForm> m_trend;
    QPointer<QWidget> m_page;
    QPointer<TrendChartView> m_chart;
    QPointer<QPushButton> m_trendButton;
    QPointer<QPushButton> m_remakeButton;
    QPointer<QPushButton> m_savePdfButton;
    int m_index = -1;
    QString m_userid;
    QString m_name; // the patient's name as the page was loaded
    QVector<TrendRow> m_rows;
    FileChooser m_chooseFile;
    // The previewed report's PDF asked for, the file it goes to once made and its patient.
    QString m_pdfWaitedFor;
    QString m_pdfTarget;
    QString m_pdfUserid;
};

} // namespace tavlin
