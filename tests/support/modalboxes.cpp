/*
 * Answers modal dialogs while a test is blocked inside them, and keeps a record of each one
 * answered. A timer polls for the active modal widget; it still fires during a dialog's own event
 * loop, so the click that ends the dialog can come from here. Message boxes and the confirmation
 * form take separate paths but end in the same list, which the test compares with boxes built by
 * the helpers.
 */
#include "modalboxes.h"

#include "base/i18n.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

namespace tavlin::test {

Box warningBox(const QString& text, const QString& title) {
    // Only a null title gets the default; an empty, non-null one is kept.
    return {QMessageBox::Warning, title.isNull() ? _("提示") : title, text, {}, {}};
}

Box informationBox(const QString& text) {
    return {QMessageBox::Information, _("提示"), text, {}, {}};
}

QString describe(const Box& box) {
    switch (box.icon) {
    case QMessageBox::Warning:
        return QStringLiteral("warning:") + box.text;
    case QMessageBox::Information:
        return QStringLiteral("information:") + box.text;
    case QMessageBox::Critical:
        return QStringLiteral("critical:") + box.text;
    case QMessageBox::Question:
        return QStringLiteral("question:") + box.text;
    case QMessageBox::NoIcon:
        break;
    }
    return QStringLiteral("tip:") + box.text;
}

char* toString(const Box& box) {
    // QTest frees this text with delete[], which matches the allocation of qstrdup.
    return qstrdup(QStringLiteral("[%1] %2: %3").arg(box.icon).arg(box.title, box.text).toUtf8().constData());
}

ModalAnswerer::ModalAnswerer(std::function<QString()> probe) : m_probe(std::move(probe)) {
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::answer);
    m_timer.start(5);
}

QStringList ModalAnswerer::shown() const {
    QStringList out;
    for (const Box& box : m_boxes) {
        out << describe(box);
    }
    return out;
}

QStringList ModalAnswerer::titles() const {
    QStringList out;
    for (const Box& box : m_boxes) {
        out << box.title;
    }
    return out;
}

void ModalAnswerer::answer() {
    QWidget* modal = QApplication::activeModalWidget();
    // A dialog stays active over several ticks, so the last one answered is skipped rather than
    // recorded twice.
    if (modal == nullptr || !modal->isVisible() || modal == m_last) {
        return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        m_last = box;
        // Recorded before the click, while the box is still up for the probe to run.
        m_boxes << Box{box->icon(),
                       box->windowTitle(),
                       box->text(),
                       box->standardButtons(),
                       m_probe ? m_probe() : QString(),
                       box->informativeText()};
        // A null choice falls through to OK, and a box without OK is rejected.
        if (QAbstractButton* chosen = chooseButton ? chooseButton(box) : nullptr) {
            chosen->click();
        } else if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
            ok->click();
        } else {
            box->reject();
        }
        return;
    }
    if (answerConfirmation(modal)) {
        m_last = modal;
    }
}

// The confirmation dialog is known by its form's parts: the text and the OK and Cancel buttons.
bool ModalAnswerer::answerConfirmation(QWidget* dialog) {
    const auto* text = dialog->findChild<QLabel*>(QStringLiteral("label_tips"));
    auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("pushButton_OK"));
    auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("pushButton_Cancel"));
    if (text == nullptr || ok == nullptr || cancel == nullptr) {
        return false;
    }
    m_boxes << Box{
        QMessageBox::NoIcon, dialog->windowTitle(), text->text(), {}, m_probe ? m_probe() : QString()};
    // Queued answers go first, then the default: with {false} queued and a default of true, the
    // first dialog is cancelled and the second accepted.
    const bool accept = confirmationAnswers.isEmpty() ? acceptConfirmation : confirmationAnswers.takeFirst();
    (accept ? ok : cancel)->click();
    return true;
}

} // namespace tavlin::test
