// One workstation for the two-workstation test: the real main window on the working directory
// it is started in (config.ini names the server and the device's terminal), driven by one
// command per line on standard input. Each command is answered by one line
// "reply <what it found>\t<boxes shown, separated by \t>"; every message box is answered OK.
//
//   new NAME AGE        the new-patient page, saved; replies the ids of the list
//   download USERID     a download from the device for the patient; replies the report numbers
//   history USERID      the report numbers of the patient
//   preview USERID SN   the preview of a report; replies the document shown and whether it exists
//   delete USERID SN    asks (answered OK) and deletes the report; replies the report numbers
//   quit

#include "device/myserial.h"
#include "mainwindowfixture.h"
#include "modalboxes.h"
#include "shell/documentview.h"
#include "shell/printer.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTableWidget>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

using namespace tavlin;
using namespace tavlin::test;

namespace {

// The configured terminal only: the machine's own serial ports are never probed.
class ConfiguredPortOnly final : public PortBackend {
public:
    QStringList listPorts() override { return {}; }
    std::unique_ptr<SerialPort> open(const QString& name, qint32 bps, int timeoutMs) override {
        return m_real->open(name, bps, timeoutMs);
    }

private:
    std::unique_ptr<PortBackend> m_real = makeQtSerialBackend();
};

class RecordingView final : public DocumentView {
public:
    using DocumentView::DocumentView;
    void clearDocument() override { m_path.clear(); }
    void openDocument(const QString& path) override { m_path = path; }
    [[nodiscard]] QString documentPath() const override { return m_path; }

private:
    QString m_path;
};

class NoPrinter final : public DocumentPrinter {
public:
    void print(const QString& /*path*/, const PrintOrder& /*order*/) override {}
};

class Driver {
public:
    Driver() {
        ShellParts parts;
        parts.makeDownloadWorker = [](QObject* parent) {
            return new ComThread([] { return std::make_unique<ConfiguredPortOnly>(); }, parent);
        };
        parts.officeProgram = QString();
        parts.makeDocumentView = [](PdfConverter&, QWidget* parent) { return new RecordingView(parent); };
        parts.makePrinter = [](PdfConverter&) { return new NoPrinter; };
        m_w = openMainWindow(parts);
        m_w->btnQuery();
    }

    // False at "quit".
    bool run(const QString& line) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString command = words.value(0);
        QString found;
        if (command == QLatin1String("quit")) {
            return false;
        }
        if (command == QLatin1String("new") && words.size() == 3) {
            m_w->btnNewUser();
            m_w->form().lineEdit_Info_Name->setText(words[1]);
            m_w->form().lineEdit_Info_Age->setText(words[2]);
            m_w->btnUserInfoNewSave();
            found = patientIds();
        } else if (command == QLatin1String("download") && words.size() == 2) {
            openReports(words[1]);
            m_w->btnReadNewReport();
            // Answered once the result is handled, from the main loop: no loop nested in the
            // reading of the input.
            auto* poll = new QTimer(m_w.get());
            QObject::connect(poll, &QTimer::timeout, m_w.get(), [this, poll] {
                if (!m_w->reportPage().downloading()) {
                    poll->deleteLater();
                    answer(reportNumbers());
                }
            });
            poll->start(50);
            return true;
        } else if (command == QLatin1String("history") && words.size() == 2) {
            openReports(words[1]);
            found = reportNumbers();
        } else if (command == QLatin1String("preview") && words.size() == 3) {
            openReports(words[1]);
            choose(words[2]);
            m_w->btnPreviewReport();
            const QString shown = m_w->reportPage().view().documentPath();
            found =
                shown + (QFileInfo::exists(shown) ? QStringLiteral(" exists") : QStringLiteral(" missing"));
        } else if (command == QLatin1String("delete") && words.size() == 3) {
            openReports(words[1]);
            choose(words[2]);
            m_w->btnDeleteReport();
            found = reportNumbers();
        } else {
            found = QStringLiteral("unknown command");
        }
        answer(found);
        return true;
    }

private:
    void answer(const QString& found) {
        const QStringList reply = QStringList{found} + describeAll();
        std::cout << "reply " << reply.join(QLatin1Char('\t')).toStdString() << std::endl;
    }

    QStringList describeAll() {
        QStringList shown;
        for (const Box& box : m_boxes.take()) {
            shown << describe(box).replace(QLatin1Char('\n'), QLatin1Char(' '));
        }
        return shown;
    }

    void openReports(const QString& userid) {
        m_w->patientPages().current().set(userid);
        m_w->btnReportWin();
    }

    void choose(const QString& sn) {
        const QTableWidget* list = m_w->form().tableWidget_History;
        for (int row = 0; row < list->rowCount(); ++row) {
            if (list->item(row, 1) != nullptr && list->item(row, 1)->text() == sn) {
                m_w->clkHistoryTableClieked(row, 1);
            }
        }
    }

    QString patientIds() const {
        QStringList ids;
        const QTableWidget* list = m_w->form().tableWidget;
        for (int row = 0; row < list->rowCount(); ++row) {
            ids << list->item(row, 0)->text();
        }
        return ids.join(QLatin1Char(','));
    }

    QString reportNumbers() const {
        QStringList sns;
        const QTableWidget* list = m_w->form().tableWidget_History;
        for (int row = 0; row < list->rowCount(); ++row) {
            sns << list->item(row, 1)->text();
        }
        return sns.join(QLatin1Char(','));
    }

    std::unique_ptr<m_window> m_w;
    ModalAnswerer m_boxes;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    useProgramCatalogs();
    Driver driver;
    std::cout << "ready" << std::endl;
    // Lines are read on a thread of their own and run on the main thread, one at a time.
    std::thread reader([&app, &driver] {
        std::string line;
        bool more = true;
        while (more && std::getline(std::cin, line)) {
            const QString command = QString::fromStdString(line).trimmed();
            QMetaObject::invokeMethod(
                &app, [&driver, command, &more] { more = driver.run(command); },
                Qt::BlockingQueuedConnection);
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    const int status = QApplication::exec();
    reader.join();
    closeDB();
    return status;
}
