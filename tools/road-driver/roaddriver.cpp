// Drives the real, unchanged program through an operator's whole road from inside its own
// process: Qt loads this plugin at start-up (QT_QPA_GENERIC_PLUGINS=tavlinroad), and the road
// finds the program's widgets by their object names, types and clicks as an operator would, and
// answers every message box after checking its text. The texts are looked up through the
// program's own catalog (its translator is installed on the application), so the road works in
// every language the program is set to.
//
// Environment:
//   TAVLIN_ROAD_PATIENT   name of the patient to create (default "Road Patient")
//
// It prints "tavlin-road: road complete" and quits the program through its exit button when
// every step passed; otherwise it prints what failed and ends the program with status 1.

#include "steprunner.h"

#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTableWidget>

namespace tavlin::drive {
namespace {

constexpr int kLoginTimeoutMs = 30000;
constexpr int kDownloadTimeoutMs = 60000;
// The first preview and the print each wait for LibreOffice to make the report's PDF.
constexpr int kPdfTimeoutMs = 240000;

// A text as the program shows it.
QString shown(const char* source) {
    return QCoreApplication::translate("", source);
}

// The password of the first account, as the operator reads it from config.ini.
QString initialPassword() {
    QFile file(QStringLiteral("config.ini"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    static const QRegularExpression line(QStringLiteral("^\\s*InitialPassword\\s*[=:]\\s*(.*?)\\s*$"),
                                         QRegularExpression::MultilineOption |
                                             QRegularExpression::CaseInsensitiveOption);
    return line.match(QString::fromUtf8(file.readAll())).captured(1);
}

QWidget* mainWindow() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QLatin1String("MainDialog") && top->isVisible()) {
            return top;
        }
    }
    return nullptr;
}

// The modal dialog shown now if it is the form `formName`.
QWidget* modalForm(const char* formName) {
    QWidget* modal = QApplication::activeModalWidget();
    return modal != nullptr && modal->objectName() == QLatin1String(formName) ? modal : nullptr;
}

// The first child of `root` made from the class `className` (the program's own classes are not
// known to this plugin, only their names).
QObject* childOfClass(QObject* root, const char* className) {
    const QList<QObject*> children = root->findChildren<QObject*>();
    for (QObject* child : children) {
        if (qstrcmp(child->metaObject()->className(), className) == 0) {
            return child;
        }
    }
    return nullptr;
}

class Road : public StepRunner {
    Q_OBJECT

public:
    Road() : StepRunner(QStringLiteral("tavlin-road")) {
        const QByteArray patient = qgetenv("TAVLIN_ROAD_PATIENT");
        m_patient = patient.isEmpty() ? QStringLiteral("Road Patient") : QString::fromUtf8(patient);
        planLogin();
        start();
    }

public slots:
    void documentShown() { m_previewed = true; }
    void documentFailed(const QString& path, const QString& error) {
        fail(QStringLiteral("the preview of %1 failed: %2").arg(path, error));
    }
    void printed(const QString& path) {
        say(QStringLiteral("printed ") + path);
        m_printed = true;
    }
    void printFailed(const QString& path, const QString& error) {
        fail(QStringLiteral("printing %1 failed: %2").arg(path, error));
    }

private:
    template <typename T> T* widget(const char* name) {
        T* found = m_main ? m_main->findChild<T*>(QLatin1String(name)) : nullptr;
        if (found == nullptr) {
            fail(QStringLiteral("the main window has no %1").arg(QLatin1String(name)));
        }
        return found;
    }

