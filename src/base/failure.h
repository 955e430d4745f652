#pragma once
// Failures that escape the code that raised them: their call trace, and the one hook that
// reports them (the shell installs globalhook; until then they go to the log directly).
// Header-only, so every area can report without linking the shell.

#include "base/log.h"

#include <QString>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <stdexcept>
#include <typeinfo>

namespace tavlin {

using FailureHook = void (*)(const QString& kind, const QString& value, const QString& trace);

inline std::atomic<FailureHook> g_failureHook{nullptr};

inline void setFailureHook(FailureHook hook) {
    g_failureHook.store(hook);
}

inline QString demangledName(const char* mangled) {
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && plain != nullptr ? plain : mangled);
    std::free(plain);
    return name;
}

// One line of backtrace_symbols ("prog(_ZN3fooEv+0x1a) [0x...]") with the symbol demangled.
inline QString readableFrame(const char* frame) {
    const char* open = std::strchr(frame, '(');
    const char* plus = open != nullptr ? std::strchr(open, '+') : nullptr;
    if (open == nullptr || plus == nullptr || plus == open + 1) {
        return QString::fromLocal8Bit(frame);
    }
    const QByteArray symbol(open + 1, static_cast<int>(plus - open - 1));
    return QString::fromLocal8Bit(frame, static_cast<int>(open - frame + 1)) +
           demangledName(symbol.constData()) + QString::fromLocal8Bit(plus);
}

// The caller's call trace, innermost frame first, one "  #n frame" line each.
inline QString callTrace(int skip = 1) {
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    char** symbols = ::backtrace_symbols(frames, count);
    QString trace;
    for (int i = skip; i < count; ++i) {
        const QString frame = symbols != nullptr ? readableFrame(symbols[i])
                                                 : QString::number(reinterpret_cast<quintptr>(frames[i]), 16);
        trace += QStringLiteral("  #%1 %2\n").arg(i - skip).arg(frame);
    }
    std::free(symbols);
    return trace;
}

// A failure that keeps the call trace of the place that raised it.
class TracedError : public std::runtime_error {
public:
    explicit TracedError(const QString& what)
        : std::runtime_error(what.toStdString()), m_trace(callTrace(2)) {}
    [[nodiscard]] const QString& trace() const { return m_trace; }

private:
    QString m_trace;
};

inline void reportEscapedFailure(const QString& kind, const QString& value, const QString& trace) {
    if (const FailureHook hook = g_failureHook.load()) {
        hook(kind, value, trace);
        return;
    }
    TLOG_ERROR(QStringLiteral("Escaped failure, call trace:\n%1%2: %3").arg(trace, kind, value));
}

// For a failure caught at the top of a thread or of an event: `catch (const std::exception& e)`.
inline void reportEscapedFailure(const std::exception& e) {
    const auto* traced = dynamic_cast<const TracedError*>(&e);
    reportEscapedFailure(demangledName(typeid(e).name()), QString::fromLocal8Bit(e.what()),
                         traced != nullptr ? traced->trace() : callTrace(2));
}

// For `catch (...)`: the kind is the type of the exception in flight, when there is one.
inline void reportEscapedFailure() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    reportEscapedFailure(type != nullptr ? demangledName(type->name()) : QStringLiteral("unknown"),
                         QStringLiteral("unknown failure"), callTrace(2));
}

} // namespace tavlin
