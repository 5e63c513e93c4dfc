#include "app/net/frame_router.h"

namespace tazu {

void FrameRouter::on(const QString &kind, Handler handler) {
    _handlers[kind].append(std::move(handler));
}

QCoro::Task<void> FrameRouter::route(J frame) const {
    const std::optional<QString> kind = frame.strOrNull("t");
    if (!kind) {
        co_return;
    }
    // A copy: the handlers stay alive across their own waits whatever
    // registers meanwhile.
    const QList<Handler> handlers = _handlers.value(*kind);
    for (const Handler &handler : handlers) {
        co_await handler(frame);
    }
}

} // namespace tazu