    void planLogin() {
        waitFor(
            QStringLiteral("login dialog"), [] { return modalForm("Dialog") != nullptr; }, kLoginTimeoutMs);
        act(QStringLiteral("log in"), [this] {
            QWidget* login = modalForm("Dialog");
            auto* name = login->findChild<QLineEdit*>(QStringLiteral("lineEdit_Username"));
            auto* password = login->findChild<QLineEdit*>(QStringLiteral("lineEdit_Password"));
            auto* button = login->findChild<QPushButton*>(QStringLiteral("pushButton_Login"));
            const QString secret = initialPassword();
            if (name == nullptr || password == nullptr || button == nullptr || secret.isEmpty()) {
                fail(QStringLiteral("no login form, or no initial password in config.ini"));
                return;
            }
            name->clear();
            QTest::keyClicks(name, QStringLiteral("admin"));
            QTest::keyClicks(password, secret);
            button->click();
        });
        // The first login with the initial password must choose a new one before anything else.
        waitFor(QStringLiteral("password change or main window"), [] {
            QWidget* modal = QApplication::activeModalWidget();
            return modalForm("ForcedPasswordDialog") != nullptr || modal == nullptr || modal == mainWindow();
        });
        act(QStringLiteral("choose a new password"), [] {
            QWidget* change = modalForm("ForcedPasswordDialog");
            if (change == nullptr) {
                return;
            }
            const QString chosen = initialPassword() + QStringLiteral("-road");
            for (const char* field : {"lineEdit_Forced_New", "lineEdit_Forced_Renew"}) {
                if (auto* edit = change->findChild<QLineEdit*>(QLatin1String(field))) {
                    QTest::keyClicks(edit, chosen);
                }
            }
            if (auto* save = change->findChild<QPushButton*>(QStringLiteral("pushButton_Forced_Save"))) {
                save->click();
            }
        });
        waitFor(QStringLiteral("main window"), [] {
            QWidget* top = mainWindow();
            const auto* account =
                top != nullptr ? top->findChild<QLineEdit*>(QStringLiteral("lineEdit_account")) : nullptr;
            // The main window is itself modal: nothing else may be in front of it.
            QWidget* modal = QApplication::activeModalWidget();
            return (modal == nullptr || modal == top) && account != nullptr && !account->text().isEmpty();
        });
        // The rest is planned once the window is there, with its widgets found by name.
        act(QStringLiteral("plan the road"), [this] {
            m_main = mainWindow();
            planRoad();
        });
    }

