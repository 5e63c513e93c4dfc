#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace tazu {

struct CallSession;

// The status line of the call screen and bar: the phase, the running time
// or the end message.
[[nodiscard]] QString callStatusText(const CallSession &session);
// "mm:ss" under an hour, else "h:mm:ss".
[[nodiscard]] QString callTimer(std::chrono::milliseconds duration);
// What the user should know about devices and the connection; none once ended.
[[nodiscard]] std::optional<QString> callHintText(const CallSession &session);

} // namespace tazu
