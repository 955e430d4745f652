#pragma once
// The login step of the start-up: one call, so the main window need not know the dialog.

#include <QString>

#include <optional>

class QWidget;

namespace tavlin {

// Runs the login dialog modally over `parent`: the accepted account name, or nothing when the
// dialog was closed (Escape, the close button) without a valid login.
//
// Test hook for the end-to-end tests, compiled only into test builds (TAVLIN_TEST_HOOKS):
// TAVLIN_TEST_LOGIN="<name>\t<password>" types the two
// values into the dialog's fields and presses its login button once, after the dialog is
// shown. The store decides as for a person; a refused pair leaves the dialog open. The variable
// is removed from the environment when read, so no child process inherits the password.
std::optional<QString> runLogin(QWidget* parent);

} // namespace tavlin
