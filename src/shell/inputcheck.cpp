#include "shell/inputcheck.h"

#include <QIntValidator>

namespace tavlin {

bool ageAcceptable(const QString& text) {
    const QIntValidator validator(1, 120);
    QString value = text.trimmed();
    int pos = 0;
    return validator.validate(value, pos) == QValidator::Acceptable;
}

} // namespace tavlin
