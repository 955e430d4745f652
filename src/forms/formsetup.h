#pragma once
// What Designer cannot hold in main.ui: the validators of the name fields.

#include <QRegularExpression>

class Ui_MainDialog;
class QObject;

namespace tavlin::forms {

// A letter of any script, then up to 80 letters, combining marks, blanks, apostrophes, hyphens
// or middle dots.
// The validator matches it against the whole text.
QRegularExpression namePattern();

// Puts the name validator on the five name fields; call right after setupUi.
// `owner` parents the validators.
void applyNameValidators(Ui_MainDialog& ui, QObject* owner);

} // namespace tavlin::forms
