/*
 * Lists deleted entries in a tab of its own and restores the selected one. Filling the table tags
 * its cells with the entry's id; restoring reads that id back, hands it to the store, refills the
 * table whatever the outcome, and on success writes the audit record before emitting restored().
 */
#include "shell/trashpage.h"

#include "base/i18n.h"
#include "base/log.h"
#include "base/text.h"
#include "shell/appearance.h"
#include "shell/pagemessages.h"
#include "store/audit.h"
#include "store/trash.h"
#include "ui_trashpage.h"

#include <QHeaderView>
#include <QTabWidget>
#include <QTableWidget>

namespace tavlin {

QString keptForDaysNote() {
    // Empty when no trash is available, so no recovery is promised; otherwise the leading newline
    // lets the note follow other text.
    if (!trashAvailable()) {
        return {};
    }
    return QLatin1Char('\n') +
           fmt(_("删除的内容会在“最近删除”中保留 {0} 天，可以恢复。"), QString::number(trashDays()));
}

TrashPage::TrashPage(QTabWidget& pages, QWidget& window, QObject* parent)
    : QObject(parent), m_pages(pages), m_window(window), m_page(new QWidget(&pages)),
      m_form(std::make_unique<Ui_Form_Trash>()) {
    m_form->setupUi(m_page);
    useFontThroughout(*m_page, window.font());
    m_form->tableWidget_Trash->horizontalHeader()->setStretchLastSection(true);
    m_page->setObjectName(QStringLiteral("trashPage"));
    m_pages.addTab(m_page, QString());
    connect(m_form->pushButton_Trash_Restore, &QPushButton::clicked, this, &TrashPage::restoreChosen);
}

TrashPage::~TrashPage() = default;

void TrashPage::show() {
    fill();
    m_pages.setCurrentWidget(m_page);
}

void TrashPage::fill() {
    QTableWidget* table = m_form->tableWidget_Trash;
    // Cleared before reading, so a failed read leaves an empty table rather than outdated rows.
    table->setRowCount(0);
    m_form->label_Trash_Note->setText(fmt(_("删除的内容保留 {0} 天。"), QString::number(trashDays())));
    // No trash gives an empty list without a warning; only a failed read gives no list.
    const std::optional<QList<TrashEntry>> entries = trashAvailable() ? trashEntries() : QList<TrashEntry>();
    if (!entries) {
        warn(&m_window, _("读取最近删除失败!"));
        return;
    }
    for (const TrashEntry& entry : *entries) {
        const int row = table->rowCount();
        table->insertRow(row);
        const QString kind = entry.kind == QLatin1String("patient")    ? _("患者")
                             : entry.kind == QLatin1String("document") ? _("重新生成前的报告文件")
                                                                       : _("评估报告");
        // An entry without a report number shows its userid instead.
        const QString number = entry.sn.isEmpty() ? entry.userid : entry.sn;
        const QStringList cells{kind, entry.label, number, entry.deletedAt};
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            // Set in each column, so the current cell gives the id whichever column was pressed.
            item->setData(Qt::UserRole, entry.id);
            table->setItem(row, column, item);
        }
    }
}

void TrashPage::restoreChosen() {
    const QTableWidgetItem* chosen = m_form->tableWidget_Trash->currentItem();
    if (!chosen) {
        inform(&m_window, _("请选择需要恢复的记录!"));
        return;
    }
    // Copied now because fill() below deletes the table's items, `chosen` among them.
    const qint64 id = chosen->data(Qt::UserRole).toLongLong();
    std::optional<TrashEntry> entry;
    // Looked up before the restore, while the entry is still listed: the audit record and the
    // signal need its kind, userid and sn.
    if (const std::optional<QList<TrashEntry>> entries = trashEntries()) {
        for (const TrashEntry& e : *entries) {
            if (e.id == id) {
                entry = e;
            }
        }
    }
    const TrashOutcome outcome = restoreFromTrash(id);
    fill();
    if (outcome != TrashOutcome::Done || !entry) {
        TLOG_ERROR(fmt("Restore of deleted entry {0} failed", QString::number(id)));
        warn(&m_window, _("恢复失败!"));
        return;
    }
    // Kinds other than "patient", so "document" too, are audited as a restored report.
    audit(entry->kind == QLatin1String("patient") ? Action::PatientRestored : Action::ReportRestored,
          entry->userid, entry->sn);
    emit restored(entry->kind, entry->userid, entry->sn);
    inform(&m_window, _("恢复成功!"));
}

} // namespace tavlin
