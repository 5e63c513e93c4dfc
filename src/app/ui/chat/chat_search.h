#pragma once

#include "app/state/chat_thread.h"

#include <QCoroTask>

#include <optional>

class QWidget;

namespace tazu {

class Providers;

// The search of one chat: the message the user chose, or none. The chat
// search dialog fills this in; until then it finds nothing.
inline QCoro::Task<std::optional<ChatThread::Message>> searchChat(QWidget &, Providers &, qint64) {
    co_return std::nullopt;
}

} // namespace tazu
