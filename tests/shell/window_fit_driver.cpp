// The real main window on an X display with a window manager (the fit test starts both): waits
// until the window manager has placed the maximised window, then shows every page in turn and
// prints one line per finding:
//
//   screen X Y W H          the screen's area available to windows
//   frame X Y W H           the window with its frame
//   client X Y W H          the window without it
//   outside PAGE NAME X Y W H   a button shown on page PAGE lies (partly) outside the client area
//                               or the screen
//   pages N                 how many pages were looked at
//   placed X Y W H, maximised B   each geometry the window had while it settled
//
// and "error TEXT" when the window never settled.

#include "mainwindowfixture.h"
#include "shell/session.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include <cstdio>

using namespace tavlin;
using namespace tavlin::test;

namespace {

void say(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QString rectText(const QRect& r) {
    return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The window manager answers the maximise request asynchronously: the geometry counts once it
// has stayed the same for a while.
bool waitSettled(const QWidget& window) {
    QElapsedTimer total;
    total.start();
    QRect last;
    QElapsedTimer same;
    same.start();
    while (total.elapsed() < 20000) {
        QTest::qWait(100);
        const QRect now = window.frameGeometry();
        if (now != last) {
            last = now;
            same.restart();
            say(QStringLiteral("placed %1, maximised %2").arg(rectText(now)).arg(window.isMaximized()));
        } else if (window.isVisible() && window.isMaximized() && same.elapsed() >= 1500) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const auto dir = reportWorkingDir();
    installCatalogTranslator(app);
    // As the program makes it: maximised, sized by the window manager.
    auto window = std::make_unique<m_window>();
    window->timer()->stop();
    // The administrators' pages are laid out whoever looks; an administrator sees them all.
    setCurrentSession({1, QStringLiteral("admin"), Role::Administrator});
    if (!waitSettled(*window)) {
        say(QStringLiteral("error the window was not maximised and still within 20 s"));
        return 1;
    }
    const QRect available = window->screen()->availableGeometry();
    const QRect screen = window->screen()->geometry();
    say(QStringLiteral("screen ") + rectText(available));
    say(QStringLiteral("frame ") + rectText(window->frameGeometry()));
    say(QStringLiteral("client ") + rectText(window->geometry()));

    QTabWidget* pages = window->form().tabWidget;
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        QTest::qWait(150);
        const QRect client(window->mapToGlobal(QPoint(0, 0)), window->size());
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
            if (!button->isVisible() || button->window() != window.get()) {
                continue;
            }
            const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
            if (!client.contains(at) || !screen.contains(at)) {
                say(QStringLiteral("outside %1 %2 %3")
                        .arg(page)
                        .arg(button->objectName().isEmpty() ? button->text() : button->objectName(),
                             rectText(at)));
            }
        }
    }
    say(QStringLiteral("pages %1").arg(pages->count()));
    window->btnQuitSystem();
    return 0;
}
