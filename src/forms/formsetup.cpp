#include "forms/formsetup.h"

#include "ui_main.h"

#include <QRegularExpressionValidator>

namespace tavlin::forms {

QRegularExpression namePattern() {
    return QRegularExpression(QStringLiteral("[一-龥A-Za-z][一-龥A-Za-z ]{0,80}$"));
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
