/*
 * Shows the audit trail to administrators, reports on its chain and exports the entries as CSV. On
 * open the page sets the default filter, verifies the chain and runs query, which reads the filter
 * fields and keeps the result in m_shown. The table and the export both draw on m_shown, so a file
 * holds what the last query found. The two free functions check the chain and word the notice
 * without needing the page.
 */
#include "shell/auditpage.h"

#include "base/clock.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/text.h"
#include "shell/appearance.h"
#include "shell/pagemessages.h"
#include "shell/session.h"
#include "ui_auditlog.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QSaveFile>
#include <QTabWidget>

namespace tavlin {
namespace {

// Days that open goes back from today: on 31 March the range starts at 1 March.
constexpr int kDefaultDays = 30;

} // namespace

AuditChainCheck checkAuditTrail() {
    AuditChainCheck check = verifyAuditChain();
    // read is tested first, so a lookup that failed is logged as not checked and never as a broken
    // chain.
    if (!check.read) {
        TLOG_ERROR(QStringLiteral("Audit trail chain not checked: the lookup failed"));
    } else if (!check.intact) {
        TLOG_ERROR(fmt("Audit trail chain broken at entry {0}: {1}", QString::number(check.brokenAt),
                       check.problem));
    }
    return check;
}

// Gives at most two lines, one on the chain's state and one on entries outside it. Not intact with
// brokenAt 57 and startsAfter 40 gives both; an intact chain with startsAfter 0 gives an empty
// text, which showChain takes as nothing to show.
QString auditChainNotice(const AuditChainCheck& check) {
    QStringList lines;
    if (!check.read) {
        lines << _("无法校验操作记录。");
    } else if (!check.intact && check.brokenAt == 0) {
        // A brokenAt of 0 stands for the start of the chain, so this text names no entry and no
        // time.
        lines << _("操作记录的校验链起点已被破坏：有记录曾在程序之外被删除或修改。");
    } else if (!check.intact) {
        lines << fmt(
            _("操作记录的校验链在第 {0} 条记录（{1}）处断开：有记录曾在程序之外被删除、修改或添加。"),
            QString::number(check.brokenAt), check.brokenStamp);
    }
    // Independent of the state above: an intact chain still gets this line when its first entries
    // are not covered.
    if (check.read && check.startsAfter > 0) {
        lines << fmt(_("第 {0} 条及之前的记录由旧版本写入，不在校验链内。"),
                     QString::number(check.startsAfter));
    }
    return lines.join(QLatin1Char('\n'));
}

AuditPage::AuditPage(QTabWidget& tabs, QWidget& window, Clock& clock, QObject* parent)
    : QObject(parent), m_form(std::make_unique<Ui_AuditPage>()), m_tabs(tabs), m_window(window),
      m_clock(clock) {
    auto* page = new QWidget(&tabs);
    m_form->setupUi(page);
    useFontThroughout(*page, window.font());
    m_index = tabs.addTab(page, QString());
    // Stays hidden until showChain has a notice to put in it.
    m_form->label_Audit_Chain->hide();
    // Fixes how the two date fields write their dates, whatever locale the system uses.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    m_form->dateEdit_Audit_From->setLocale(english);
    m_form->dateEdit_Audit_To->setLocale(english);
    QTableWidget* table = m_form->tableWidget_Audit;
    // The count, the labels below and the cells built in query must agree in number and order.
    table->setColumnCount(7);
    table->setHorizontalHeaderLabels(
        {_("时间"), _("用户名"), _("工作站"), _("操作"), _("病人编号"), _("报告编号"), _("说明")});
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    connect(m_form->pushButton_Audit_Query, &QPushButton::clicked, this, &AuditPage::query);
    connect(m_form->pushButton_Audit_Export, &QPushButton::clicked, this, &AuditPage::exportCsv);
    connect(m_form->pushButton_Audit_Quit, &QPushButton::clicked, this, &AuditPage::quit);
}

// Placed here because deleting the form needs the complete Ui_AuditPage, which the header only
// declares.
AuditPage::~AuditPage() = default;

bool AuditPage::open() {
    if (!currentSession().administrator()) {
        warn(&m_window, _("只有管理员可以查看操作记录！"));
        return false;
    }
    const QDate today = m_clock.now().date();
    m_form->dateEdit_Audit_From->setDate(today.addDays(-kDefaultDays));
    m_form->dateEdit_Audit_To->setDate(today);
    m_form->lineEdit_Audit_Account->clear();
    m_form->lineEdit_Audit_Patient->clear();
    m_tabs.setCurrentIndex(m_index);
    // The chain is verified once per opening; a repeated query leaves the notice as it is.
    showChain(checkAuditTrail());
    // Must come after the fields are set above, since query takes its filter from them.
    query();
    return true;
}

void AuditPage::showChain(const AuditChainCheck& check) {
    const QString notice = auditChainNotice(check);
    m_form->label_Audit_Chain->setText(notice);
    m_form->label_Audit_Chain->setVisible(!notice.isEmpty());
}

void AuditPage::query() {
    if (!currentSession().administrator()) {
        return;
    }
    const AuditFilter filter{m_form->dateEdit_Audit_From->date(), m_form->dateEdit_Audit_To->date(),
                             m_form->lineEdit_Audit_Account->text().trimmed(),
                             m_form->lineEdit_Audit_Patient->text().trimmed()};
    QTableWidget* table = m_form->tableWidget_Audit;
    table->setRowCount(0);
    // Emptied together with the table before the lookup, so after a failure an export cannot write
    // entries that are no longer shown.
    m_shown.clear();
    const std::optional<QVector<AuditEntry>> entries = readAudit(filter);
    if (!entries) {
        warn(&m_window, _("数据库访问异常！"));
        return;
    }
    m_shown = *entries;
    table->setRowCount(int(m_shown.size()));
    for (int row = 0; row < m_shown.size(); ++row) {
        const AuditEntry& e = m_shown[row];
        const QStringList cells{e.stamp, e.account, e.workstation, e.action, e.userid, e.sn, e.detail};
        for (int column = 0; column < cells.size(); ++column) {
            table->setItem(row, column, new QTableWidgetItem(cells[column]));
        }
    }
}

bool AuditPage::exportTo(const QString& path) {
    if (!currentSession().administrator()) {
        return false;
    }
    QSaveFile file(path);
    // Filter fields edited since the last query have no effect on the file.
    const QByteArray bytes = auditCsv(m_shown);
    // The steps run in order and stop at the first failure. QSaveFile writes to a temporary file
    // and replaces the target only in commit, so a short write leaves an existing file at the path
    // as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        TLOG_ERROR(fmt("Audit export to {0} failed: {1}", path, file.errorString()));
        warn(&m_window, _("导出失败！"));
        return false;
    }
    // Recorded only after commit has succeeded, with the number of entries and not the path.
    audit(Action::AuditExported, {}, {}, QStringLiteral("%1 entries").arg(m_shown.size()));
    inform(&m_window, _("导出成功！"));
    return true;
}

void AuditPage::exportCsv() {
    if (!currentSession().administrator()) {
        return;
    }
    const QString path = QFileDialog::getSaveFileName(&m_window, _("导出CSV"), QStringLiteral("audit.csv"),
                                                      QStringLiteral("CSV (*.csv)"));
    // A cancelled dialog gives an empty path, and nothing is written or reported.
    if (!path.isEmpty()) {
        exportTo(path);
    }
}

} // namespace tavlin
