/*
 * Finds the navigation that serves a widget, and the chat on top of it.
 */
#include "app/ui/nav/navigation.h"

#include <QWidget>

namespace tazu {

std::optional<qint64> Navigation::openChatId() const {
    const std::optional<HomePage> page = top();
    if (const auto *chat = page ? std::get_if<ChatPage>(&*page) : nullptr) {
        return chat->chatId;
    }
    return std::nullopt;
}

Navigation *Navigation::of(QWidget &context) {
    // Looks only at direct children on each level, so the nearest one wins over others in the
    // window.
    for (QWidget *at = &context; at; at = at->parentWidget()) {
        if (auto *found = at->findChild<Navigation *>(QString(), Qt::FindDirectChildrenOnly)) {
            return found;
        }
    }
    return context.window()->findChild<Navigation *>();
}

} // namespace tazu
