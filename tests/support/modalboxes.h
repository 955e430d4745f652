#pragma once
// Modal windows in tests: an answerer that presses OK on every message box and OK or Cancel
// on every confirmation dialog, remembering what each showed; and a way to act on a window as
// soon as it is shown (dialogs that run their own event loop).

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace tavlin::test {

// A modal box as the user saw it. Confirmation dialogs have no icon.
struct Box {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QString snapshot; // what the answerer's probe read while the box was up
    QString detail;   // a message box's informative text, under its text
    // What the user reads: icon, title and text.
    bool operator==(const Box& other) const {
        return icon == other.icon && title == other.title && text == other.text;
    }
};

// Boxes as the pages show them, titled "提示" through the catalog unless told otherwise.
Box warningBox(const QString& text, const QString& title = {});
Box informationBox(const QString& text);
// "warning:<text>", "information:<text>", "tip:<text>" (confirmation), ...
QString describe(const Box& box);
char* toString(const Box& box);

class ModalAnswerer : public QObject {
public:
    // `probe` runs while each box is up, to see what had already happened when it was shown.
    explicit ModalAnswerer(std::function<QString()> probe = {});

    bool acceptConfirmation = true;  // answer of confirmations while no answers are queued
    QList<bool> confirmationAnswers; // the next confirmations' answers, in order
    // Presses a button of its own choice on a message box (one with buttons other than OK);
    // nothing chosen: OK as always.
    std::function<QAbstractButton*(QMessageBox*)> chooseButton;

    [[nodiscard]] const QList<Box>& boxes() const { return m_boxes; }
    QList<Box> take() { return std::exchange(m_boxes, {}); }
    // The boxes so far, described, and their titles.
    [[nodiscard]] QStringList shown() const;
    [[nodiscard]] QStringList titles() const;

private:
    void answer();
    bool answerConfirmation(QWidget* dialog);

    std::function<QString()> m_probe;
    QTimer m_timer;
    QPointer<QWidget> m_last;
    QList<Box> m_boxes;
};

// Runs `action` once on the first visible top-level window of type T that appears within
// `timeoutMs`, inside whatever event loop runs then (e.g. a dialog's exec()).
template <typename T> void whenShown(std::function<void(T*)> action, int timeoutMs = 10000) {
    auto* poll = new QTimer(qApp);
    auto left = std::make_shared<int>(timeoutMs / 10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, left, action = std::move(action)] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<T*>(top); window != nullptr && window->isVisible()) {
                poll->stop();
                poll->deleteLater();
                action(window);
                return;
            }
        }
        if (--*left <= 0) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(10);
}

} // namespace tavlin::test

Q_DECLARE_METATYPE(tavlin::test::Box)
