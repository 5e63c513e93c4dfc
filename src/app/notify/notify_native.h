#pragma once

#include "app/notify/notify_platform.h"

#include <memory>

namespace tazu {

class WindowControl;

// Notifications through the desktop's notification server on the session
// bus; the unread total goes into the window's title.
[[nodiscard]] std::unique_ptr<NotifyPlatform> createNotifyPlatform(WindowControl &window);

} // namespace tazu
