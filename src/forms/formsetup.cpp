#include "forms/formsetup.h"

#include "ui_main.h"

#include <QRegularExpressionValidator>

namespace tavlin::forms {

QRegularExpression namePattern() {
    // Letters of any script, accents typed as combining marks, and what real names carry
    // between letters: blank, apostrophe (' and U+2019), hyphen (- and U+2010) and the middle
    // dot (U+00B7, U+30FB). No digits, no control characters.
    return QRegularExpression(QStringLiteral("[\\p{L}][\\p{L}\\p{M} '\u2019\\-\u2010\u00B7\u30FB]{0,80}$"));
}

void applyNameValidators(Ui_MainDialog& ui, QObject* owner) {
    // One validator object serves all five fields.
    auto* validator = new QRegularExpressionValidator(namePattern(), owner);
    for (QLineEdit* field : {ui.lineEdit_Info_Name, ui.lineEdit_Info_Name_2, ui.lineEdit_Info_Name_3,
                             ui.lineEdit_Info_Name_4, ui.lineEdit_Info_Name_5}) {
        field->setValidator(validator);
    }
}

} // namespace tavlin::forms
