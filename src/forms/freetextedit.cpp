/*
 * Measures how long the text would become before a paste or drop goes in, and leaves the insertion
 * itself to the base class.
 */
#include "forms/freetextedit.h"

#include <QMimeData>
#include <QTextCursor>

namespace tavlin::forms {

FreeTextEdit::FreeTextEdit(QWidget* parent) : QPlainTextEdit(parent) {}

void FreeTextEdit::insertFromMimeData(const QMimeData* source) {
    if (source == nullptr || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    const QTextCursor cursor = textCursor();
    const qsizetype replaced = cursor.selectionEnd() - cursor.selectionStart();
    // characterCount() includes the closing paragraph separator, hence the - 1. With 9990
    // characters, 20 selected, pasting 30 gives 10000 and passes.
    const qsizetype after = document()->characterCount() - 1 - replaced + source->text().size();
    if (after > kMaxLength) {
        if (m_refused) {
            m_refused(kMaxLength);
        }
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

} // namespace tavlin::forms
