#pragma once

#include <QByteArray>
#include <QCoroTask>

#include <optional>

class QWidget;

namespace tazu {

// Shows the avatar crop page as a route over `context`'s window and waits
// for it: the 640 × 640 JPEG, or none when there is no route stack or the
// page is left.
[[nodiscard]] QCoro::Task<std::optional<QByteArray>> cropAvatar(QWidget &context, QByteArray bytes);

} // namespace tazu
