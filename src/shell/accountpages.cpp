// Account pages 8 and 9.
// Stand-ins that keep the page navigation working until the account pages land.

#include "shell/mainwindow.h"

namespace tavlin {

void m_window::btnChangeUserName() {
    tabWidget->setCurrentIndex(PageAccountName);
}

void m_window::btnSaveUserName() {}

void m_window::btnChangeUserPwd() {
    tabWidget->setCurrentIndex(PagePassword);
}

void m_window::btnSaveUserPwd() {}

} // namespace tavlin
