#pragma once
// What Designer cannot hold in main.ui: the validators of the name fields.

#include <QRegularExpression>

class Ui_MainDialog;
class QObject;

namespace tavlin::forms {

// An ideograph (U+4E00..U+9FA5) or an ASCII letter, then up to 80 ideographs, letters or blanks.
// The validator matches it against the whole text.
QRegularExpression namePattern();

// Puts the name validator on the five name fields; call right after setupUi.
// `owner` parents the validators.
void applyNameValidators(Ui_MainDialog& ui, QObject* owner);

} // namespace tavlin::forms
