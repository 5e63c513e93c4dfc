/*
 * Stores the new id before emitting, so listeners already read it.
 */
#include "app/media/circle_focus.h"

namespace tazu {

void CircleFocus::set(const QString &clientId) {
    if (_value == clientId) {
        return;
    }
    _value = clientId;
    emit changed();
}

} // namespace tazu
