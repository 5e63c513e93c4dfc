#pragma once

#include "protocol/j.h"

#include <QString>

namespace tazu {

// The record of a finished call, carried in content of kind "call".
struct CallInfo final {
    bool video = false;
    QString status = QStringLiteral("missed");
    qint64 dur = 0; // seconds

    [[nodiscard]] bool answered() const { return status == QLatin1String("ended"); }
    // "Исходящий звонок", "Пропущенный видеозвонок", "Занято" ...
    [[nodiscard]] QString title(bool mine) const;

    [[nodiscard]] static QString durationText(qint64 seconds);
    // A mistyped value is a FormatError.
    [[nodiscard]] static CallInfo fromJson(const Json &map);
    [[nodiscard]] Json toJson() const;
};

} // namespace tazu
