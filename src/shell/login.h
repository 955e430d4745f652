#pragma once
// The login step of the start-up: one call, so the login dialog can be exchanged behind it.

#include <QString>

#include <optional>

class QWidget;

namespace tavlin {

// Runs the login modally over `parent`: the accepted account name, or nothing when the dialog
// was closed without a valid login.
// Test hook: with the environment variable TAVLIN_AUTOLOGIN set, "admin" is accepted at once.
std::optional<QString> runLogin(QWidget* parent);

} // namespace tavlin
