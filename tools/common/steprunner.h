#pragma once
// Drives the real program's widgets as an operator would, one step after another from the event
// loop. A step may open a modal dialog or a menu; the next step is already scheduled then and runs
// inside the dialog's own loop, which is how a dialog is answered. Shared by the tools that drive
// the program: the screenshot tour and the installed-program road.

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QList>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <utility>

namespace tavlin::drive {

// Time for the window to paint after each step.
constexpr int kSettleMs = 500;
constexpr int kPollMs = 100;
constexpr int kModalTimeoutMs = 20000;

class StepRunner : public QObject {
public:
    using Action = std::function<void()>;
    using Condition = std::function<bool()>;

    explicit StepRunner(QString name, QObject* parent = nullptr) : QObject(parent), m_name(std::move(name)) {}

    void say(const QString& text) const { print(stdout, text); }
    void complain(const QString& text) const { print(stderr, text); }

    void act(const QString& what, Action action) { m_steps.push_back({what, {}, std::move(action), 0}); }
    void waitFor(const QString& what, Condition ready, int timeoutMs = kModalTimeoutMs) {
        m_steps.push_back({what, std::move(ready), [] {}, timeoutMs});
    }
    // Lets `ms` pass (counted from the step before) without spinning a loop of its own.
    void pause(int ms) {
        waitFor(
            QStringLiteral("pause"), [this, ms] { return m_waited.elapsed() >= ms; }, ms + kModalTimeoutMs);
    }

    void start() {
        m_waited.start();
        QTimer::singleShot(kSettleMs, this, [this] { next(); });
    }

    [[nodiscard]] bool failed() const { return m_failed; }

    // ---- common sequences ----

    static QMessageBox* shownBox() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

    void waitForBox(const QString& what, int timeoutMs = kModalTimeoutMs) {
        waitFor(
            what, [] { return shownBox() != nullptr; }, timeoutMs);
    }

    // Waits for a message box whose text is `expected`; `between` runs while it is shown (a
    // screenshot, say), then `button` is pressed.
    void answerBox(const QString& expected, const Action& between = {},
                   QMessageBox::StandardButton button = QMessageBox::Ok) {
        waitForBox(QStringLiteral("message box \"%1\"").arg(expected));
        act(QStringLiteral("check box"), [this, expected] {
            const QMessageBox* box = shownBox();
            if (box == nullptr || box->text() != expected) {
                fail(QStringLiteral("message box says \"%1\", not \"%2\"")
                         .arg(box ? box->text() : QString(), expected));
            }
        });
        if (between) {
            act(QStringLiteral("while the box is shown"), between);
        }
        act(QStringLiteral("answer box"), [this, button] {
            QMessageBox* box = shownBox();
            QAbstractButton* pressed = box != nullptr ? box->button(button) : nullptr;
            if (pressed == nullptr) {
                fail(QStringLiteral("the message box has no such button"));
                return;
            }
            pressed->click();
        });
    }

    void click(QPushButton* button) {
        act(QStringLiteral("press ") + button->objectName(), [button] { button->click(); });
    }

    // A press on the row of the list that shows `text` in `column`, as with the mouse.
    void pressRow(QTableWidget* list, int column, const QString& text) {
        act(QStringLiteral("press row ") + text, [this, list, column, text] {
            const QList<QTableWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
            for (QTableWidgetItem* item : found) {
                if (item->column() == column) {
                    list->scrollToItem(item);
                    const QPoint where = list->visualItemRect(item).center();
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, where);
                    return;
                }
            }
            fail(QStringLiteral("no row \"%1\" in %2").arg(text, list->objectName()));
        });
    }

    // Opens a header's menu and picks the entry with this text; `between` runs while the menu
    // is open.
    void menu(QPushButton* header, const QString& entry, const Action& between = {}) {
        click(header);
        waitFor(QStringLiteral("menu of ") + header->objectName(), [] { return shownMenu() != nullptr; });
        if (between) {
            act(QStringLiteral("while the menu is open"), between);
        }
        act(QStringLiteral("menu entry ") + entry, [this, entry] {
            QMenu* open = shownMenu();
            const QList<QAction*> actions = open != nullptr ? open->actions() : QList<QAction*>{};
            for (QAction* action : actions) {
                if (action->text() == entry) {
                    open->hide();
                    action->trigger();
                    return;
                }
            }
            fail(QStringLiteral("no menu entry \"%1\"").arg(entry));
        });
    }

    void fail(const QString& why) {
        complain(why);
        if (QWidget* modal = QApplication::activeModalWidget()) {
            const auto* box = qobject_cast<QMessageBox*>(modal);
            complain(QStringLiteral("on the screen: %1 %2")
                         .arg(QString::fromLatin1(modal->metaObject()->className()),
                              box ? box->text() : QString()));
        }
        m_failed = true;
        QCoreApplication::exit(1);
    }

private:
    struct Step {
        QString what;
        Condition ready;
        Action action;
        int timeoutMs;
    };

    static QMenu* shownMenu() {
        auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return open != nullptr && open->isVisible() ? open : nullptr;
    }

    void print(FILE* stream, const QString& text) const {
        std::fprintf(stream, "%s: %s\n", m_name.toUtf8().constData(), text.toUtf8().constData());
        std::fflush(stream);
    }

    void next() {
        if (m_failed) {
            return;
        }
        if (m_steps.isEmpty()) {
            QCoreApplication::exit(0);
            return;
        }
        const Step& step = m_steps.front();
        if (step.ready && !step.ready()) {
            if (m_waited.elapsed() > step.timeoutMs) {
                fail(QStringLiteral("gave up waiting for %1").arg(step.what));
                return;
            }
            QTimer::singleShot(kPollMs, this, [this] { next(); });
            return;
        }
        const Step taken = m_steps.takeFirst();
        if (taken.ready) {
            say(QStringLiteral("%1 after %2 ms").arg(taken.what).arg(m_waited.elapsed()));
        }
        m_waited.restart();
        // Scheduled before the action: an action that opens a modal dialog returns only after a
        // later step has answered it.
        QTimer::singleShot(kSettleMs, this, [this] { next(); });
        taken.action();
    }

    QString m_name;
    QList<Step> m_steps;
    QElapsedTimer m_waited;
    bool m_failed = false;
};

} // namespace tavlin::drive
