#include "shell/loginwindow.h"

#include "base/i18n.h"
#include "base/text.h"
#include "config/config.h"
#include "shell/appearance.h"
#include "store/mysqlite.h"

#include <QDir>
#include <QIcon>
#include <QMessageBox>

namespace tavlin {
namespace {

// The form font at 14 points for the dialog and each of its widgets: over a window with a style
// sheet Qt does not hand a font set on the dialog down to the widgets on it.
void useFormFont(QDialog& dialog) {
    const auto family = registerFormFont();
    if (!family) {
        return;
    }
    const QFont font(*family, 14);
    dialog.setFont(font);
    for (QWidget* widget : dialog.findChildren<QWidget*>()) {
        widget->setFont(font);
    }
}

// The file the program read its settings from; before any was read, the one it looks for.
QString configPathShown() {
    const QString loaded = configFilePath();
    return loaded.isEmpty() ? QDir::current().absoluteFilePath(QStringLiteral("config.ini")) : loaded;
}

} // namespace

LoginWindow::LoginWindow(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    useFormFont(*this);
    // The tab order alone would open in the name field; the name is pre-filled, so the
    // password is what the user types first.
    lineEdit_Password->setFocus(Qt::OtherFocusReason);
    setWindowTitle(_("系统登录"));
    setStyleSheet(themeStyleSheet());
    connect(pushButton_Login, &QPushButton::clicked, this, &LoginWindow::btnLogin);
    setWindowIcon(QIcon(QStringLiteral("main.ico")));
    username.clear();
}

// With no account at all no password can be right: the operator is told where the first one
// comes from instead of being sent to retype.
QString LoginWindow::refusalText() {
    if (anyAccountExists() == false) {
        return fmt(_("尚无任何账户。请在 {0} 的 [Account] 段设置 InitialPassword，然后重新启动程序。"),
                   QDir::toNativeSeparators(configPathShown()));
    }
    return _("用户名或者密码错误！");
}

void LoginWindow::btnLogin() {
    const QString name = lineEdit_Username->text().trimmed();
    const std::optional<int> count = checkUser(name, lineEdit_Password->text().trimmed());
    if (!count) {
        return; // the store has logged why the lookup could not run
    }
    if (*count == 0) {
        QMessageBox::warning(this, _("提示"), refusalText());
        return;
    }
    username = name;
    accept();
}

} // namespace tavlin
