#pragma once
// The few places where Qt 5.15 and Qt 6 need different calls.

#include <QCoreApplication>

namespace tavlin::qtcompat {

// Qt 6 always scales for high-DPI screens; Qt 5 must be asked before the application exists.
inline void enableHighDpiScaling() {
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
#endif
}

} // namespace tavlin::qtcompat
