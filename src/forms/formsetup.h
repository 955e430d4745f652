#pragma once
// What Designer cannot hold in main.ui: the rule of the name fields.

#include <QRegularExpression>

namespace tavlin::forms {

// A letter of any script, then up to 80 letters, combining marks, blanks, apostrophes, hyphens
// or middle dots; to be matched against the whole text. A save checks a name against it
// (src/shell/inputcheck): no validator drops a keystroke unseen.
QRegularExpression namePattern();

} // namespace tavlin::forms
