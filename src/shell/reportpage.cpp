// Report page 4 and preview page 5.
// Stand-ins that keep the page navigation working until the report page lands.

#include "shell/mainwindow.h"

namespace tavlin {

void m_window::initPreviewView() {}

void m_window::btnReportWin() {
    if (!curr_userid.isEmpty()) {
        tabWidget->setCurrentIndex(PageReport);
    }
}

void m_window::initHistoryReportTable() {}

void m_window::addReportInfo(int /*row_num*/, const QVariantList& /*row*/) {}

void m_window::clkHistoryTableClieked(int row, int /*column*/) {
    if (const auto* item = tableWidget_History->item(row, 1)) {
        curr_report_sn = item->text();
    }
}

void m_window::btnReadNewReport() {}

void m_window::sglReadFinished(int /*flag*/, tavlin::RawData /*data*/) {}

void m_window::btnPreviewReport() {
    if (!curr_report_sn.isEmpty()) {
        tabWidget->setCurrentIndex(PagePreview);
    }
}

void m_window::btnPrintReport() {}

void m_window::btnDeleteReport() {}

void m_window::stopDownload() {}

} // namespace tavlin
