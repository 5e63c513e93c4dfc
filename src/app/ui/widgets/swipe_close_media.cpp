/*
 * Fits one child edge to edge through a layout without margins, which also makes this widget the
 * child's parent and so its owner.
 */
#include "app/ui/widgets/swipe_close_media.h"

#include <QVBoxLayout>

namespace tazu {

SwipeCloseMedia::SwipeCloseMedia(QWidget *child, CanStart canStart, double value, QWidget *parent)
    : QWidget(parent), _child(child), _canStart(std::move(canStart)), _value(value) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(child);
}

} // namespace tazu
