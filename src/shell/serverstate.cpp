/*
 * Tests for an unreachable server before a closed store, so at most one warning box appears even
 * when both hold.
 */
#include "shell/serverstate.h"

#include "base/i18n.h"
#include "shell/pagemessages.h"
#include "store/mysqlite.h"

namespace tavlin {

bool warnIfUnreachable(QWidget* parent) {
    if (serverUnreachable()) {
        warn(parent, _("无法连接数据库服务器，请检查网络和服务器后重试。已输入的内容未丢失。"));
        return true;
    }
    if (storeClosed()) {
        warn(parent, _("数据库没有打开，内容没有保存。请重新启动程序。"));
        return true;
    }
    return false;
}

} // namespace tavlin
