/*
 * Finds a widget's route stack by walking up to the topmost parent, keeping the last match, the
 * outermost.
 */
#include "app/ui/nav/route_stack.h"

#include <QWidget>

namespace tazu {

RouteStack *RouteStack::of(const QWidget *widget) {
    RouteStack *found = nullptr;
    for (const QWidget *at = widget; at; at = at->parentWidget()) {
        if (auto *stack = dynamic_cast<RouteStack *>(const_cast<QWidget *>(at))) {
            found = stack;
        }
    }
    return found;
}

} // namespace tazu
