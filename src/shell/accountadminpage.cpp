/*
 * Runs the page where accounts are added, disabled, enabled and given new passwords. The
 * constructor builds the form, adds it as a tab and wires the buttons to the slots; open then
 * clears the inputs and fills the table through reload. Each change checks the session again, goes
 * to the store and is audited only after the store has carried it out. The table ties rows to
 * accounts: reload puts each id on the name cell and chosenId reads it back for the change.
 */
#include "shell/accountadminpage.h"

#include "base/clock.h"
#include "base/i18n.h"
#include "shell/appearance.h"
#include "shell/pagemessages.h"
#include "shell/session.h"
#include "store/accounts.h"
#include "store/audit.h"
#include "store/mysqlite.h"
#include "ui_accountadmin.h"

#include <QHeaderView>
#include <QTabWidget>

namespace tavlin {
namespace {

// ColumnCount comes last and so equals the number of columns before it, 3, which sizes the table.
// The header labels set in the constructor follow the same order.
enum Column { ColumnName, ColumnRole, ColumnState, ColumnCount };

QString roleName(Role role) {
    return role == Role::Administrator ? _("管理员") : _("操作员");
}

// The managed account in the trail: its id, never its name.
QString accountRef(qlonglong id) {
    return QStringLiteral("account id %1").arg(id);
}

// Whether the change was made; if not, the operator is told why (`refused`: the store refused it).
bool changeMade(QWidget* window, AccountChange change, const QString& refused) {
    // Both failing outcomes show their message here, so a caller that gets false just returns.
    switch (change) {
    case AccountChange::Refused:
        warn(window, refused);
        return false;
    case AccountChange::Failed:
        warn(window, _("数据库访问异常！"));
        return false;
    case AccountChange::Done:
        return true;
    }
    // Reached only by a value outside the three cases; it counts as a change not made.
    return false;
}

} // namespace

AccountAdminPage::AccountAdminPage(QTabWidget& tabs, QWidget& window, Clock& clock, QObject* parent)
    : QObject(parent), m_form(std::make_unique<Ui_AccountAdminPage>()), m_tabs(tabs), m_window(window),
      m_clock(clock) {
    // The page belongs to the tab widget's object tree, which deletes it; m_form owns only the
    // generated object that points to the widgets.
    m_page = new QWidget(&tabs);
    m_form->setupUi(m_page);
    // Must follow setupUi, since the font goes only to widgets that already exist on the page.
    useFontThroughout(*m_page, window.font());
    m_index = tabs.addTab(m_page, QString());
    QTableWidget* table = m_form->tableWidget_Admin_Accounts;
    table->setColumnCount(ColumnCount);
    table->setHorizontalHeaderLabels({_("用户名"), _("角色"), _("状态")});
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // The role travels as a number in the item's data, so addNew does not depend on the translated
    // text or the order of the items.
    m_form->comboBox_Admin_Role->addItem(roleName(Role::Operator), int(Role::Operator));
    m_form->comboBox_Admin_Role->addItem(roleName(Role::Administrator), int(Role::Administrator));
    connect(m_form->pushButton_Admin_Add, &QPushButton::clicked, this, &AccountAdminPage::addNew);
    connect(m_form->pushButton_Admin_Disable, &QPushButton::clicked, this, &AccountAdminPage::disableChosen);
    connect(m_form->pushButton_Admin_Enable, &QPushButton::clicked, this, &AccountAdminPage::enableChosen);
    connect(m_form->pushButton_Admin_Reset, &QPushButton::clicked, this, &AccountAdminPage::resetChosen);
    connect(m_form->pushButton_Admin_Quit, &QPushButton::clicked, this, &AccountAdminPage::quit);
}

// Defined here because the header only declares Ui_AccountAdminPage, and unique_ptr needs the
// complete type to delete it.
AccountAdminPage::~AccountAdminPage() = default;

bool AccountAdminPage::open() {
    // Checked before the tab is switched, so a refused user stays on the page they were on.
    if (!currentSession().administrator()) {
        warn(&m_window, _("只有管理员可以管理账号！"));
        return false;
    }
    m_tabs.setCurrentIndex(m_index);
    m_form->lineEdit_Admin_Name->clear();
    // addNew and resetChosen share this field; a password left from an earlier visit would
    // otherwise go to the next account.
    m_form->lineEdit_Admin_Password->clear();
    reload();
    return true;
}

void AccountAdminPage::reload() {
    QTableWidget* table = m_form->tableWidget_Admin_Accounts;
    // The rows go before the lookup, so a failed one leaves an empty table and not outdated
    // accounts.
    table->setRowCount(0);
    const std::optional<QVector<Account>> accounts = listAccounts();
    if (!accounts) {
        warn(&m_window, _("数据库访问异常！"));
        return;
    }
    table->setRowCount(int(accounts->size()));
    for (int row = 0; row < accounts->size(); ++row) {
        const Account& account = accounts->at(row);
        auto* name = new QTableWidgetItem(account.name);
        // Later changes address the account by this id, so the shown name is only for reading.
        name->setData(Qt::UserRole, account.id);
        table->setItem(row, ColumnName, name);
        table->setItem(row, ColumnRole, new QTableWidgetItem(roleName(account.role)));
        table->setItem(row, ColumnState, new QTableWidgetItem(account.disabled ? _("已停用") : _("正常")));
    }
}

// Nothing when no row is current (currentRow is then -1) or the row has no name cell; callers must
// test the result before using it.
std::optional<qlonglong> AccountAdminPage::chosenId() const {
    const QTableWidget* table = m_form->tableWidget_Admin_Accounts;
    const int row = table->currentRow();
    const QTableWidgetItem* item = row >= 0 ? table->item(row, ColumnName) : nullptr;
    if (item == nullptr) {
        return std::nullopt;
    }
    return item->data(Qt::UserRole).toLongLong();
}

void AccountAdminPage::addNew() {
    if (!currentSession().administrator()) {
        return;
    }
    const QString name = m_form->lineEdit_Admin_Name->text().trimmed();
    const QString password = m_form->lineEdit_Admin_Password->text().trimmed();
    if (name.isEmpty() || password.isEmpty()) {
        warn(&m_window, _("数据不能为空！"));
        return;
    }
    if (!acceptableAccountName(name)) {
        warn(&m_window, _("用户名不能包含不可见字符、控制字符或连续空格！"));
        return;
    }
    const Role role = Role(m_form->comboBox_Admin_Role->currentData().toInt());
    // Only the password's hash is handed to the store. The name-taken text is shown for Refused
    // alone; a database failure gets its own message.
    if (!changeMade(&m_window, addAccount(name, hashPassword(password), role, timeStamp(m_clock.now())),
                    _("用户名已存在！"))) {
        return;
    }
    // The trail holds the new account's role, never its name.
    audit(Action::AccountAdded, {}, {},
          role == Role::Administrator ? QStringLiteral("administrator") : QStringLiteral("operator"));
    // Cleared only after success: each early return above leaves the inputs in place to be
    // corrected.
    m_form->lineEdit_Admin_Name->clear();
    m_form->lineEdit_Admin_Password->clear();
    reload();
    inform(&m_window, _("保存成功！"));
}

// Common path of disableChosen and enableChosen. Without an administrator session or a chosen row
// it returns silently.
void AccountAdminPage::setDisabled(bool disabled) {
    const std::optional<qlonglong> id = chosenId();
    if (!currentSession().administrator() || !id) {
        return;
    }
    // Applies to disabling only. The id test keeps administrators from shutting out the account
    // they are working with.
    if (disabled && *id == currentSession().id) {
        warn(&m_window, _("不能停用当前登录的账号！"));
        return;
    }
    if (!changeMade(&m_window, setAccountDisabled(*id, disabled), _("至少需要保留一个启用的管理员账号！"))) {
        return;
    }
    audit(disabled ? Action::AccountDisabled : Action::AccountEnabled, {}, {}, accountRef(*id));
    reload();
}

void AccountAdminPage::disableChosen() {
    setDisabled(true);
}

void AccountAdminPage::enableChosen() {
    setDisabled(false);
}

void AccountAdminPage::resetChosen() {
    const std::optional<qlonglong> id = chosenId();
    if (!currentSession().administrator() || !id) {
        return;
    }
    const QString password = m_form->lineEdit_Admin_Password->text().trimmed();
    if (password.isEmpty()) {
        warn(&m_window, _("数据不能为空！"));
        return;
    }
    // Every outcome but Done gets the same message here, so changeMade is not used.
    if (resetAccountPassword(*id, hashPassword(password), timeStamp(m_clock.now())) != AccountChange::Done) {
        warn(&m_window, _("修改密码时发生异常！"));
        return;
    }
    // No reload follows, because a new password changes nothing that the table shows.
    audit(Action::PasswordReset, {}, {}, accountRef(*id));
    m_form->lineEdit_Admin_Password->clear();
    inform(&m_window, _("修改密码成功！"));
}

} // namespace tavlin
