#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tazu::look {

// The values of a look enumeration, in the order of its constant table.
template <typename Value, typename Rows>
[[nodiscard]] QList<Value> valuesOf(const Rows &rows) {
    QList<Value> out;
    for (size_t i = 0; i < rows.size(); ++i) {
        out.append(Value(static_cast<typename Value::Kind>(i)));
    }
    return out;
}

// The value whose row has exactly `id`; none for unknown, empty and missing ids.
template <typename Value, typename Rows>
[[nodiscard]] std::optional<Value> byIdIn(const Rows &rows, const std::optional<QString> &id) {
    if (!id) {
        return std::nullopt;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].id == *id) {
            return Value(static_cast<typename Value::Kind>(i));
        }
    }
    return std::nullopt;
}

} // namespace tazu::look
