#include "shell/inputcheck.h"

#include "base/text.h"

#include <QDateEdit>
#include <QIntValidator>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace tavlin {

QString trimmed(const QLineEdit* edit) {
    return edit->text().trimmed();
}
QString trimmed(const QPlainTextEdit* edit) {
    return edit->toPlainText().trimmed();
}
QString trimmed(const QDateEdit* edit) {
    return dateText(edit->date());
}

bool ageAcceptable(const QString& text) {
    const QIntValidator validator(1, 120);
    QString value = text.trimmed();
    int pos = 0;
    return validator.validate(value, pos) == QValidator::Acceptable;
}

} // namespace tavlin
