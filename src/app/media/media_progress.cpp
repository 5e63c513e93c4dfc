/*
 * Stores a progress value and signals only when it differs.
 */
#include "app/media/media_progress.h"

namespace tazu {

void MediaProgress::set(double value) {
    if (value == _value) {
        return;
    }
    _value = value;
    emit changed();
}

} // namespace tazu
