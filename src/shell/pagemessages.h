#pragma once
// The message boxes of the pages: modal over `parent`, titled "提示", one OK button; the
// warning box for refusals and failures, the information box for successes.

#include <QString>

class QWidget;

namespace tavlin {

void warn(QWidget* parent, const QString& text);
void inform(QWidget* parent, const QString& text);

// Asks with a fresh TipWindow; true only when it was closed with OK.
bool confirmed(const QString& text);

} // namespace tavlin