    void planRoad() {
        static const char* const required[] = {
            "pushButton_Main_New",       "lineEdit_Info_Name",       "lineEdit_Info_Age",
            "dateEdit_Info_CheckDate",   "dateEdit_Info_Deliver",    "qplaintextedit_Info_NoteInfo",
            "pushButton_New_Save",       "pushButton_Main_Report",   "pushButton_Report_Read",
            "pushButton_Report_Preview", "pushButton_Preview_Print", "pushButton_Preview_Quit",
            "pushButton_Report_Delete",  "pushButton_Main_Exit"};
        for (const char* name : required) {
            if (widget<QWidget>(name) == nullptr) {
                return;
            }
        }
        auto* list = widget<QTableWidget>("tableWidget");
        auto* history = widget<QTableWidget>("tableWidget_History");
        QObject* view = childOfClass(m_main, "tavlin::PdfDocumentView");
        QObject* printer = childOfClass(m_main, "tavlin::CupsPrinter");
        if (list == nullptr || history == nullptr || view == nullptr || printer == nullptr) {
            fail(QStringLiteral("the main window lacks its lists, document view or printer"));
            return;
        }
        connect(view, SIGNAL(documentShown(QString)), this, SLOT(documentShown()));
        connect(view, SIGNAL(documentFailed(QString, QString)), this, SLOT(documentFailed(QString, QString)));
        connect(printer, SIGNAL(printed(QString)), this, SLOT(printed(QString)));
        connect(printer, SIGNAL(printFailed(QString, QString)), this, SLOT(printFailed(QString, QString)));

        // A new patient.
        click(widget<QPushButton>("pushButton_Main_New"));
        act(QStringLiteral("fill ") + m_patient, [this] {
            auto* name = widget<QLineEdit>("lineEdit_Info_Name");
            name->setFocus();
            QTest::keyClicks(name, m_patient);
            QTest::keyClicks(widget<QLineEdit>("lineEdit_Info_Age"), QStringLiteral("33"));
            widget<QDateEdit>("dateEdit_Info_CheckDate")->setDate(QDate::currentDate());
            widget<QDateEdit>("dateEdit_Info_Deliver")->setDate(QDate::currentDate().addMonths(-3));
            widget<QPlainTextEdit>("qplaintextedit_Info_NoteInfo")
                ->setPlainText(QStringLiteral("Installed road"));
        });
        click(widget<QPushButton>("pushButton_New_Save"));
        answerBox(shown("保存成功！"));

        // A download from the device, which becomes a report.
        pressRow(list, 1, m_patient);
        menu(widget<QPushButton>("pushButton_Main_Report"), shown("肌电评估"));
        click(widget<QPushButton>("pushButton_Report_Read"));
        waitForBox(QStringLiteral("download"), kDownloadTimeoutMs);
        answerBox(shown("新报告保存成功!"));
        act(QStringLiteral("one report listed"), [this, history] {
            if (history->rowCount() != 1) {
                fail(QStringLiteral("%1 reports listed, not 1").arg(history->rowCount()));
            }
        });

        // Its preview, then printing it.
        pressRow(history, 0, QStringLiteral("1"));
        click(widget<QPushButton>("pushButton_Report_Preview"));
        waitFor(
            QStringLiteral("preview"), [this] { return m_previewed; }, kPdfTimeoutMs);
        answerBox(shown("如预览报告过小可按住ctrl并使用鼠标滚轮放大")); // once the first page is up
        // The print dialog opens on the default printer (the PDF printer); Print takes it.
        click(widget<QPushButton>("pushButton_Preview_Print"));
        waitFor(QStringLiteral("print dialog"), [] {
            const QWidget* modal = QApplication::activeModalWidget();
            return modal != nullptr && modal->inherits("QPrintDialog");
        });
        act(QStringLiteral("print in the dialog"),
            [] { qobject_cast<QDialog*>(QApplication::activeModalWidget())->accept(); });
        // The outcome names the printer: "sent to the printer ...". The page shows it before the
        // printer's signal reaches this driver, so the box comes first.
        waitForBox(QStringLiteral("print outcome"), kPdfTimeoutMs);
        act(QStringLiteral("check print outcome"), [this] {
            QMessageBox* box = shownBox();
            const QString sent = shown("报告已发送到打印机 {0}。").section(QStringLiteral("{0}"), 0, 0);
            if (box == nullptr || !box->text().startsWith(sent)) {
                fail(QStringLiteral("the print outcome says \"%1\"").arg(box ? box->text() : QString()));
                return;
            }
            box->button(QMessageBox::Ok)->click();
        });
        waitFor(QStringLiteral("print"), [this] { return m_printed; });

        // Deleting the report: asked first, then gone from the list.
        click(widget<QPushButton>("pushButton_Preview_Quit"));
        pressRow(history, 0, QStringLiteral("1"));
        click(widget<QPushButton>("pushButton_Report_Delete"));
        waitFor(QStringLiteral("delete confirmation"), [] { return modalForm("Dialog_Tip") != nullptr; });
        act(QStringLiteral("confirm"), [this] {
            auto* ok = modalForm("Dialog_Tip")->findChild<QPushButton*>(QStringLiteral("pushButton_OK"));
            if (ok == nullptr) {
                fail(QStringLiteral("the confirmation has no OK button"));
                return;
            }
            ok->click();
        });
        answerBox(shown("删除报告成功!"));
        act(QStringLiteral("no report listed"), [this, history] {
            if (history->rowCount() != 0) {
                fail(QStringLiteral("%1 reports still listed").arg(history->rowCount()));
                return;
            }
            say(QStringLiteral("road complete"));
        });

        // Quitting as the operator does.
        click(widget<QPushButton>("pushButton_Main_Exit"));
        answerBox(shown("确定要退出吗？"), {}, QMessageBox::Yes);
    }

    QString m_patient;
    QPointer<QWidget> m_main;
    bool m_previewed = false;
    bool m_printed = false;
};

class RoadPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "road.json")

public:
    // Qt owns and deletes what this returns when the application ends.
    QObject* create(const QString& key, const QString& /*options*/) override {
        if (key.compare(QLatin1String("tavlinroad"), Qt::CaseInsensitive) != 0) {
            return nullptr;
        }
        return new Road(); // NOLINT(cppcoreguidelines-owning-memory): owned by Qt's plugin list
    }
};

} // namespace
} // namespace tavlin::drive

#include "roaddriver.moc"
