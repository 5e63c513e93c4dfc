/*
 * Keeps the stack of open pages and, beside it, state objects that screens ask to have kept for
 * their page. Each change of the stack drops the state of pages no longer on it and then emits
 * changed, so listeners see both lists in step.
 */
#include "app/ui/root/home_controller.h"

namespace tazu {

HomeController::HomeController(QObject *parent) : Navigation(parent) {}

void HomeController::open(const HomePage &page, bool root) {
    if (root) {
        _pages.clear();
    }
    // Opening the page already on top does nothing. After a root open the stack is empty here, so
    // even the same page is announced again.
    if (!_pages.isEmpty() && _pages.last() == page) {
        return;
    }
    _pages.append(page);
    _forgetClosed();
    emit changed();
}

void HomeController::pop() {
    if (_pages.isEmpty()) {
        return;
    }
    _pages.removeLast();
    _forgetClosed();
    emit changed();
}

void HomeController::home() {
    if (_pages.isEmpty()) {
        return;
    }
    _pages.clear();
    _forgetClosed();
    emit changed();
}

std::optional<HomePage> HomeController::top() const {
    if (_pages.isEmpty()) {
        return std::nullopt;
    }
    return _pages.last();
}

std::shared_ptr<void> HomeController::keptState(const HomePage &page, std::type_index type,
                                                const std::function<std::shared_ptr<void>()> &make) {
    // The key is page and type together; make runs on the first request and not again until the
    // page has closed.
    for (const Kept &kept : std::as_const(_keeps)) {
        if (kept.page == page && kept.type == type) {
            return kept.state;
        }
    }
    std::shared_ptr<void> state = make();
    _keeps.append(Kept{page, type, state});
    return state;
}

void HomeController::_forgetClosed() {
    // A screen still on its way out holds its own share of the state.
    _keeps.removeIf([this](const Kept &kept) { return !_pages.contains(kept.page); });
}

} // namespace tazu
