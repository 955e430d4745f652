#pragma once
// Pieces shared by the login and account page tests: a temporary working directory with a log
// that takes every level, a watcher that answers message boxes and remembers what they showed,
// and a finder for dialogs that run their own event loop.

#include "../store/storefixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <utility>

namespace accounttest {

// One message box as the user saw it.
struct Box {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QString snapshot; // what the watcher's probe read while the box was up
};

inline const char* iconName(QMessageBox::Icon icon) {
    switch (icon) {
    case QMessageBox::Warning:
        return "warning";
    case QMessageBox::Information:
        return "information";
    case QMessageBox::Critical:
        return "critical";
    case QMessageBox::Question:
        return "question";
    case QMessageBox::NoIcon:
        break;
    }
    return "none";
}

// Answers every modal message box with OK, recording it first. `probe` runs while the box is
// up, to see what had already happened when it was shown.
class BoxWatcher {
public:
    explicit BoxWatcher(std::function<QString()> probe = {}) : m_probe(std::move(probe)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        m_timer.start(10);
    }

    [[nodiscard]] const QList<Box>& boxes() const { return m_boxes; }

private:
    void answer() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box == m_last) {
            return;
        }
        m_last = box;
        m_boxes << Box{box->icon(), box->windowTitle(), box->text(), box->standardButtons(),
                       m_probe ? m_probe() : QString()};
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        if (ok != nullptr) {
            ok->click();
        } else {
            box->reject();
        }
    }

    std::function<QString()> m_probe;
    QTimer m_timer;
    QPointer<QMessageBox> m_last;
    QList<Box> m_boxes;
};

// Calls `act` once, as soon as a visible top-level widget of type T exists (inside whatever
// event loop is running then, e.g. a dialog's exec()).
template <typename T> class WhenShown {
public:
    explicit WhenShown(std::function<void(T*)> act) : m_act(std::move(act)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(10);
    }

private:
    void poll() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* wanted = qobject_cast<T*>(widget);
            if (wanted != nullptr && wanted->isVisible()) {
                m_timer.stop();
                m_act(wanted);
                return;
            }
        }
    }

    std::function<void(T*)> m_act;
    QTimer m_timer;
};

// A fresh working directory, made current, with a log file that takes every level.
class WorkDir {
public:
    WorkDir() : m_previous(QDir::currentPath()) {
        QDir::setCurrent(m_dir.path());
        m_log = std::make_unique<storetest::LogFile>(m_dir.filePath(QStringLiteral("test-log.txt")));
    }
    ~WorkDir() {
        m_log.reset();
        QDir::setCurrent(m_previous);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    [[nodiscard]] QString path(const QString& name) const { return m_dir.filePath(name); }
    [[nodiscard]] QString db() const { return path(QStringLiteral("info.sqlite")); }
    [[nodiscard]] QString logText() const { return m_log->text(); }

private:
    QString m_previous;
    QTemporaryDir m_dir;
    std::unique_ptr<storetest::LogFile> m_log;
};

// The `user` rows as (name, password, updatedate), by id.
inline QList<QVariantList> userRows(const QString& db) {
    storetest::SideConnection side(db);
    return side.rows(QStringLiteral("select name, password, updatedate from user order by id"));
}

// Replaces every account by the given rows (name, stored password, updatedate).
inline void setUsers(const QString& db, const QList<QStringList>& rows) {
    storetest::SideConnection side(db);
    QVERIFY(side.exec(QStringLiteral("delete from user")));
    for (const QStringList& row : rows) {
        QVERIFY(side.exec(QStringLiteral("insert into user(name, password, updatedate) values(?, ?, ?)"),
                          {row.value(0), row.value(1), row.value(2)}));
    }
}

// Makes every change of `user` fail, as a full disk or a read-only file would.
inline void blockUserUpdates(const QString& db) {
    storetest::SideConnection side(db);
    QVERIFY(side.exec(QStringLiteral(
        "create trigger keep_users before update on user begin select raise(abort, 'kept'); end")));
}

// Fails the test when any of `secrets` occurs in `text`.
inline void verifyNoSecret(const QString& text, const QStringList& secrets, const char* where) {
    for (const QString& secret : secrets) {
        if (!secret.isEmpty() && text.contains(secret)) {
            QFAIL(qPrintable(QStringLiteral("a password reached %1").arg(QLatin1String(where))));
        }
    }
}

} // namespace accounttest
