#include "shell/serverstate.h"

#include "base/i18n.h"
#include "shell/pagemessages.h"
#include "store/mysqlite.h"

namespace tavlin {

bool warnIfUnreachable(QWidget* parent) {
    if (!serverUnreachable()) {
        return false;
    }
    warn(parent, _("无法连接数据库服务器，请检查网络和服务器后重试。已输入的内容未丢失。"));
    return true;
}

} // namespace tavlin
