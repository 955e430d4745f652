#pragma once
// A setting as read from the configuration: its value, or why there is none. The reason goes
// to the log, so that an operator learns whether the key is missing or its text is refused.

#include <QString>

#include <optional>
#include <utility>

namespace tavlin {

struct SettingRead {
    std::optional<QString> value;
    QString problem; // set when there is no value; may be empty when the reader gave none

    // Implicit: a source that only knows the value (or nothing) is still a source.
    SettingRead(std::optional<QString> v = std::nullopt,
                QString why = {}) // NOLINT(google-explicit-constructor)
        : value(std::move(v)), problem(std::move(why)) {}
};

} // namespace tavlin
