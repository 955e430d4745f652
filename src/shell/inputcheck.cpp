/*
 * Turns form fields into the trimmed text that is tested and stored, and decides whether an age or
 * a name may be saved.
 */
#include "shell/inputcheck.h"

#include "base/text.h"
#include "forms/formsetup.h"

#include <QDateEdit>
#include <QIntValidator>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>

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
    // Empty text is Intermediate as well, so it is refused like a number out of range.
    return validator.validate(value, pos) == QValidator::Acceptable;
}

bool nameAcceptable(const QString& text) {
    // Anchored, so a match cannot begin after a wrong first character.
    static const QRegularExpression rule(QLatin1Char('^') + forms::namePattern().pattern());
    const QString name = text.trimmed();
    return name.size() <= kMaxNameLength && rule.match(name).hasMatch();
}

} // namespace tavlin
