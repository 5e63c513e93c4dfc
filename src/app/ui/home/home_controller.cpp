/*
 * Changes the page stack and emits changed() after the change, so listeners read the new state;
 * calls that leave the stack alone return before the signal.
 */
#include "app/ui/home/home_controller.h"

namespace tazu {

HomeController::HomeController(QObject *parent) : QObject(parent) {}

void HomeController::open(const HomePage &page, bool root) {
    if (root) {
        _pages.clear();
    }
    // A root open has emptied the stack by now, so its page is appended even if it was the top
    // before.
    if (!_pages.isEmpty() && _pages.last() == page) {
        return;
    }
    _pages.append(page);
    emit changed();
}

void HomeController::pop() {
    if (_pages.isEmpty()) {
        return;
    }
    _pages.removeLast();
    emit changed();
}

void HomeController::home() {
    if (_pages.isEmpty()) {
        return;
    }
    _pages.clear();
    emit changed();
}

std::optional<HomePage> HomeController::top() const {
    if (_pages.isEmpty()) {
        return std::nullopt;
    }
    return _pages.last();
}

std::optional<qint64> HomeController::openChatId() const {
    if (_pages.isEmpty()) {
        return std::nullopt;
    }
    if (const auto *chat = std::get_if<ChatPage>(&_pages.last())) {
        return chat->chatId;
    }
    return std::nullopt;
}

} // namespace tazu
